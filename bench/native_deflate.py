#!/usr/bin/env python3
"""Native 64-bit deflate of a tar stream: the same gzip settings as the 32-bit limit
(level 6, window 15 with the gzip wrapper, memory level 8, default strategy), through
Python's zlib. Reads the whole stream into memory first; times only the compress calls.

  native_deflate.py TAR_FILE
"""
import sys
import time
import zlib

SLICE = 1 << 20


def deflate_timed(data):
    """Returns (seconds inside zlib, compressed bytes, crc32 of the input)."""
    z = zlib.compressobj(6, zlib.DEFLATED, 31, 8, zlib.Z_DEFAULT_STRATEGY)
    view = memoryview(data)
    produced = 0
    spent = 0.0
    for start in range(0, len(data), SLICE):
        t0 = time.perf_counter()
        out = z.compress(view[start:start + SLICE])
        spent += time.perf_counter() - t0
        produced += len(out)
    t0 = time.perf_counter()
    out = z.flush(zlib.Z_FINISH)
    spent += time.perf_counter() - t0
    produced += len(out)
    return spent, produced, zlib.crc32(data) & 0xFFFFFFFF


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    spent, produced, crc = deflate_timed(data)
    print(f"zlib: {zlib.ZLIB_RUNTIME_VERSION}, level 6, window 15 + gzip wrapper (64-bit, in memory)")
    print(f"input bytes: {len(data)}")
    print(f"output bytes: {produced}")
    print(f"crc32: {crc:08x}")
    print(f"deflate time: {spent:.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Deterministic trees for the benchmark (Python 3 standard library only).

Four kinds of tree, each a function of its parameters and seed alone:
  mix    report output of about MIB MiB: compressible text, HTML and CSV beside
         already-compressed images (PNG with real deflate output, JPEG-like random bytes)
         and archives (random bytes), in nested folders
  small  COUNT small files (text, HTML, CSS, JSON, tiny PNG icons) in many folders
  large  one file of MIB MiB, mixed text and incompressible blocks
  report COUNT small files of one report (pages, style, data, images) in three folders

A tree is written into DEST (a temporary sibling first, then renamed) with its parameters
in DEST.params.json beside it; a later call with the same parameters reuses it.

  gen_tree.py mix DEST --mib 200 [--seed 1]
  gen_tree.py small DEST --count 5000
  gen_tree.py large DEST --mib 1024
  gen_tree.py report DEST --count 7
"""
import argparse
import functools
import itertools
import json
import os
import random
import shutil
import struct
import sys
import zlib

LAYOUT = 1          # bump when the content a given parameter set produces changes
MIB = 1 << 20

# ---------------------------------------------------------------------------- text pool


def _vocabulary(rng, count=6000):
    syllables = ["ka", "re", "to", "ni", "sa", "mo", "lu", "ve", "di", "an", "or", "el",
                 "is", "ur", "pe", "qua", "ter", "son", "mar", "ex", "port", "al", "de"]
    words = set()
    while len(words) < count:
        words.add("".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))))
    return sorted(words)


@functools.lru_cache(maxsize=4)
def text_pool(seed, size=4 * MIB):
    """A block of prose-like text (Zipf-weighted words); files are cut from it."""
    rng = random.Random(f"{seed}:pool")
    words = _vocabulary(rng)
    rng.shuffle(words)
    cumulative = list(itertools.accumulate(1.0 / (rank + 1) for rank in range(len(words))))
    parts, length = [], 0
    while length < size:
        sentence = rng.choices(words, cum_weights=cumulative, k=rng.randint(6, 24))
        sentence[0] = sentence[0].capitalize()
        line = " ".join(sentence) + rng.choice([". ", ". ", ", ", ".\n", ".\n\n", "; "])
        if rng.random() < 0.08:
            line += f"{rng.randint(1, 99999)} {rng.choice(words)} {rng.randint(1, 9999)}.{rng.randint(0, 99):02d}\n"
        parts.append(line)
        length += len(line)
    return "".join(parts).encode("ascii")[:size]


def cut_text(rng, pool, size):
    """`size` bytes of text built from pieces of the pool at random places."""
    out, have = [], 0
    while have < size:
        piece = min(size - have, rng.randint(2048, 65536))
        start = rng.randrange(0, len(pool) - piece)
        out.append(pool[start:start + piece])
        have += piece
    return b"".join(out)


# ------------------------------------------------------------------------ file contents


def make_text(rng, pool, size):
    return cut_text(rng, pool, size)


def make_html(rng, pool, size):
    head = (b"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Report page</title>\n"
            b"<link rel=\"stylesheet\" href=\"../assets/report.css\"></head>\n<body>\n")
    parts, have = [head], len(head)
    while have < size:
        if rng.random() < 0.5:
            block = b"<p class=\"body\">" + cut_text(rng, pool, rng.randint(200, 2000)) + b"</p>\n"
        else:
            rows = [b"<table class=\"grid\">\n<tr><th>Id</th><th>Account</th><th>Amount</th><th>Date</th></tr>\n"]
            for _ in range(rng.randint(5, 60)):
                rows.append(b"<tr><td>%d</td><td>ACC-%05d</td><td align=\"right\">%d.%02d</td><td>2024-%02d-%02d</td></tr>\n" % (
                    rng.randint(1, 10 ** 6), rng.randint(0, 99999), rng.randint(0, 10 ** 5), rng.randint(0, 99),
                    rng.randint(1, 12), rng.randint(1, 28)))
            rows.append(b"</table>\n")
            block = b"".join(rows)
        parts.append(block)
        have += len(block)
    tail = b"</body></html>\n"
    return b"".join(parts)[:max(0, size - len(tail))] + tail


def make_csv(rng, pool, size):
    parts, have = [b"id;region;product;quantity;price;total\n"], 0
    regions = [b"North", b"South", b"East", b"West", b"Central"]
    while have < size:
        q, p = rng.randint(1, 500), rng.randint(1, 100000)
        row = b"%d;%s;P-%04d;%d;%d.%02d;%d.%02d\n" % (rng.randint(1, 10 ** 7), rng.choice(regions), rng.randint(0, 9999),
                                                  q, p // 100, p % 100, q * p // 100, q * p % 100)
        parts.append(row)
        have += len(row)
    return b"".join(parts)[:size]


def _png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def make_png(rng, pool, size):
    """A real PNG: noisy gradient rows, filtered and deflated, about `size` bytes."""
    width = 256
    height = max(1, size // (width * 3))
    noise = rng.randbytes(width * 3 * height)
    raw = bytearray()
    for y in range(height):
        raw.append(1)     # sub filter, as encoders pick for photographic rows
        raw += noise[y * width * 3:(y + 1) * width * 3]
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header) + _png_chunk(b"IDAT", zlib.compress(bytes(raw), 6))
            + _png_chunk(b"IEND", b""))


def make_jpeg(rng, pool, size):
    head = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    return head + rng.randbytes(max(0, size - len(head) - 2)) + b"\xff\xd9"


def make_packed(rng, pool, size):
    return b"PK\x03\x04" + rng.randbytes(max(0, size - 4))


def make_css(rng, pool, size):
    rules, have = [], 0
    while have < size:
        rule = b".c%d { margin: %dpx %dpx; color: #%06x; font-size: %dpt; }\n" % (
            rng.randint(0, 999), rng.randint(0, 20), rng.randint(0, 20), rng.randrange(1 << 24), rng.randint(7, 14))
        rules.append(rule)
        have += len(rule)
    return b"".join(rules)[:size]


def make_json(rng, pool, size):
    items, have = [b"["], 1
    while have < size:
        item = b'{"id": %d, "name": "%s", "value": %d.%d},\n' % (
            rng.randint(1, 10 ** 6), cut_text(rng, pool, 12).replace(b'"', b"'").replace(b"\n", b" ")
            .replace(b"\\", b"/"), rng.randint(0, 9999), rng.randint(0, 9))
        items.append(item)
        have += len(item)
    return b"".join(items)[:max(0, size - 2)] + b"]\n"


# (name, extension, maker, smallest, largest, compressible)
MIX_KINDS = [
    ("text", "txt", make_text, 8 << 10, 2 * MIB, True),
    ("html", "html", make_html, 16 << 10, 1 * MIB, True),
    ("csv", "csv", make_csv, 64 << 10, 4 * MIB, True),
    ("png", "png", make_png, 32 << 10, 1 * MIB, False),
    ("jpeg", "jpg", make_jpeg, 64 << 10, 3 * MIB, False),
    ("packed", "zip", make_packed, 1 * MIB, 8 * MIB, False),
]
COMPRESSIBLE_SHARE = 0.6     # of the mix tree's bytes

SMALL_KINDS = [
    ("text", "txt", make_text), ("html", "html", make_html), ("css", "css", make_css),
    ("json", "json", make_json), ("png", "png", make_png),
]


def _log_uniform(rng, low, high):
    return int(low * (high / low) ** rng.random())


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# --------------------------------------------------------------------------- the trees


def build_mix(dest, mib, seed):
    """Files of the mix tree until `mib` MiB: the first files do not depend on `mib`, so a
    smaller tree is the beginning of a larger one."""
    pool = text_pool(seed)
    target = mib * MIB
    total = compressible = 0
    index = 0
    while total < target:
        rng = random.Random(f"{seed}:mix:{index}")
        want_compressible = compressible < COMPRESSIBLE_SHARE * (total + 1)
        kinds = [k for k in MIX_KINDS if k[5] == want_compressible]
        name, ext, maker, low, high, is_text = rng.choice(kinds)
        size = min(_log_uniform(rng, low, high), target - total) or 1
        data = maker(rng, pool, size)
        section = index // 40
        folder = ("assets/images" if ext in ("png", "jpg") else
                  "downloads" if ext == "zip" else f"section-{section:03d}/{name}")
        _write(os.path.join(dest, folder, f"{name}-{index:05d}.{ext}"), data)
        total += len(data)
        compressible += len(data) if is_text else 0
        index += 1
    return index


def build_small(dest, count, seed):
    pool = text_pool(seed)
    for index in range(count):
        rng = random.Random(f"{seed}:small:{index}")
        name, ext, maker = rng.choice(SMALL_KINDS)
        size = _log_uniform(rng, 200, 16 << 10)
        folder = f"part-{index // 500:02d}/page-{index // 50:03d}"
        _write(os.path.join(dest, folder, f"{name}-{index:05d}.{ext}"), maker(rng, pool, size))
    return count


def build_large(dest, mib, seed, text_share=0.65):
    """One file of exactly `mib` MiB, written block by block: MiB blocks of text cut from
    the pool, or of random bytes."""
    pool = text_pool(seed)
    rng = random.Random(f"{seed}:large")
    os.makedirs(dest, exist_ok=True)
    with open(os.path.join(dest, "dataset.bin"), "wb") as f:
        for _ in range(mib):
            f.write(cut_text(rng, pool, MIB) if rng.random() < text_share else rng.randbytes(MIB))
    return 1


# A report folder as an earlier export step writes one: a page, its style, a few pages and
# images, a data file (path, maker, size); a report of more files repeats them numbered.
REPORT_FILES = [
    ("index.html", make_html, 6 << 10), ("report.css", make_css, 2 << 10), ("pages/details.html", make_html, 9 << 10),
    ("pages/summary.html", make_html, 3 << 10), ("data/table.csv", make_csv, 4 << 10),
    ("images/logo.png", make_png, 3 << 10), ("images/chart.png", make_png, 12 << 10),
]


def build_report(dest, count, seed):
    pool = text_pool(seed, 256 * 1024)
    for index in range(count):
        rng = random.Random(f"{seed}:report:{index}")
        path, maker, size = REPORT_FILES[index % len(REPORT_FILES)]
        if index >= len(REPORT_FILES):
            stem, ext = os.path.splitext(path)
            path = f"{stem}-{index // len(REPORT_FILES)}{ext}"
        _write(os.path.join(dest, path), maker(rng, pool, size))
    return count


BUILDERS = {"mix": (build_mix, "mib"), "small": (build_small, "count"), "large": (build_large, "mib"),
            "report": (build_report, "count")}


def params_path(dest):
    return os.path.normpath(dest) + ".params.json"


def ensure_tree(kind, dest, amount, seed=1):
    """Builds the tree unless DEST already holds it with the same parameters.
    Returns (files, reused)."""
    builder, unit = BUILDERS[kind]
    params = {"layout": LAYOUT, "kind": kind, unit: amount, "seed": seed}
    try:
        with open(params_path(dest)) as f:
            recorded = json.load(f)
        if recorded.get("params") == params and os.path.isdir(dest):
            return recorded["files"], True
    except (OSError, ValueError):
        pass
    staging = os.path.normpath(dest) + ".partial"
    shutil.rmtree(staging, ignore_errors=True)
    if os.path.exists(params_path(dest)):
        os.remove(params_path(dest))
    files = builder(staging, amount, seed)
    shutil.rmtree(dest, ignore_errors=True)
    os.rename(staging, dest)
    with open(params_path(dest), "w") as f:
        json.dump({"params": params, "files": files}, f)
    return files, False


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=sorted(BUILDERS))
    parser.add_argument("dest")
    parser.add_argument("--mib", type=int, help="size in MiB (mix, large)")
    parser.add_argument("--count", type=int, help="number of files (small, report)")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)
    by_count = BUILDERS[args.kind][1] == "count"
    amount = args.count if by_count else args.mib
    if not amount or amount < 1:
        parser.error(f"{args.kind} needs {'--count' if by_count else '--mib'} of at least 1")
    files, reused = ensure_tree(args.kind, args.dest, amount, args.seed)
    print(f"{'reused' if reused else 'generated'} {args.dest}: {files} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())

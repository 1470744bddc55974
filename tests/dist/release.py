"""What the release tests share: where the unpacked zips are, reading PE files with the
cross tools, and running Windows programs under Wine."""
import os
import re
import struct
import subprocess
import sys

VERSION = os.environ["TGZ_VERSION"]
SOURCE = os.environ["TGZ_SOURCE"]
BIN = os.environ["TGZ_BIN"]                      # the build tree's programs
DIST = os.environ["TGZ_DIST"]                    # the zips
UNPACKED = os.environ["TGZ_UNPACKED"]
BASE = f"tgzexport-{VERSION}-win32"              # the release zip's one folder
RELEASE = os.path.join(UNPACKED, "release", BASE)  # the release zip, unpacked
# Both zips unpacked into one place: the debug files land beside the binaries.
BOTH = os.path.join(UNPACKED, "both", BASE)
DEBUG = BOTH
OBJDUMP = os.environ["TGZ_OBJDUMP"]
READOBJ = os.environ["TGZ_LLVM_READOBJ"]
RELEASE_ZIP = os.path.join(DIST, BASE + ".zip")
DEBUG_ZIP = os.path.join(DIST, BASE + "-debug.zip")
WINE = os.path.join(SOURCE, "cmake", "wine-run.sh")
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "common"))
from source_tree import source_tree  # noqa: E402,F401  (shared with the other release tests)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(*args, env=None, cwd=None):
    return subprocess.run([WINE, *args], capture_output=True, stdin=subprocess.DEVNULL, cwd=cwd,
                          env=dict(os.environ, **(env or {})), encoding="utf-8", errors="replace")


def unix_path(path):
    """The Linux path of a Windows path in the tests' Wine prefix (through its drive links)."""
    drive = os.path.join(os.environ["WINEPREFIX"], "dosdevices", path[:2].lower())
    return os.path.realpath(drive) + path[2:].replace("\\", "/")


def objdump(*args):
    return subprocess.run([OBJDUMP, *args], check=True, capture_output=True, text=True).stdout


def exports(path):
    """The names in a DLL's export table."""
    text = objdump("-p", path)
    table = text[text.index("[Ordinal/Name Pointer] Table"):]
    return re.findall(r"^\s+\[\s*\d+\]\s+(\S+)", table, re.M)


def section_names(path):
    return re.findall(r"^\s*\d+\s+(\S+)\s", objdump("-h", path), re.M)


def section_bytes(path, name):
    data = b""
    for line in objdump("-s", "-j", name, path).splitlines():
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    return data


def resources(path):
    """{(type ID, name ID): data} of a PE file's resources, read with llvm-readobj."""
    text = subprocess.run([READOBJ, "--coff-resources", path], check=True, capture_output=True, text=True).stdout
    found, kind, name = {}, None, None
    for line in text.splitlines():
        m = re.match(r"\s*(Type|Name): .*\(ID (\d+)\) \[$", line)
        if m:
            kind, name = (int(m.group(2)), None) if m.group(1) == "Type" else (kind, int(m.group(2)))
            continue
        m = re.match(r"\s*[0-9A-F]{4}: ((?:[0-9A-F]{2,8} ?)+)", line)
        if m:
            found[(kind, name)] = found.get((kind, name), b"") + bytes.fromhex(m.group(1).replace(" ", ""))
    return found


def version_info(path):
    """(file version, product version, file type, {string: value}) of a PE file's VERSIONINFO:
    the versions as four numbers from the fixed part, the strings without their terminator."""
    data = resources(path).get((16, 1))
    if data is None:
        raise AssertionError(f"{path} has no VERSIONINFO resource")

    def block(at):
        """(key, value bytes, child offsets) of the block at an offset."""
        length, value_length, text = struct.unpack_from("<3H", data, at)
        end = at + 6
        while data[end:end + 2] != b"\0\0":
            end += 2
        key = data[at + 6:end].decode("utf-16-le")
        value_at = (end + 2 + 3) & ~3
        value_end = value_at + value_length * (2 if text else 1)
        children, child = [], (value_end + 3) & ~3
        while child < at + length:
            children.append(child)
            child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
        return key, data[value_at:value_end], children

    key, fixed, children = block(0)
    assert key == "VS_VERSION_INFO" and struct.unpack_from("<I", fixed)[0] == 0xFEEF04BD, path
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", fixed, 8)
    file_type = struct.unpack_from("<I", fixed, 36)[0]
    strings = {}
    for child in children:
        key, _, tables = block(child)
        for table in tables if key == "StringFileInfo" else []:
            for entry in block(table)[2]:
                name, value, _ = block(entry)
                strings[name] = value.decode("utf-16-le").rstrip("\0")

    def four(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return four(file_ms, file_ls), four(product_ms, product_ls), file_type, strings


def archive_tree(path):
    import tarfile
    with tarfile.open(path, "r:gz") as t:
        return {m.name + ("/" if m.isdir() else ""): (t.extractfile(m).read() if m.isfile() else None)
                for m in t.getmembers()}

"""What the release tests share: where the unpacked zips are, reading PE files with the
cross tools, and running Windows programs under Wine."""
import os
import re
import subprocess
import sys

VERSION = os.environ["TGZ_VERSION"]
SOURCE = os.environ["TGZ_SOURCE"]
BIN = os.environ["TGZ_BIN"]                      # the build tree's programs
DIST = os.environ["TGZ_DIST"]                    # the zips
UNPACKED = os.environ["TGZ_UNPACKED"]
RELEASE = os.path.join(UNPACKED, "release")      # the release zip, unpacked
BOTH = os.path.join(UNPACKED, "both")            # the release and the debug zip in one folder
OBJDUMP = os.environ["TGZ_OBJDUMP"]
RELEASE_ZIP = os.path.join(DIST, f"tgzexport-{VERSION}-win32.zip")
DEBUG_ZIP = os.path.join(DIST, f"tgzexport-{VERSION}-win32-debug.zip")
WINE = os.path.join(SOURCE, "cmake", "wine-run.sh")
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "common"))
from source_tree import source_tree  # noqa: E402,F401  (shared with the other release tests)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(*args, env=None, cwd=None):
    return subprocess.run([WINE, *args], capture_output=True, stdin=subprocess.DEVNULL, cwd=cwd,
                          env=dict(os.environ, **(env or {})), encoding="utf-8", errors="replace")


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


def archive_tree(path):
    import tarfile
    with tarfile.open(path, "r:gz") as t:
        return {m.name + ("/" if m.isdir() else ""): (t.extractfile(m).read() if m.isfile() else None)
                for m in t.getmembers()}

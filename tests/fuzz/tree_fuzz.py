#!/usr/bin/env python3
"""The folder-tree fuzzer: random trees from a grammar of the names and sizes that matter
(lengths around 100, 155 and 255 bytes, trailing dots and blanks, names in and outside the
code page, case twins, device names, empty files and folders, sizes around 512, deep
nesting, file times before 1970 and past 2038), packed through the module by tree_host.exe
under Wine, and read back by the project's tar.gz reader, GNU tar and Python's tarfile.
Every reader must give back every member exactly: its kind, its name, its bytes and its
time. The names are compared as text, not as header bytes: a name a reader gives as bytes
reads as the same text in UTF-8 (a PAX record) or, where it came from the header and the
code page holds it, in the code page.

    tree_fuzz.py --seed N --seconds S [--reproducers DIR] [--max-failures K]
    tree_fuzz.py --replay FILE|DIR ...

Out of the grammar, as limits of the platform rather than of the module: names that Wine
lists but can't open (control characters and * ? " < > |, backslashes), Linux names that
aren't UTF-8 (both are documented answers of their own, tested in tests/archive), and for
the ANSI entry points a leaf the code page lacks (the host can't name its folder in 8 bits).
"""
import argparse
import hashlib
import json
import os
import random
import select
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zlib

BIN = os.environ.get("TGZ_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
LOCALE = "en_US.UTF-8"   # ANSI code page 1252 for the Wine programs
CODEC = "cp1252"
CASE_SECONDS = 120       # a pack that takes longer hangs
REFUSED = []             # cases whose job failed with the documented answer


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class HostGone(Exception):
    pass


class Host:
    """tree_host.exe under Wine, kept running across cases."""

    def __init__(self):
        self.proc = None

    def start(self):
        env = dict(os.environ, LC_ALL=LOCALE)
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        exe = os.path.join(BIN, "tree_host.exe")
        self.proc = subprocess.Popen(["wine", exe, "--dll", windows_path(os.path.join(BIN, "tgzexport.dll"))],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env)

    def stop(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()
            self.proc = None

    def pack(self, entry_set, folder, archive):
        if not self.proc:
            self.start()
        request = "%s\t%s\t%s\n" % (entry_set, windows_path(folder), windows_path(archive))
        try:
            self.proc.stdin.write(request.encode("utf-8"))
            self.proc.stdin.flush()
        except BrokenPipeError:
            self.stop()
            raise HostGone("the host ended before the request")
        ready, _, _ = select.select([self.proc.stdout], [], [], CASE_SECONDS)
        if not ready:
            self.stop()
            raise HostGone("hang: no answer in %d s" % CASE_SECONDS)
        line = self.proc.stdout.readline()
        if not line:
            code = self.proc.wait()
            self.proc = None
            raise HostGone("crash: the host ended with status %d" % code)
        try:
            return json.loads(line.decode("utf-8"))
        except ValueError:
            # Not an answer: what Wine's debugger says of a crash, on the host's output.
            self.stop()
            raise HostGone("crash: the host wrote %r" % line[:200])


# ---- The grammar. --------------------------------------------------------------------------

IN_PAGE = "éüßÀÆçñøå€œŠ"          # in code page 1252
OUT_OF_PAGE = "ΩЖ中文한😀ā∑"         # outside it; the emoji takes a surrogate pair
PLAIN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
PUNCT = " .-_+=,;'!#$%&()[]{}~@^`:"
DEVICES = ["CON", "nul.txt", "aux", "COM1", "lpt9.log", "PRN"]


def utf8_len(name):
    return len(name.encode("utf-8"))


class Grammar:
    def __init__(self, rnd):
        self.r = rnd

    def char(self):
        x = self.r.random()
        if x < 0.75:
            return self.r.choice(PLAIN)
        if x < 0.85:
            return self.r.choice(PUNCT)
        if x < 0.93:
            return self.r.choice(IN_PAGE)
        return self.r.choice(OUT_OF_PAGE)

    def name(self, length=None):
        """A name of about `length` UTF-8 bytes (at most 255), never "." or ".."."""
        r = self.r
        pick = r.random()
        if length is None:
            if pick < 0.06:
                return r.choice(DEVICES)
            length = r.choice([1, 2, 3, 5, 8, 12, 20]) if pick < 0.85 else r.choice([99, 100, 101, 154, 155, 156, 254, 255])
        chars = []
        while utf8_len("".join(chars)) < length:
            chars.append(self.char())
        while utf8_len("".join(chars)) > min(length, 255):
            chars.pop()
        name = "".join(chars) or "n"
        # Trailing dots and blanks, which Win32 would drop from a plain path.
        if r.random() < 0.12 and utf8_len(name) < 253:
            name += r.choice([".", " ", "..", ". ", " ."])
        if name.strip(".") == "":
            name = "d" + name
        return name

    def size(self):
        r = self.r
        x = r.random()
        if x < 0.15:
            return 0
        if x < 0.55:
            return r.choice([1, 511, 512, 513, 1023, 1024, 1025, 10239, 10240, 10241])
        if x < 0.97:
            return r.randrange(1, 20000)
        return r.randrange(100000, 1500000)

    def mtime(self):
        r = self.r
        x = r.random()
        if x < 0.8:
            return r.randrange(946684800, 1893456000)  # 2000 to 2030
        return r.choice([0, 1, -1, -86400 * 3650, 2 ** 31 - 1, 2 ** 31, 2 ** 32 + 7, 8 ** 11 - 1, 8 ** 11, 10413792000])


def make_case(seed):
    r = random.Random(seed)
    g = Grammar(r)
    entry_set = "ansi" if r.random() < 0.25 else "unicode"
    leaf = "t%d" % r.randrange(10 ** 6)
    if r.random() < 0.2:
        leaf += r.choice(IN_PAGE) + (r.choice(OUT_OF_PAGE) if entry_set == "unicode" and r.random() < 0.5 else "")
    entries = []
    if r.random() < 0.05:  # a single file as the leaf
        entries.append({"path": [], "kind": "file", "size": g.size(), "seed": r.randrange(2 ** 31), "mtime": g.mtime()})
        return {"version": 1, "note": "seed %d" % seed, "set": entry_set, "leaf": leaf, "entries": entries}
    entries.append({"path": [], "kind": "dir", "mtime": g.mtime()})
    folders = [[]]
    budget_bytes = 3000  # the longest member name, below Linux's path limit with room for the folder
    count = r.choice([1, 2, 4, 8, 16, 30])
    for _ in range(count):
        parent = r.choice(folders)
        if r.random() < 0.2 and folders:  # deep: go down from the deepest folder
            parent = max(folders, key=len)
        used = len(leaf) + sum(utf8_len(p) + 1 for p in parent)
        name = g.name()
        # A member name of 99 to 101, 154 to 156 or 254 to 256 bytes in all, now and then.
        if r.random() < 0.15:
            target = r.choice([99, 100, 101, 154, 155, 156, 254, 255, 256]) - used - 1
            if 1 <= target <= 255:
                name = "".join(r.choice(PLAIN) for _ in range(target))
        if used + utf8_len(name) + 1 > budget_bytes:
            continue
        siblings = {e["path"][-1] for e in entries if e["path"] and e["path"][:-1] == parent}
        if name in siblings:
            continue
        kind = "dir" if r.random() < 0.35 else "file"
        entry = {"path": parent + [name], "kind": kind, "mtime": g.mtime()}
        if kind == "file":
            entry["size"] = g.size()
            entry["seed"] = r.randrange(2 ** 31)
        entries.append(entry)
        if kind == "dir":
            folders.append(parent + [name])
        # A case twin beside it.
        twin = name.swapcase()
        if r.random() < 0.1 and twin != name and twin not in siblings:
            entries.append(dict(entry, path=parent + [twin]))
            if kind == "dir":
                folders.append(parent + [twin])
    case = {"version": 1, "note": "seed %d" % seed, "set": entry_set, "leaf": leaf, "entries": entries}
    if r.random() < 0.03:
        # Two Linux names that aren't UTF-8 and list alike under Wine (both as U+FFFD): the
        # job fails with the archiver's text rather than pack one file twice.
        parent = r.choice(folders)
        for byte in ("\udcff", "\udcfe"):
            entries.append({"path": parent + ["bad" + byte], "kind": "file", "size": 1, "seed": 1, "mtime": 0})
        case["expect"] = "listed alike"
    return case


def content(entry):
    r = random.Random(entry["seed"])
    if entry["seed"] % 3 == 0:  # text, which deflates
        words = [b"report", b"<td>", b"2026", b"total", b"\n"]
        out = bytearray()
        while len(out) < entry["size"]:
            out += r.choice(words)
        return bytes(out[:entry["size"]])
    return r.randbytes(entry["size"])


# ---- Building the tree and reading the archive back. --------------------------------------------

def build(case, base):
    """Writes the tree below `base`; answers {member name: (kind, bytes, mtime)}."""
    leaf = case["leaf"]
    expected = {}
    for e in case["entries"]:
        path = os.fsencode(os.path.join(base, leaf, *e["path"]))
        member = "/".join([leaf] + e["path"])
        if e["kind"] == "dir":
            os.makedirs(path, exist_ok=True)
            expected[member + "/"] = ("dir", None, e["mtime"])
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            data = content(e)
            with open(path, "wb") as f:
                f.write(data)
            expected[member] = ("file", data, e["mtime"])
    # Times last, folders deepest first, as writing into a folder moves its time.
    for e in sorted(case["entries"], key=lambda e: (e["kind"] == "dir", -len(e["path"]))):
        os.utime(os.fsencode(os.path.join(base, leaf, *e["path"])), (e["mtime"], e["mtime"]), follow_symlinks=False)
    return expected


def name_reads_as(raw, text, from_pax=None):
    """Whether a reader's name bytes read as `text`: UTF-8 from a PAX record, or the header's
    bytes in the code page. `from_pax` None: the reader doesn't say which."""
    utf8 = text.encode("utf-8")
    try:
        ansi = text.encode(CODEC)
    except UnicodeEncodeError:
        ansi = None
    if from_pax is True:
        return raw == utf8
    if from_pax is False:
        return raw == ansi
    return raw == utf8 or raw == ansi


def components_read_as(raw, text):
    """A path extracted to disk: each of its names reads as the tree's, in either spelling."""
    raw_parts, text_parts = raw.rstrip(b"/").split(b"/"), text.rstrip("/").split("/")
    return len(raw_parts) == len(text_parts) and all(name_reads_as(r, t) for r, t in zip(raw_parts, text_parts))


def compare(reader, got, expected, on_disk=False):
    """Answers the first difference between what a reader gave and the tree, or None.
    `got`: {name bytes: (kind, bytes, mtime, from_pax)}. A reader that extracts to disk
    (`on_disk`) is matched name by name along the path; every member must come out once,
    a folder included (a folder and its children agree on one spelling of its name)."""
    found = {}
    for raw, value in sorted(got.items()):
        for text in expected:
            if components_read_as(raw, text) if on_disk else name_reads_as(raw, text, value[3]):
                found.setdefault(text, []).append((raw, value))
                break
        else:
            return "%s gives a member %r that the tree doesn't hold" % (reader, raw)
    for text, (want_kind, want_data, want_mtime) in sorted(expected.items()):
        if text not in found:
            return "%s lacks %r" % (reader, text)
        spellings = found[text]
        if len(spellings) > 1:
            return "%s gives %r %d times (%s)" % (reader, text, len(spellings), ", ".join(repr(r) for r, _ in spellings))
        kind, data, mtime, _ = spellings[0][1]
        if kind != want_kind:
            return "%s gives %r as a %s, the tree has a %s" % (reader, text, kind, want_kind)
        if want_data is not None and data != want_data:
            return "%s gives %r with %s, the tree has %s" % (reader, text, describe(data), describe(want_data))
        if mtime != want_mtime:
            return "%s gives %r the time %s, the tree has %s" % (reader, text, mtime, want_mtime)
    return None


def describe(data):
    if isinstance(data, Crc):
        return "%d bytes of CRC %08x" % (data.size, data.value)
    return "%d bytes of CRC %08x" % (len(data), zlib.crc32(data))


class Crc:
    """What the project's reader reports of a member's bytes: their length and CRC-32."""

    def __init__(self, size, value):
        self.size, self.value = size, value

    def __eq__(self, data):
        return isinstance(data, bytes) and len(data) == self.size and zlib.crc32(data) == self.value

    def __ne__(self, data):
        return not self == data

    def __len__(self):
        return self.size


def project_reader(answer):
    got = {}
    for m in answer["members"]:
        raw = bytes.fromhex(m["name"])
        folder = raw.endswith(b"/") or m["type"] == ord("5")
        if folder and not raw.endswith(b"/"):
            raw += b"/"
        got[raw] = ("dir" if folder else "file", None if folder else Crc(m["size"], m["crc"]), m["mtime"], bool(m["utf8"]))
    return got


def gnu_tar(archive, into):
    target = tempfile.mkdtemp(dir=into, prefix="tar-")
    env = dict(os.environ, LC_ALL="C.UTF-8")
    done = subprocess.run(["tar", "-xzf", archive, "-C", target], env=env, capture_output=True)
    if done.returncode != 0:
        return None, "GNU tar failed: " + done.stderr.decode(errors="replace").strip()[:300]
    got = {}
    top = os.fsencode(target)
    for folder, dirs, files in os.walk(top):
        for d in dirs:
            path = os.path.join(folder, d)
            got[os.path.relpath(path, top) + b"/"] = ("dir", None, int(os.lstat(path).st_mtime), None)
        for f in files:
            path = os.path.join(folder, f)
            with open(path, "rb") as fh:
                got[os.path.relpath(path, top)] = ("file", fh.read(), int(os.lstat(path).st_mtime), None)
    return got, None


def python_tarfile(archive):
    got = {}
    with tarfile.open(archive, "r:gz") as t:
        for m in t.getmembers():
            from_pax = "path" in m.pax_headers
            raw = m.name.encode("utf-8") if from_pax else os.fsencode(m.name)
            if m.isdir():
                got[raw + b"/"] = ("dir", None, int(m.mtime), from_pax)
            else:
                got[raw] = ("file", t.extractfile(m).read(), int(m.mtime), from_pax)
    return got


def check(case, host, scratch):
    """Runs one case; answers (oracle, what) for the first thing wrong, or None."""
    work = tempfile.mkdtemp(dir=scratch)
    try:
        base = os.path.join(work, "src")
        os.mkdir(base)
        expected = build(case, base)
        archive = os.path.join(work, "out.tgz")
        try:
            answer = host.pack(case["set"], os.path.join(base, case["leaf"]), archive)
        except HostGone as gone:
            return ("crash" if "crash" in str(gone) else "hang", str(gone))
        if case.get("expect"):
            # The documented answer: the job fails with the archiver's error text.
            if answer["code"] != -1 or answer["error"] != "Error from tar32.dll!":
                return ("answer", "names %s: the pack answered %d (%s)" % (case["expect"], answer["code"], answer["error"]))
            REFUSED.append(case["expect"])
            return None
        if answer["code"] != 0:
            return ("answer", "the pack failed: %s, code %d: %s" % (answer["step"], answer["code"], answer["error"]))
        if answer.get("reader"):
            return ("project reader", answer["reader"])
        if subprocess.run(["gzip", "-t", archive], capture_output=True).returncode != 0:
            return ("gzip", "gzip -t refuses the archive")
        # Every reader is asked, so that a failure says which of them see it.
        wrongs = []
        for reader, read, on_disk in (("the project's reader", lambda: (project_reader(answer), None), False),
                                      ("GNU tar", lambda: gnu_tar(archive, work), True),
                                      ("tarfile", lambda: (python_tarfile(archive), None), False)):
            got, error = read()
            wrong = error or compare(reader, got, expected, on_disk)
            if wrong:
                wrongs.append((reader, wrong))
        if not wrongs:
            return None
        also = [reader for reader, _ in wrongs[1:]]
        return (wrongs[0][0], wrongs[0][1] + (" (and so do %s)" % " and ".join(also) if also else ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- The loop, reproducers and replays. -----------------------------------------------------------

def write_reproducer(folder, case):
    if not folder:
        return None
    os.makedirs(folder, exist_ok=True)
    text = json.dumps(case, ensure_ascii=True, indent=1, sort_keys=True) + "\n"
    path = os.path.join(folder, "tree-%s.case" % hashlib.sha256(text.encode()).hexdigest()[:16])
    with open(path, "w") as f:
        f.write(text)
    return path


def shrink(case, host, scratch, oracle):
    """Fewer entries (each with what lies below it) while the same oracle breaks. A crash
    ends only the host, which the next try starts again; a hang would take too long."""
    if oracle == "hang":
        return case
    tries = 0
    i = len(case["entries"]) - 1
    while i >= 1 and tries < 80:
        gone = case["entries"][i]["path"]
        smaller = dict(case, entries=[e for e in case["entries"] if e["path"][:len(gone)] != gone])
        tries += 1
        result = check(smaller, host, scratch)
        if result and result[0] == oracle:
            case = smaller
            i = min(i, len(case["entries"])) - 1
        else:
            i -= 1
    return dict(case, note=case.get("note", "") + ", shrunk")


def case_files(path):
    if os.path.isdir(path):
        return sorted(os.path.join(path, f) for f in os.listdir(path) if f.endswith(".case"))
    return [path] if os.path.exists(path) else []


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--seed", type=int, default=0)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--reproducers")
    p.add_argument("--max-failures", type=int, default=3)
    p.add_argument("--replay", action="append", default=[])
    a = p.parse_args()
    host = Host()
    scratch = tempfile.mkdtemp(prefix="tree-fuzz-")
    try:
        if a.replay:
            cases = failures = 0
            for path in a.replay:
                files = case_files(path)
                if not files:
                    print("no reproducers at %s" % path)
                    failures += 1
                for f in files:
                    cases += 1
                    with open(f) as fh:
                        result = check(json.load(fh), host, scratch)
                    print("%s %s" % ("FAIL" if result else "ok  ", f))
                    if result:
                        print("  %s: %s" % result)
                        failures += 1
            print("tree fuzzer: %d reproducers replayed, %d failures" % (cases, failures))
            return 1 if failures else 0

        seed = a.seed or random.SystemRandom().randrange(1, 2 ** 31)
        print("tree fuzzer: seed %d, %s s" % (seed, a.seconds), flush=True)
        seeds = random.Random(seed)
        start = time.monotonic()
        cases = failures = members = 0
        while time.monotonic() - start < a.seconds and failures < a.max_failures:
            case_seed = seeds.randrange(2 ** 31)
            case = make_case(case_seed)
            cases += 1
            members += len(case["entries"])
            result = check(case, host, scratch)
            if not result:
                continue
            failures += 1
            print("tree fuzzer: case %d (case seed %d) broke %s: %s" % (cases, case_seed, result[0], result[1]), flush=True)
            small = shrink(case, host, scratch, result[0])
            written = write_reproducer(a.reproducers, small)
            print("  reproducer written: %s" % written if written else json.dumps(small), flush=True)
        spent = time.monotonic() - start
        print("tree fuzzer: seed %d: %d cases in %.1f s, %.1f cases/s, %d failures" % (
            seed, cases, spent, cases / spent if spent else 0, failures))
        print("  %d members packed and read back by three readers; %d jobs failed as documented (names listed alike)"
              % (members, len(REFUSED)))
        return 1 if failures else 0
    finally:
        host.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The archive writer read by other tools: trees generated here are packed by tgz_pack.exe
under Wine, checked with gzip -t, extracted with GNU tar, bsdtar (also told the code page
the names were packed in), Python's tarfile, busybox tar and 7-Zip, and compared with the
source tree entry by entry (kind, name, bytes, file times)."""
import glob
import os
import random
import subprocess
import tarfile
import tempfile
import unittest

BIN = os.environ["TGZ_BIN"]
PACK = os.path.join(BIN, "tgz_pack.exe")
TGZHOST = os.path.join(BIN, "tgzhost")
UNUSABLE_NAME = 8  # tgz_pack's exit status: WriteStatus::UnusableName
UTF8_LOCALE = "C.UTF-8"
# The locales that give Wine the three ANSI code pages, with Python's name of each.
CODE_PAGES = {"en_US.UTF-8": "cp1252", "ru_RU.UTF-8": "cp1251", "ja_JP.UTF-8": "cp932"}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def pack(base, leaf, archive, locale=None):
    env = dict(os.environ)
    if locale:
        env["LC_ALL"] = locale
    result = subprocess.run(["wine", PACK, windows_path(base) + "\\", leaf, windows_path(archive)],
                            env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return result.returncode


def snapshot(parent, leaf):
    """{relative name as bytes (folders end with '/'): (contents, mtime) or None} below parent,
    the symbolic links to folders listed as folders without their contents."""
    parent = os.fsencode(parent)
    root = os.path.join(parent, os.fsencode(leaf))
    tree = {}
    if os.path.isfile(root):
        return {os.fsencode(leaf): file_entry(root)}
    tree[os.fsencode(leaf) + b"/"] = None
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            tree[os.path.relpath(os.path.join(folder, d), parent) + b"/"] = None
        for f in files:
            path = os.path.join(folder, f)
            tree[os.path.relpath(path, parent)] = file_entry(path)
    return tree


def file_entry(path):
    """Contents and modification time in whole seconds, rounded down as tar stores it."""
    with open(path, "rb") as f:
        return f.read(), os.stat(path).st_mtime_ns // 1_000_000_000


def run_reader(args):
    """Runs a reader under a UTF-8 locale; a failure or any warning it prints is an error."""
    r = subprocess.run(args, env=dict(os.environ, LC_ALL=UTF8_LOCALE), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
    output = (r.stdout + r.stderr).decode(errors="replace")
    if r.returncode != 0 or "Warnings" in output or "Headers Error" in output:
        raise AssertionError("%s exited with %d: %s" % (" ".join(args[:2]), r.returncode, output[-2000:]))


def extract_tarfile(archive, target):
    # Errors of extraction raise; the data filter, where this Python has it, refuses
    # members a careful reader would refuse.
    safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
    with tarfile.open(archive, "r:gz", errorlevel=2) as t:
        t.extractall(target, **safe)


def extract_7zip(archive, target):
    # As its file manager does: the gzip layer gives a .tar, which is listed, then extracted.
    outer = target + ".gz"
    run_reader(["7zz", "x", "-y", "-o" + outer, archive])
    tars = glob.glob(os.path.join(outer, "*"))
    if len(tars) != 1:
        raise AssertionError("7-Zip's gzip layer gave %r" % tars)
    run_reader(["7zz", "l", tars[0]])
    run_reader(["7zz", "x", "-y", "-o" + target, tars[0]])


def readers(codec):
    """(name, extract(archive, target)) of every reader; with `codec`, the code page the names
    were packed in, bsdtar also reads the header's names as that code page."""
    out = [
        ("gnu-tar", lambda a, t: run_reader(["tar", "-xzf", a, "-C", t])),
        ("bsdtar", lambda a, t: run_reader(["bsdtar", "-xzf", a, "-C", t])),
        ("tarfile", extract_tarfile),
        ("busybox", lambda a, t: run_reader(["busybox", "tar", "-xzf", a, "-C", t])),
        ("7-zip", extract_7zip),
    ]
    if codec:
        out.append(("bsdtar-" + codec, lambda a, t: run_reader(
            ["bsdtar", "-xzf", a, "-C", t, "--options", "hdrcharset=" + codec.upper()])))
    return out


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def compare_readers(test, archive, leaf, expected, work, locale):
    """Every reader extracts `archive` (packed under `locale`, for its code page) into a folder
    of its own below `work`, and must give `expected`: the same entries (a folder as a
    folder), names, bytes and file times."""
    subprocess.run(["gzip", "-t", archive], check=True)
    out = tempfile.mkdtemp(dir=work, prefix="extracted-")
    for reader, extract in readers(CODE_PAGES.get(locale)):
        with test.subTest(reader=reader, leaf=leaf, locale=locale):
            target = tempfile.mkdtemp(dir=out, prefix=reader + "-")
            extract(archive, target)
            got = snapshot(target, leaf)
            test.assertEqual(sorted(got), sorted(expected), "the entries: names, folders ending with '/'")
            test.assertEqual(got, expected, "the bytes and times")


class Interop(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.tmp.name, "src")
        os.mkdir(self.src)
        self.archive = os.path.join(self.tmp.name, "out.tgz")

    def tearDown(self):
        self.tmp.cleanup()

    def pack_and_compare(self, leaf, expected=None, locale=None):
        self.assertEqual(pack(self.src, leaf, self.archive, locale), 0)
        expected = expected if expected is not None else snapshot(self.src, leaf)
        compare_readers(self, self.archive, leaf, expected, self.tmp.name, locale)

    def test_a_mixed_tree_comes_back_exactly(self):
        rnd = random.Random(1)
        root = os.path.join(self.src, "mixed")
        write(os.path.join(root, "index.htm"), b"<html>" + b"x" * 5000 + b"</html>")
        write(os.path.join(root, "empty.txt"))
        write(os.path.join(root, "images", "photo.jpg"), rnd.randbytes(70001))
        write(os.path.join(root, "images", "big.bin"), rnd.randbytes(3 * 1024 * 1024 + 17))
        write(os.path.join(root, "My Report", "a b c.txt"), b"blanks")
        write(os.path.join(root, ".hidden", ".dotfile"), b"hidden")
        write(os.path.join(root, "-rf"), b"dash")
        write(os.path.join(root, "@list"), b"at")
        write(os.path.join(root, "block", "512"), b"5" * 512)
        write(os.path.join(root, "block", "513"), b"6" * 513)
        os.makedirs(os.path.join(root, "empty folder"))
        # Member names ("mixed/...") of 99 to 102 bytes, files and folders, and a file
        # whose 100th byte is a separator.
        for n in (99, 100, 101, 102):
            write(os.path.join(root, "f" * (n - 6)), b"%d" % n)
            os.makedirs(os.path.join(root, "d" * (n - 7)))
        write(os.path.join(root, "s" * 93, "after-slash"), b"slash at 100")
        deep = os.path.join(root, *["%02d" % i + "p" * 60 for i in range(5)])
        write(os.path.join(deep, "beyond-260.txt"), b"long path")
        self.assertGreater(len(windows_path(deep)), 260)
        self.pack_and_compare("mixed")

    def test_modes_and_owners_and_what_root_extracts(self):
        # The release README's table: files 0666 (read-only 0444), folders 0777 (read-only
        # 0555), 0111 more for .exe, .bat, .cmd and .com in any case; uid and gid 0, user
        # root, no group name.
        root = os.path.join(self.src, "modes")
        expected = {"modes": 0o777, "modes/plain.txt": 0o666, "modes/read-only.txt": 0o444,
                    "modes/tool.exe": 0o777, "modes/RUN.BAT": 0o777, "modes/go.Cmd": 0o777, "modes/old.com": 0o777,
                    "modes/locked.exe": 0o555, "modes/tool.exe.txt": 0o666, "modes/exe": 0o666,
                    "modes/folder.exe": 0o777, "modes/read-only": 0o555}
        for name, mode in expected.items():
            path = os.path.join(self.src, name)
            if name.endswith("folder.exe") or name.endswith("read-only") or name == "modes":
                os.makedirs(path, exist_ok=True)
            else:
                write(path, b"x")
        for name, mode in expected.items():
            os.chmod(os.path.join(self.src, name), 0o755 if mode & 0o222 else 0o555)
        self.assertEqual(pack(self.src, "modes", self.archive), 0)
        with tarfile.open(self.archive, "r:gz") as t:
            members = t.getmembers()
        self.assertEqual({m.name: m.mode & 0o7777 for m in members}, expected)
        self.assertEqual({(m.uid, m.gid, m.uname, m.gname) for m in members}, {(0, 0, "root", "")})
        if os.geteuid() != 0:
            return
        # GNU tar run by root keeps the stored modes whatever the umask: world-writable files
        # and folders, unless it is told --no-same-permissions, which applies the umask.
        for options, umask, writable in (([], 0o022, True), ([], 0o077, True), (["--no-same-permissions"], 0o022, False)):
            with self.subTest(options=options, umask=oct(umask)):
                out = tempfile.mkdtemp(dir=self.tmp.name)
                subprocess.run(["tar", *options, "-xzf", self.archive, "-C", out], check=True,
                               preexec_fn=lambda: os.umask(umask))
                for name in ("modes", "modes/plain.txt"):
                    mode = os.stat(os.path.join(out, name)).st_mode & 0o777
                    self.assertEqual(bool(mode & 0o002), writable, (name, oct(mode)))

    def test_a_single_file_and_leaves_named_like_options(self):
        write(os.path.join(self.src, "-x.htm"), b"file leaf")
        self.pack_and_compare("-x.htm")
        for leaf in ("@names", "-", "My Report"):
            write(os.path.join(self.src, leaf, "inside.txt"), leaf.encode())
            self.pack_and_compare(leaf)

    def test_folder_links_back_to_an_ancestor_are_empty_folders(self):
        root = os.path.join(self.src, "loop")
        write(os.path.join(root, "a", "b", "file.txt"), b"once")
        os.symlink("..", os.path.join(root, "a", "up"))             # back to loop/
        os.symlink("../../a", os.path.join(root, "a", "b", "top"))  # back to loop/a
        write(os.path.join(self.tmp.name, "other", "shared.txt"), b"shared")
        os.symlink(os.path.join(self.tmp.name, "other"), os.path.join(root, "elsewhere"))  # no loop
        expected = {
            b"loop/": None, b"loop/a/": None, b"loop/a/up/": None, b"loop/a/b/": None,
            b"loop/a/b/top/": None, b"loop/a/b/file.txt": file_entry(os.path.join(root, "a", "b", "file.txt")),
            b"loop/elsewhere/": None,
            b"loop/elsewhere/shared.txt": file_entry(os.path.join(self.tmp.name, "other", "shared.txt")),
        }
        self.assertEqual(pack(self.src, "loop", self.archive), 0)
        with tarfile.open(self.archive, "r:gz") as t:
            names = sorted(m.name + ("/" if m.isdir() else "") for m in t.getmembers())
        self.assertEqual(names, sorted(n.decode() for n in expected))
        self.pack_and_compare("loop", expected)

    def test_file_links_carry_their_targets_bytes(self):
        # Each member holds what the link leads to, with the target's size and time, not
        # the link's own (its length is that of the path it holds).
        root = os.path.join(self.src, "links")
        rnd = random.Random(2)
        write(os.path.join(root, "inside.bin"), rnd.randbytes(70001))
        outside = os.path.join(self.tmp.name, "elsewhere", "outside.txt")
        write(outside, b"outside the tree\n" * 100)
        os.utime(outside, (1000000000, 1000000000))
        os.makedirs(os.path.join(root, "sub"))
        os.symlink("inside.bin", os.path.join(root, "to-inside.bin"))
        os.symlink(outside, os.path.join(root, "sub", "to-outside.txt"))
        expected = snapshot(self.src, "links")
        self.assertEqual(expected[b"links/sub/to-outside.txt"], (b"outside the tree\n" * 100, 1000000000))
        self.pack_and_compare("links", expected)

    def test_names_in_three_code_pages(self):
        names = ["Привет.txt", "日本語.txt", "Ёлка/файл.bin", "フォルダ/ファイル.txt", "ソフト/表.txt", "a／b.txt", "café.txt",
                 "plain.txt"]
        root = os.path.join(self.src, "names")
        for i, name in enumerate(names):
            write(os.path.join(root, name), b"%d" % i)
        for locale in CODE_PAGES:
            # Every name outside ASCII comes back from its PAX record in UTF-8, whether the
            # code page represents it or not.
            self.pack_and_compare("names", locale=locale)
            with tarfile.open(self.archive, "r:gz") as t:
                paxed = sorted(m.name for m in t.getmembers() if "path" in m.pax_headers)
            self.assertEqual(paxed, sorted(n.decode().rstrip("/") for n in snapshot(self.src, "names")
                                           if not n.isascii()))

    def test_listed_names_that_cant_name_their_own_file_fail_the_job(self):
        # Under Wine a Linux name may hold a backslash, and names whose bytes aren't UTF-8
        # list as U+FFFD, so two of them list alike: either would pack one file twice (or
        # another file) and lose one. Names that differ only in case are different names.
        cases = [
            ("a backslash naming another file", [(b"back/slash", b"the real one"), (b"back\\slash", b"lost")], UNUSABLE_NAME),
            ("a backslash alone", [(b"a\\b", b"x")], UNUSABLE_NAME),
            ("two names listed alike", [(b"bad\xff", b"1"), (b"bad\xfe", b"2")], UNUSABLE_NAME),
            ("two alike in a sub-folder", [(b"sub/ok", b"0"), (b"sub/bad\xff", b"1"), (b"sub/bad\xfe", b"2")],
             UNUSABLE_NAME),
            ("names that differ in case", [(b"Case", b"upper"), (b"case", b"lower")], 0),
        ]
        for what, files, status in cases:
            with self.subTest(what):
                root = os.path.join(os.fsencode(self.src), b"odd")
                subprocess.run(["rm", "-rf", root], check=True)
                for name, data in files:
                    write(os.path.join(root, name), data)
                self.assertEqual(pack(self.src, "odd", self.archive), status)
                if status == 0:
                    with tarfile.open(self.archive, "r:gz") as t:
                        got = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
                    self.assertEqual(got, {"odd/" + n.decode(): d for n, d in files})

    def test_through_the_module_a_name_listed_twice_fails_the_job_with_the_archivers_text(self):
        leaf = "alike-%d" % os.getpid()
        root = os.path.join(os.fsencode(self.src), os.fsencode(leaf))
        write(os.path.join(root, b"bad\xff"), b"1")
        write(os.path.join(root, b"bad\xfe"), b"2")
        result = subprocess.run([TGZHOST, "pack", os.fsdecode(root), "-o", self.archive], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("could not write the archive (code -1): Error from tar32.dll!", result.stderr)


def long_names(root):
    # Names of more than 100 bytes in each code page's form, in it and outside the other two:
    # folders with a file inside, and files. In 932 the name field's cut falls inside a
    # character unless it is made between characters: a folder name at an even offset, a
    # file name at an odd one.
    latin = "Résumé détaillé des opérations à l'étranger, année fiscale précédente, édition révisée et complétée "
    cyrillic = "Подробный отчёт о деятельности филиалов за третий квартал отчётного года, редакция вторая, дополненная "
    kanji = "日本語の長い名前" * 8
    write(os.path.join(root, latin, "élément.txt"), b"latin")
    write(os.path.join(root, latin + ".txt"), b"latin file")
    write(os.path.join(root, cyrillic, "файл.txt"), b"cyrillic")
    write(os.path.join(root, "k" + kanji[:60], "表.txt"), b"kanji")
    write(os.path.join(root, kanji[:55] + ".txt"), b"kanji file")
    write(os.path.join(root, "a" * 120, "plain.txt"), b"ascii")


def folders_and_children(root):
    # A folder that a code page carries holding a name it doesn't, for each code page.
    for folder, child in (("é-folder", "日本.txt"), ("Ёлка", "日本.txt"), ("日本", "é.txt"), ("フォルダ", "Ёлка.txt")):
        write(os.path.join(root, folder, child), child.encode())


def empty_folders(root):
    for folder in ("a/b/c", "empty folder", "é vide", "日本/空"):
        os.makedirs(os.path.join(root, folder))
    write(os.path.join(root, "empty.txt"))


def times(root):
    # Half a second before 1970 is -1, as GNU tar writes it; 1902 and 2400 need base-256.
    for name, ns in (("half-before.txt", -500_000_000), ("one-and-a-half-before.txt", -1_500_000_000),
                     ("1902.txt", -2_145_916_800_250_000_000), ("after.txt", 500_000_000),
                     ("2400.txt", 13_569_465_600_000_000_000)):
        write(os.path.join(root, name), name.encode())
        os.utime(os.path.join(root, name), ns=(ns, ns))


def one_file(name):
    def make(parent):
        write(os.path.join(parent, name), b"a leaf that is one file")
    return make


# (leaf, what builds it below its root; a leaf that is one file is built in the parent).
TREES = [
    ("long", long_names),
    ("nested", folders_and_children),
    ("empty", empty_folders),
    ("times", times),
    ("index.htm", one_file("index.htm")),
    ("café.htm", one_file("café.htm")),
]


class Readers(unittest.TestCase):
    """Every tree of the table, packed under each of the three code pages, comes back from
    every reader as the source tree: the same entries, folders as folders, with the same
    names, bytes and times."""

    def test_every_reader_extracts_every_tree_exactly(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            for leaf, make in TREES:
                make(src if leaf.endswith(".htm") else os.path.join(src, leaf))
            for leaf, _ in TREES:
                for locale in CODE_PAGES:
                    archive = os.path.join(tmp, "out.tgz")
                    self.assertEqual(pack(src, leaf, archive, locale), 0)
                    compare_readers(self, archive, leaf, snapshot(src, leaf), tmp, locale)


if __name__ == "__main__":
    unittest.main(verbosity=2)

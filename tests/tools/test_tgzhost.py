#!/usr/bin/env python3
"""tgzhost end to end, from the Linux side: pack the sample report folder through the DLL,
read the archive back with GNU tar, bsdtar, busybox tar and Python's tarfile, and compare
with the source tree; check the options report, the failure messages, the paths given to
the module, the output's encoding and the self-test's answers when it can't start."""
import fcntl
import io
import os
import pty
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import termios
import unittest

BIN = os.environ["TGZ_BIN"]
SOURCE = os.environ["TGZ_SOURCE"]
TGZHOST = os.path.join(BIN, "tgzhost")
EXE = os.path.join(BIN, "tgzhost.exe")
WINE_RUN = os.path.join(SOURCE, "cmake", "wine-run.sh")
SAMPLE = os.path.join(SOURCE, "samples", "report")
sys.path.insert(0, os.path.join(SOURCE, "tests", "common"))
from source_tree import source_tree  # noqa: E402


def run(*args, env=None):
    return subprocess.run([TGZHOST, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, **(env or {})))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def setUpModule():
    # Wine's background services start with the first program of a session: start them with
    # no pipe attached, so they never hold a test's output open (the wrapper does the same).
    subprocess.run([WINE_RUN, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def run_exe(*args, cwd=None, tmp=None):
    """tgzhost.exe with its arguments as given (no Linux path conversion). With `tmp`, TMP and
    TEMP name that Linux folder: Wine takes them from the prefix's registry for a program
    started from Linux, so a cmd.exe sets them and starts tgzhost (arguments without blanks)."""
    command = [WINE_RUN, EXE, *args]
    if tmp is not None:
        folder = windows_path(tmp)
        command = [WINE_RUN, "cmd.exe", "/c", f"set TMP={folder}&& set TEMP={folder}&& {windows_path(EXE)} {' '.join(args)}"]
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, cwd=cwd)


class PackTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.archive = os.path.join(self.tmp.name, "report.tgz")

    def tearDown(self):
        self.tmp.cleanup()

    def test_sample_folder_round_trips_through_every_reader(self):
        result = run("pack", SAMPLE, "-o", self.archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("entry points: Unicode", result.stdout)
        expected = source_tree(SAMPLE)
        self.assertIn(f"members: {len(expected)}", result.stdout)
        subprocess.run(["gzip", "-t", self.archive], check=True)

        with tarfile.open(self.archive, "r:gz") as t:
            got = {m.name + ("/" if m.isdir() else ""): (t.extractfile(m).read() if m.isfile() else None)
                   for m in t.getmembers()}
        self.assertEqual(got, expected)
        for tool in (["tar", "-xzf"], ["bsdtar", "-xzf"], ["busybox", "tar", "-xzf"]):
            with self.subTest(tool=tool[0]):
                out = tempfile.mkdtemp(dir=self.tmp.name)
                subprocess.run([*tool, self.archive, "-C", out], check=True)
                self.assertEqual(source_tree(os.path.join(out, "report")), expected)

    def test_ansi_entry_points_write_the_same_archive(self):
        ansi = os.path.join(self.tmp.name, "ansi.tgz")
        result = run("pack", SAMPLE, "-o", ansi, "--ansi")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("entry points: ANSI", result.stdout)
        self.assertEqual(run("pack", SAMPLE, "-o", self.archive).returncode, 0)
        with open(ansi, "rb") as a, open(self.archive, "rb") as u:
            self.assertEqual(a.read(), u.read())

    def test_a_usage_error_says_what_was_wrong_in_one_line(self):
        for args, problem in ((["pack", SAMPLE], "pack needs -o FILE.tgz"), (["pack"], "pack needs a FOLDER"),
                              (["pack", SAMPLE, "-o", self.archive, "--bogus"], "unknown option --bogus"),
                              (["list"], "list needs one FILE.tgz"), (["selftest", "x"], "selftest takes only --dll PATH"),
                              (["frobnicate"], "unknown command frobnicate"), ([], "no command given")):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr, f"tgzhost: {problem}; see tgzhost --help\n")
                self.assertEqual(result.stdout, "")
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        # The exit codes, one meaning for every command.
        self.assertRegex(result.stdout, r"(?m)^  0  success.*\n  1  the work failed.*\n(?:     .*\n)*  2  bad usage\n"
                                        r"  3  the module could not be loaded\n")

    def test_bytes_out_says_what_it_counts(self):
        result = run("pack", SAMPLE, "-o", self.archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = sum(len(v) for v in source_tree(SAMPLE).values() if v is not None)
        size = os.path.getsize(self.archive)
        self.assertIn(f"  bytes in: {data} (the files' data), bytes out: {size} (the archive: "
                      f"{100 * size / data:.1f}% of the data)\n", result.stdout)

    def test_ansi_refuses_a_path_without_an_8_bit_form_before_calling_the_module(self):
        # Code page 1252 has neither CJK nor Thai characters.
        for name, char in (("\u65e5\u672c", "U+65E5"), ("\u0e01\u0e02", "U+0E01")):
            with self.subTest(name=name):
                tree = os.path.join(self.tmp.name, name)
                os.makedirs(tree, exist_ok=True)
                with open(os.path.join(tree, "a.txt"), "w") as f:
                    f.write("a")
                trace = os.path.join(self.tmp.name, "trace.log")
                result = run("pack", tree, "-o", self.archive, "--ansi", "--trace", trace, env={"LC_ALL": "en_US.UTF-8"})
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, rf'^tgzhost: the folder "[^"]*{name}" has no 8-bit form in the ANSI code '
                                                rf"page 1252 \(it has no {re.escape(char)}\), so the ANSI entry points can't be given it; "
                                                r"pack it without --ansi\n$")
                self.assertFalse(os.path.exists(trace), "the module was called")
                self.assertFalse(os.path.exists(self.archive))
                # The Unicode entry points take it.
                self.assertEqual(run("pack", tree, "-o", self.archive, env={"LC_ALL": "en_US.UTF-8"}).returncode, 0)
                os.remove(self.archive)

    def test_a_failing_export_prints_the_modules_failure_detail(self):
        # A Linux name with '*' lists under Wine but can't be opened (error 123).
        tree = os.path.join(self.tmp.name, "tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "a*b.txt"), "w") as f:
            f.write("x")
        for entry_set in ([], ["--ansi"]):
            with self.subTest(entry_set=entry_set):
                result = run("pack", tree, "-o", self.archive, *entry_set)
                self.assertEqual(result.returncode, 1)
                self.assertIn("Error from tar32.dll!", result.stderr)
                self.assertRegex(result.stderr, r"\n  tgzexport\[\d+:\d+\] UXFStartJobW 0x[0-9A-F]{8}: "
                                                r"cannot .*a\*b\.txt\": error 123, ")

    def test_trace_keeps_every_call_of_the_run(self):
        trace = os.path.join(self.tmp.name, "trace.log")
        result = run("pack", SAMPLE, "-o", self.archive, "--ansi", "--trace", trace)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(trace, encoding="utf-8") as f:
            calls = [line.split("] ", 1)[1].split("(", 1)[0] for line in f.read().splitlines()]
        self.assertEqual(calls, ["UXFInitialize", "UXFA2WFormatOptions", "  nested UXFInitializeW",
                                 "  nested UXFInitExportFormatW", "UXFInitExportFormat", "  nested UXFStartJobW",
                                 "UXFStartJob", "  nested UXFEndJobW", "UXFEndJob", "  nested UXFTermExportFormatW",
                                 "  nested UXFTerminateW", "UXFTermExportFormat", "UXFFreeFormatOptions", "UXFTerminate"])

    def test_options_shows_the_36_byte_block_of_c_out_html(self):
        result = run("options", "C:\\out\\html")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("36 bytes", result.stdout)
        self.assertIn("size 36, folderPath offset 12, compress 1, totalSize 36", result.stdout)
        self.assertIn("both records freed", result.stdout)


# The module's failure detail line, as tgzhost prints it below its answer.
DETAIL = r"(?m)^  tgzexport\[\d+:\d+\] {entry} 0x[0-9A-F]{{8}}: "


class PathTest(unittest.TestCase):
    """What tgzhost does to a FOLDER before the module sees it, and what it shows of the
    module's answer."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.archive = windows_path(os.path.join(self.tmp.name, "report.tgz"))

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_relative_slash_or_trailing_backslash_path_is_normalised_and_says_so(self):
        full = windows_path(SAMPLE)
        for given in ("samples/report", "samples\\report\\", ".\\samples\\report", full + "\\", full.replace("\\", "/")):
            with self.subTest(given=given):
                result = run_exe("pack", given, "-o", self.archive, cwd=SOURCE)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f'tgzhost: path normalised: "{given}" -> "{full}"\n', result.stderr)
                self.assertIn(f"packed {full} -> ", result.stdout)
        result = run_exe("pack", full, "-o", self.archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("normalised", result.stderr)

    def test_a_missing_folder_shows_the_modules_answer_text_and_detail(self):
        missing = windows_path(os.path.join(self.tmp.name, "nothing-here"))
        for entry_set in ([], ["--ansi"]):
            with self.subTest(entry_set=entry_set):
                result = run_exe("pack", missing, "-o", self.archive, *entry_set)
                self.assertEqual(result.returncode, 1)
                self.assertIn("tgzhost: could not write the archive (code -1): Error from tar32.dll!\n", result.stderr)
                self.assertRegex(result.stderr, DETAIL.format(entry="UXFStartJobW") + r".*nothing-here.*: error 2, \S")

    def test_raw_gives_the_module_the_path_unchanged(self):
        # A slash doesn't separate for the module: the whole text is the leaf, the parent empty.
        result = run_exe("pack", "--raw", "samples/report", "-o", self.archive, cwd=SOURCE)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertNotIn("normalised", result.stderr)
        self.assertIn("tgzhost: could not write the archive (code -1): Invalid folder path!\n", result.stderr)
        self.assertRegex(result.stderr, DETAIL.format(entry="UXFStartJobW"))
        for raw, shown, note in ((["--raw"], "C:/out/html", False), ([], "C:\\out\\html", True)):
            with self.subTest(raw=raw):
                result = run_exe("options", *raw, "C:/out/html")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f'-> "{shown}", compress 1', result.stdout)
                self.assertEqual("path normalised" in result.stderr, note, result.stderr)

    def test_a_module_that_does_not_load_is_named_with_the_systems_text_and_exits_3(self):
        missing = windows_path(os.path.join(self.tmp.name, "missing.dll"))
        for command in (["pack", windows_path(SAMPLE), "-o", self.archive],
                        ["pack", windows_path(SAMPLE), "-o", self.archive, "--ansi"], ["options", "C:\\out\\html"],
                        ["selftest"]):
            with self.subTest(command=command):
                result = run_exe(*command, "--dll", missing)
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                self.assertRegex(result.stderr, r"^tgzhost: could not load the module .*missing\.dll: error 126, \S")


class OutputEncodingTest(unittest.TestCase):
    """Member names in the code page (a plain or long name) and in UTF-8 (a PAX path record)
    all come out in one encoding: UTF-8 into a pipe, the console's own text on a terminal."""
    LONG = "lang-" + "\u00dcbersicht-" * 9 + ".txt"  # past 100 bytes: a long-name record
    NAMES = ["\u00dcbersicht.txt", "\u65e5\u672c.txt", LONG]

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.tree = os.path.join(self.tmp.name, "names")
        os.makedirs(self.tree)
        for name in self.NAMES:
            with open(os.path.join(self.tree, name), "w", encoding="utf-8") as f:
                f.write(name)

    def tearDown(self):
        self.tmp.cleanup()

    def expect_names(self, text):
        for name in self.NAMES:
            self.assertIn(f"  names/{name}  ({len(name.encode())} bytes)", text)

    def test_list_into_a_pipe_is_utf8_in_code_pages_1252_and_932(self):
        archive = os.path.join(self.tmp.name, "names.tgz")
        for locale in ("en_US.UTF-8", "ja_JP.UTF-8"):
            env = dict(os.environ, LC_ALL=locale)
            with self.subTest(locale=locale):
                for args in (["pack", self.tree, "-o", archive, "--list"], ["list", archive]):
                    result = subprocess.run([TGZHOST, *args], capture_output=True, stdin=subprocess.DEVNULL, env=env)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.expect_names(result.stdout.decode("utf-8"))  # strict: one wrong byte fails

    def test_list_on_a_terminal_goes_through_the_console(self):
        archive = os.path.join(self.tmp.name, "names.tgz")
        self.assertEqual(run("pack", self.tree, "-o", archive).returncode, 0)
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 400, 0, 0))  # no line wraps
            os.execv(TGZHOST, [TGZHOST, "list", archive])
        out = b""
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        os.waitpid(pid, 0)
        os.close(fd)
        # Wine's console may draw text with cursor controls, a blank as a move right: drop
        # them, and compare names without blanks.
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", out.decode("utf-8"))
        for name in self.NAMES:
            self.assertIn(f"names/{name}", text)


class ListTest(unittest.TestCase):
    def test_a_file_that_is_not_a_tgz_says_what_it_is_not(self):
        with tempfile.TemporaryDirectory() as tmp:
            text = os.path.join(tmp, "notes.txt")
            with open(text, "w") as f:
                f.write("just some text\n" * 100)
            zipped = os.path.join(tmp, "notes.txt.gz")
            subprocess.run(["gzip", "-k", text], check=True)
            for path, why in ((text, "not a gzip file"), (zipped, "not a tar archive inside the gzip data")):
                with self.subTest(why=why):
                    result = run("list", path)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(result.stdout, "")
                    self.assertRegex(result.stderr, rf"^tgzhost: \S+{os.path.basename(path)}: {why} \([^)]+\)\n$")

    def test_pax_records_are_read_by_their_keys(self):
        # A value may hold anything, "path=" too: only a record whose key is path names the member.
        with tempfile.TemporaryDirectory() as tmp:
            archive = os.path.join(tmp, "pax.tgz")
            with tarfile.open(archive, "w:gz", format=tarfile.PAX_FORMAT) as t:
                for name, headers in (("right.txt", {"comment": "see path=wrong.txt"}),
                                      ("plain.txt", {"comment": "x", "path": "\u00e9t\u00e9.txt"})):
                    info = tarfile.TarInfo(name)
                    info.size = 2
                    info.pax_headers = headers
                    t.addfile(info, io.BytesIO(b"ok"))
            result = subprocess.run([TGZHOST, "list", archive], capture_output=True, stdin=subprocess.DEVNULL)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.decode("utf-8").splitlines(),
                             ["  right.txt  (2 bytes)", "  \u00e9t\u00e9.txt  (2 bytes)", "2 members, 4 bytes of file data"])


class SelftestStartTest(unittest.TestCase):
    """The self-test's answers when it can't start: a module that doesn't load, a temporary
    folder it can't make its own folder in."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.temp = os.path.join(self.tmp.name, "temp")
        os.makedirs(self.temp)

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_module_that_does_not_load_is_one_line_and_leaves_nothing(self):
        missing = windows_path(os.path.join(self.tmp.name, "missing.dll"))
        result = run_exe("selftest", "--dll", missing, tmp=self.temp)
        lines = (result.stdout + result.stderr).splitlines()
        self.assertEqual(result.returncode, 3, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^tgzhost: could not load the module .*missing\.dll: error 126, \S")
        self.assertEqual(os.listdir(self.temp), [])

    def test_a_temporary_folder_it_cant_make_a_folder_in_names_the_machine_and_the_error(self):
        # Not a read-only folder: the shared wineserver makes folders, and as root it passes
        # the read-only bits whatever the test process drops.
        a_file = os.path.join(self.tmp.name, "a-file")
        open(a_file, "w").close()
        for temp in (a_file, os.path.join(self.tmp.name, "absent")):
            with self.subTest(temp=temp):
                result = run_exe("selftest", tmp=temp)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                out = result.stdout
                for line in (r"windows: \d+\.\d+ build \d+", r"ANSI code page: \d+",
                             "temporary folder: " + re.escape(windows_path(temp) + "\\"), r"module: \S"):
                    self.assertRegex(out, "(?m)^" + line, out)
                self.assertRegex(out, r"(?m)^FAIL make a fresh folder: .*: error 3, \S.*; the temporary folder "
                                      + re.escape(windows_path(temp) + "\\") + r" \(from TMP, or TEMP\) must exist and be "
                                      r"writable: set TMP and TEMP to such a folder$", out)
                self.assertLess(out.index("temporary folder: "), out.index("FAIL make a fresh folder"), out)
                self.assertTrue(out.rstrip().endswith("FAIL: 1 check ran, 1 failed"), out)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""tgzhost end to end, from the Linux side: pack the sample report folder through the DLL,
read the archive back with GNU tar, bsdtar, busybox tar and Python's tarfile, and compare
with the source tree; check the options report and the failure messages."""
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

BIN = os.environ["TGZ_BIN"]
SOURCE = os.environ["TGZ_SOURCE"]
TGZHOST = os.path.join(BIN, "tgzhost")
SAMPLE = os.path.join(SOURCE, "samples", "report")
sys.path.insert(0, os.path.join(SOURCE, "tests", "common"))
from source_tree import source_tree  # noqa: E402


def run(*args):
    return subprocess.run([TGZHOST, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)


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

    def test_missing_folder_and_bad_usage(self):
        result = run("pack", os.path.join(self.tmp.name, "nothing-here"), "-o", self.archive)
        self.assertEqual(result.returncode, 1)
        self.assertIn("no such folder", result.stderr)
        self.assertEqual(run("pack", SAMPLE).returncode, 2)
        self.assertEqual(run("--help").returncode, 0)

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


if __name__ == "__main__":
    unittest.main(verbosity=2)

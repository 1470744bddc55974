#!/usr/bin/env python3
"""tgzhost.exe from the unpacked zip: its version, packing the sample folder, and the
self-test, which passes in code pages 1252 and 932 and fails, naming the member, with a
module that writes a wrong archive."""
import os
import re
import tempfile
import unittest

from release import BIN, RELEASE, SOURCE, VERSION, archive_tree, source_tree, wine, windows_path

TGZHOST = os.path.join(RELEASE, "bin", "tgzhost.exe")
CHECKS = ["load the module and find its Unicode entry points", "make the sample tree",
          "pack through the Unicode entry points", "pack through the ANSI entry points",
          "closing the export removes its archive",
          'a folder whose parent is missing fails the job with -1 and "Invalid folder path!"',
          'a missing folder fails the job with -1 and "Error from tar32.dll!"',
          'a file held open with share mode 0 fails the job with -1 and "Error from tar32.dll!"',
          "pack 2,000 small files", "remove everything it made"]


def checks(output):
    """{check name: (passed, reason)} from the PASS/FAIL lines."""
    found = {}
    for m in re.finditer(r"^(PASS|FAIL) ([^:\n]+)(?:: (.*))?$", output, re.M):
        found[m.group(2)] = (m.group(1) == "PASS", m.group(3))
    return found


class ReleaseTgzhost(unittest.TestCase):
    def test_version_is_the_projects_for_program_and_module(self):
        result = wine(TGZHOST, "--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split(), ["tgzhost", VERSION, "tgzexport.dll", VERSION + ".0"])

    def test_packs_the_sample_folder(self):
        sample = os.path.join(SOURCE, "samples", "report")
        with tempfile.TemporaryDirectory() as tmp:
            archive = os.path.join(tmp, "report.tgz")
            result = wine(TGZHOST, "pack", windows_path(sample), "-o", windows_path(archive))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(archive_tree(archive), source_tree(sample))

    def test_selftest_passes_in_code_pages_1252_and_932(self):
        for locale, code_page in (("en_US.UTF-8", "1252"), ("ja_JP.UTF-8", "932")):
            with self.subTest(code_page=code_page):
                result = wine(TGZHOST, "selftest", env={"LC_ALL": locale})
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                found = checks(result.stdout)
                self.assertEqual(sorted(found), sorted(CHECKS), result.stdout)
                self.assertTrue(all(ok for ok, _ in found.values()), result.stdout)
                self.assertIn(f"ANSI code page: {code_page}\n", result.stdout)
                self.assertRegex(result.stdout, r"(?m)^windows: \d+\.\d+ build \d+")
                self.assertRegex(result.stdout, r"(?m)^temporary folder: \S")
                self.assertRegex(result.stdout, r"(?m)^time: packing 2000 files .*: \d+\.\d+ s")
                self.assertRegex(result.stdout, r"(?m)^time: listing, opening, reading and closing them: \d+\.\d+ s")
                self.assertTrue(result.stdout.rstrip().endswith(f"PASS: {len(CHECKS)} checks ran, 0 failed"), result.stdout)

    def test_selftest_fails_naming_the_member_a_wrong_module_corrupted(self):
        result = wine(TGZHOST, "selftest", "--dll", windows_path(os.path.join(BIN, "tgzexport_corrupt.dll")))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        found = checks(result.stdout)
        self.assertTrue(found["load the module and find its Unicode entry points"][0], result.stdout)
        for entry_points in ("Unicode", "ANSI"):
            ok, why = found[f"pack through the {entry_points} entry points"]
            self.assertFalse(ok, result.stdout)
            self.assertRegex(why, r"^member tgzhost-selftest-\d+-\d+-tree/\S+: bytes differ from the file "
                                  r"\(first at offset 0\)$")
        self.assertTrue(found["remove everything it made"][0], result.stdout)
        failed = sum(not ok for ok, _ in found.values())
        self.assertRegex(result.stdout, rf"FAIL: {len(found)} checks ran, {failed} failed\s*$")


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""A C host built against the zip's header and libtgzexport.dll.a, bound to the DLL by its
import table alone, packs the sample folder through the DLL unpacked from the zip."""
import os
import re
import subprocess
import tempfile
import unittest

from release import RELEASE, SOURCE, archive_tree, objdump, source_tree, wine, windows_path

CC = os.environ["TGZ_CC"]
SAMPLE = os.path.join(SOURCE, "samples", "report")


class LinkedHost(unittest.TestCase):
    def test_packs_the_sample_folder_through_the_unpacked_dll(self):
        with tempfile.TemporaryDirectory() as tmp:
            exe, archive = os.path.join(tmp, "linked_host.exe"), os.path.join(tmp, "report.tgz")
            subprocess.run([CC, os.path.join(SOURCE, "tests", "dist", "linked_host.c"), "-I",
                            os.path.join(RELEASE, "include"), "-L", os.path.join(RELEASE, "lib"), "-ltgzexport",
                            "-o", exe], check=True)
            text = objdump("-p", exe)
            block = text[text.index("DLL Name: tgzexport.dll"):]
            block = block[:block.index("\n\n", block.index("Member-Name"))]
            self.assertEqual(set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)$", block, re.M)),
                             {"UXFInitializeW", "UXFGetVersionW", "UXFGetContentTypeW", "UXFGetExportFormatsW",
                              "UXFInitExportFormatW", "UXFStartJobW", "UXFGetErrorTextW", "UXFEndJobW",
                              "UXFTermExportFormatW", "UXFTerminateW"})
            # The program sits apart from the DLL (and runs in its own folder, where no other
            # tgzexport.dll is): the search path leads to the unpacked one.
            result = wine(exe, windows_path(SAMPLE), windows_path(archive), cwd=tmp,
                          env={"WINEPATH": windows_path(os.path.join(RELEASE, "bin"))})
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("module: " + windows_path(os.path.join(RELEASE, "bin", "tgzexport.dll")).lower(),
                          result.stdout.lower())
            self.assertEqual(archive_tree(archive), source_tree(SAMPLE))


if __name__ == "__main__":
    unittest.main(verbosity=2)

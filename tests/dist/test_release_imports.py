#!/usr/bin/env python3
"""The minimum Windows version is a checked fact: every function the shipped binaries import
is in release/windows_imports.txt with a version no later than the stated minimum, and the
latest one needed is that minimum."""
import os
import unittest

from release import OBJDUMP, RELEASE
import windows_imports


class Imports(unittest.TestCase):
    def setUp(self):
        self.minimum, self.table = windows_imports.load_table()

    def test_shipped_binaries_import_only_what_the_minimum_version_has(self):
        needed = []
        for name in ("tgzexport.dll", "tgzhost.exe"):
            with self.subTest(binary=name):
                imports = windows_imports.read_imports(OBJDUMP, os.path.join(RELEASE, "bin", name))
                self.assertEqual(windows_imports.problems(imports, self.minimum, self.table), [])
                needed.append(windows_imports.needed(imports, self.table))
        self.assertEqual(max(needed, key=windows_imports.VERSIONS.index), self.minimum,
                         "the stated minimum must be what the imports need, no more")
        dll = {d for d, _ in windows_imports.read_imports(OBJDUMP, os.path.join(RELEASE, "bin", "tgzexport.dll"))}
        self.assertEqual(dll, {"kernel32.dll", "user32.dll", "msvcrt.dll"})

    def test_an_unknown_import_or_one_from_a_later_version_fails(self):
        cases = [(("kernel32.dll", "GetTickCount64"), "vista", None),
                 (("kernel32.dll", "GetTickCount64"), "xp", "needs Windows Vista"),
                 (("kernel32.dll", "K32GetProcessMemoryInfo"), "vista", "needs Windows 7"),
                 (("kernel32.dll", "CreateFile2"), "vista", "is not in release/windows_imports.txt")]
        for imported, minimum, complaint in cases:
            with self.subTest(imported=imported, minimum=minimum):
                found = windows_imports.problems([imported], minimum, self.table)
                if complaint is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1)
                    self.assertIn(complaint, found[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)

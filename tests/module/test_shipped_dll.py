#!/usr/bin/env python3
"""What the shipped tgzexport.dll is made of, from its symbols (the public symbols of its PDB)
and sections: none of the test build's machinery (heap tracker, failure points, handle
counts, hook exports), no C++ exception run time, and none of the module's own code carrying
exception or unwind tables.
Usage: test_shipped_dll.py PDBUTIL CXXFILT OBJDUMP DLL OBJECT_OR_LIBRARY..."""
import os
import re
import subprocess
import sys
import unittest

PDBUTIL, CXXFILT, OBJDUMP, DLL, *OBJECTS = sys.argv[1:]
sys.argv[1:] = []

# Names of the test build's hooks, and of what throwing and catching needs.
FORBIDDEN = [
    r"HeapTracking", r"Tracker", r"FaultPoint", r"HeapFaults", r"TextFaults", r"HandleCount",
    r"NoteHandle", r"\bTgz[A-Z]", r"unordered_set", r"_Hashtable",
    r"__cxa_throw", r"__cxa_begin_catch", r"__gxx_personality", r"_Unwind_", r"bad_alloc", r"\btypeinfo\b",
    r"\.gcc_except_table",
]
EXCEPTION_SECTIONS = (".eh_frame", ".gcc_except_table")


def run(*args, stdin=None):
    return subprocess.run(args, capture_output=True, text=True, check=True, input=stdin).stdout


def public_symbols(dll):
    """The names of the PDB's public symbols, demangled."""
    listing = run(PDBUTIL, "dump", "--publics", os.path.splitext(dll)[0] + ".pdb")
    names = re.findall(r"S_PUB32 \[size = \d+\] `([^`]*)`", listing)
    return run(CXXFILT, "--strip-underscore", stdin="\n".join(names) + "\n")


def section_names(path):
    """Names of the sections of a file, or of every member of a library."""
    return [m.group(1) for m in re.finditer(r"^\s*\d+\s+(\S+)\s+[0-9a-f]{8}", run(OBJDUMP, "-h", path), re.M)]


class ShippedDll(unittest.TestCase):
    def test_symbols_hold_no_test_machinery_and_no_exception_run_time(self):
        symbols = public_symbols(DLL)
        self.assertIn("UXFStartJobW@8", symbols, "the DLL lost its symbol table: these checks would see nothing")
        found = sorted({line for line in symbols.splitlines() for p in FORBIDDEN if re.search(p, line)})
        self.assertEqual(found, [])

    def test_no_exception_tables_of_its_own(self):
        self.assertNotIn(".gcc_except_table", section_names(DLL))
        for path in OBJECTS:
            with self.subTest(path=path):
                sections = section_names(path)
                self.assertTrue(sections, "no sections listed")
                self.assertEqual([s for s in sections if s.startswith(EXCEPTION_SECTIONS)], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)

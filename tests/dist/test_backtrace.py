#!/usr/bin/env python3
"""A crash inside the module as a host developer debugs it: faulting_host.exe makes the
shipped tgzexport.dll fault, and the debugger that Wine starts (winedbg --auto) prints a
backtrace. With the debug zip's PDB beside the DLL, the first frame names the module's
function with its source file and line; without it, the frame names only the module and an
offset: the PDB, found by the bare name the DLL's record gives, is what the debugger read,
not a folder of the build machine."""
import os
import re
import shutil
import tempfile
import unittest

from release import BIN, BOTH, RELEASE, wine

HOST = os.path.join(BIN, "faulting_host.exe")
FIRST_FRAME = re.compile(r"^=>0 (.*)$", re.M)


def backtrace_first_frame(with_pdb):
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(HOST, tmp)
        shutil.copy(os.path.join(RELEASE, "bin", "tgzexport.dll"), tmp)
        if with_pdb:
            shutil.copy(os.path.join(BOTH, "bin", "tgzexport.pdb"), tmp)
        result = wine(os.path.join(tmp, "faulting_host.exe"), cwd=tmp)
    output = result.stdout + result.stderr
    assert "page fault on read access to 0x00000010" in output, output[-3000:]
    frame = FIRST_FRAME.search(output)
    assert frame, output[-3000:]
    return frame.group(1)


class Backtrace(unittest.TestCase):
    def test_with_the_pdb_the_first_frame_names_function_file_and_line(self):
        frame = backtrace_first_frame(with_pdb=True)
        self.assertRegex(frame, r"\btgz::WideLength\+0x[0-9a-f]+\(.*\) \[[^\]]*\\src\\support\\text\.cpp:\d+\] in tgzexport\b")

    def test_without_it_the_first_frame_names_only_the_module(self):
        frame = backtrace_first_frame(with_pdb=False)
        self.assertRegex(frame, r"^0x[0-9a-f]+ in tgzexport \(\+0x[0-9a-f]+\)")
        self.assertNotIn("WideLength", frame)
        self.assertNotIn(".cpp", frame)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""The import libraries in the zip: tgzexport.lib is a well-formed import library of short
import members naming tgzexport.dll, one per export, each binding the decorated name a
compiler emits for a __stdcall call to the export's plain name; a Microsoft-style linker
(lld-link) links every entry point through it. libtgzexport.dll.a offers the same names."""
import os
import re
import subprocess
import tempfile
import unittest

from release import OBJDUMP, READOBJ, RELEASE, SOURCE, exports, objdump

LLD_LINK = os.environ["TGZ_LLD_LINK"]
CC = os.environ["TGZ_CC"]
NM = OBJDUMP.replace("objdump", "nm")
LIB = os.path.join(RELEASE, "lib")


def decorated_exports():
    """{plain name: bytes of arguments} from the module definition in the zip."""
    with open(os.path.join(LIB, "tgzexport.def")) as f:
        return {m.group(1): int(m.group(2)) for m in re.finditer(r"^\s+(\w+)@(\d+)$", f.read(), re.M)}


class MicrosoftImportLibrary(unittest.TestCase):
    def test_one_short_import_member_per_export_naming_the_dll(self):
        text = subprocess.run([READOBJ, os.path.join(LIB, "tgzexport.lib")], check=True, capture_output=True,
                              text=True).stdout
        members = [m for m in text.split("\n\n") if "Format: COFF-import-file" in m]
        dll_exports = exports(os.path.join(RELEASE, "bin", "tgzexport.dll"))
        self.assertEqual(len(dll_exports), 38)
        self.assertEqual(len(members), len(dll_exports))
        stack = decorated_exports()
        plain = []
        for m in members:
            fields = dict(re.findall(r"^(File|Type|Name type): (.*)$", m, re.M))
            symbols = re.findall(r"^Symbol: (.*)$", m, re.M)
            self.assertEqual((fields["File"], fields["Type"], fields["Name type"]),
                             ("tgzexport.dll", "code", "undecorate"), m)
            name = re.fullmatch(r"_(\w+)@(\d+)", symbols[1])
            self.assertIsNotNone(name, symbols)
            self.assertEqual(symbols[0], "__imp_" + symbols[1])
            self.assertEqual(int(name.group(2)), stack[name.group(1)], name.group(1))
            plain.append(name.group(1))
        self.assertEqual(sorted(plain), sorted(dll_exports))
        # The import descriptor members that make the archive a whole import library.
        self.assertIn("__IMPORT_DESCRIPTOR_tgzexport", text + subprocess.run(
            [NM, os.path.join(LIB, "tgzexport.lib")], capture_output=True, text=True).stdout)

    def test_lld_link_binds_every_entry_point_to_its_plain_name(self):
        with tempfile.TemporaryDirectory() as tmp:
            obj, exe = os.path.join(tmp, "every.o"), os.path.join(tmp, "every.exe")
            subprocess.run([CC, "-c", "-O0", "-fno-asynchronous-unwind-tables", "-I", os.path.join(RELEASE, "include"),
                            os.path.join(SOURCE, "tests", "dist", "every_entry_point.c"), "-o", obj], check=True)
            subprocess.run([LLD_LINK, "/nologo", "/machine:x86", "/subsystem:console", "/entry:start", "/safeseh:no",
                            "/nodefaultlib", obj, os.path.join(LIB, "tgzexport.lib"), "/out:" + exe], check=True)
            text = objdump("-p", exe)
            self.assertIn("DLL Name: tgzexport.dll", text)
            imported = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)$", text, re.M)
            self.assertEqual(sorted(imported), sorted(exports(os.path.join(RELEASE, "bin", "tgzexport.dll"))))


class MinGWImportLibrary(unittest.TestCase):
    def test_decorated_symbols_for_every_export(self):
        out = subprocess.run([NM, os.path.join(LIB, "libtgzexport.dll.a")], check=True, capture_output=True,
                             text=True).stdout
        thunks = set(re.findall(r" T _(\w+@\d+)$", out, re.M))
        pointers = set(re.findall(r" I __imp__(\w+@\d+)$", out, re.M))
        expected = {f"{n}@{s}" for n, s in decorated_exports().items()}
        self.assertEqual(len(expected), 38)
        self.assertEqual(thunks, expected)
        self.assertEqual(pointers, expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""The headers in the zip: warning-free from C89 to C++20 with MinGW, and for the Microsoft
target without a C run time (clang, freestanding: only the compiler's own headers); the
examples at the top of tgzexport.h and in the zip's README compile as C89."""
import os
import re
import subprocess
import tempfile
import unittest

from release import RELEASE

CC, CXX, CLANG = os.environ["TGZ_CC"], os.environ["TGZ_CXX"], os.environ["TGZ_CLANG"]
INCLUDE = os.path.join(RELEASE, "include")
STRICT = ["-pedantic", "-Wall", "-Wextra", "-Werror"]
C_STANDARDS = ["c89", "c99", "c11", "c17"]
CXX_STANDARDS = ["c++98", "c++11", "c++14", "c++17", "c++20"]
MICROSOFT = [CLANG, "--target=i686-pc-windows-msvc", "-ffreestanding", "-nostdlibinc"]


def compile_text(command, text, suffix):
    """(return code, diagnostics) of compiling text with command."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "unit" + suffix)
        with open(path, "w", encoding="ascii") as f:
            f.write(text)
        result = subprocess.run([*command, *STRICT, "-I", INCLUDE, "-fsyntax-only", path], capture_output=True,
                                text=True)
        return result.returncode, result.stderr


def header_example():
    """The indented code in tgzexport.h's opening comment, without the comment's margin."""
    with open(os.path.join(INCLUDE, "tgzexport.h"), encoding="ascii") as f:
        comment = f.read().split("*/", 1)[0]
    lines = comment.splitlines()
    first = next(i for i, line in enumerate(lines) if line.startswith(" *   "))
    return "\n".join(line[5:] for line in lines[first:])


class Headers(unittest.TestCase):
    def test_both_headers_compile_warning_free_in_every_standard(self):
        unit = '#include "tgzexport_imports.h"\n'
        builds = [(f"MinGW {s}", [CC, "-std=" + s], ".c") for s in C_STANDARDS]
        builds += [(f"MinGW {s}", [CXX, "-std=" + s], ".cpp") for s in CXX_STANDARDS]
        builds += [(f"Microsoft target, no C run time, {s}", MICROSOFT + ["-std=" + s], ".c") for s in C_STANDARDS]
        builds += [(f"Microsoft target, no C run time, {s}", MICROSOFT + ["-x", "c++", "-std=" + s], ".cpp")
                   for s in CXX_STANDARDS]
        for name, command, suffix in builds:
            with self.subTest(build=name):
                code, errors = compile_text(command, unit, suffix)
                self.assertEqual((code, errors), (0, ""))

    def test_a_target_whose_pointers_are_not_32_bits_is_refused(self):
        unit = '#include "tgzexport_imports.h"\n'
        targets = [("x86_64 MinGW", "x86_64-w64-mingw32", ["-nostdlibinc", "-ffreestanding"]),
                   ("x64 Microsoft", "x86_64-pc-windows-msvc", ["-ffreestanding", "-nostdlibinc"]),
                   ("arm64 Microsoft", "aarch64-pc-windows-msvc", ["-ffreestanding", "-nostdlibinc"])]
        for name, target, extra in targets:
            for language, standard, suffix in (("c", "c89", ".c"), ("c++", "c++98", ".cpp"), ("c++", "c++17", ".cpp")):
                with self.subTest(target=name, standard=standard):
                    code, errors = compile_text([CLANG, "--target=" + target, *extra, "-x", language,
                                                 "-std=" + standard], unit, suffix)
                    self.assertNotEqual(code, 0, errors)
                    self.assertIn("tgzexport.dll is a 32-bit module", errors)
                    # Refused by the header's own check, before any record layout goes wrong.
                    self.assertEqual(errors.count("error:"), 1, errors)

    def test_the_example_in_the_header_is_c89(self):
        example = header_example()
        self.assertIn("UXFStartJobW(instance, &job);", example)
        unit = ('#include <windows.h>\n#include "tgzexport_imports.h"\n\nvoid example(void) {\n'
                + re.sub(r"(?m)^(?=.)", "  ", example) + "\n}\n")
        code, errors = compile_text([CC, "-std=c89"], unit, ".c")
        self.assertEqual((code, errors), (0, ""), unit)

    def test_the_example_in_the_readme_is_c89(self):
        with open(os.path.join(RELEASE, "README.md"), encoding="utf-8") as f:
            blocks = re.findall(r"```c\n(.*?)```", f.read(), re.S)
        self.assertEqual(len(blocks), 1, "the README's C example")
        self.assertIn("UXFStartJobW(instance, &job)", blocks[0])
        # One rule for a decoded settings record's size, the header's.
        self.assertEqual(re.findall(r"options\.size = ([^;]+);", blocks[0]),
                         re.findall(r"options\.size = ([^;]+);", header_example()))
        self.assertEqual(re.findall(r"options\.size = ([^;]+);", blocks[0]), ["sizeof(FormatOptions)"])
        code, errors = compile_text([CC, "-std=c89"], blocks[0], ".c")
        self.assertEqual((code, errors), (0, ""), blocks[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)

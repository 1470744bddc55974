#!/usr/bin/env python3
"""The example host in the zip (examples/host.c), built from a fresh unpacking of the zip in a
folder of its own, with the command lines of the README's example builds, as written: MinGW
against lib/libtgzexport.dll.a, CMake with find_package(tgzexport 1.1) through
lib/cmake/tgzexport (named by tgzexport_DIR, or found through the toolchain file's
CMAKE_FIND_ROOT_PATH) under a toolchain file of the usual kind, which lets find_package look
only below its root paths, and pkg-config through lib/pkgconfig/tgzexport.pc. Each build is bound to tgzexport.dll by its import table alone and,
under Wine, packs the sample folder through the Unicode and the ANSI entry points and closes
the export (the module's archive is gone); a missing folder fails with the module's answer
and text. The CMake package answers version requests as its major version allows."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from release import (BASE, RELEASE_ZIP, SOURCE, VERSION, archive_tree, objdump, source_tree, unix_path, wine,
                     windows_path)

CC, CMAKE, PKG_CONFIG = os.environ["TGZ_CC"], os.environ["TGZ_CMAKE"], os.environ["TGZ_PKG_CONFIG"]
# A host developer's toolchain file: the MinGW-w64 compilers, and find_* confined to the sysroot.
ORDINARY_TOOLCHAIN = f"""set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER {CC})
set(CMAKE_CXX_COMPILER {os.environ["TGZ_CXX"]})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
"""
SAMPLE = os.path.join(SOURCE, "samples", "report")
WARNINGS = ["-pedantic", "-Wall", "-Wextra", "-Werror"]
# What the example calls, through the import table.
IMPORTS = {"UXFInitializeW", "UXFGetVersionW", "UXFInitExportFormatW", "UXFStartJobW", "UXFGetErrorTextW",
           "UXFEndJobW", "UXFTermExportFormatW", "UXFTerminateW",
           "UXFInitialize", "UXFGetVersion", "UXFA2WFormatOptions", "UXFInitExportFormat", "UXFFreeFormatOptions",
           "UXFStartJob", "UXFGetErrorText", "UXFEndJob", "UXFTermExportFormat", "UXFTerminate"}


def run(*command, env=None, cwd=None):
    result = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, **(env or {})), cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} answered {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def readme_builds(readme):
    """The README's example builds: (the sh lines, the cmake lines) between its markers."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    part = text[text.index("<!-- example builds -->"):text.index("<!-- end of example builds -->")]
    blocks = re.findall(r"^```(sh|cmake)\n(.*?)^```$", part, re.M | re.S)
    lines = {"sh": [], "cmake": []}
    for kind, body in blocks:
        lines[kind] += [line for line in body.splitlines() if line.strip()]
    return lines["sh"], lines["cmake"]


class ExampleHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="example-host-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        with zipfile.ZipFile(RELEASE_ZIP) as z:
            z.extractall(os.path.join(cls.tmp, "unpacked"))
        cls.root = os.path.join(cls.tmp, "unpacked", BASE)
        cls.example = os.path.join(cls.root, "examples", "host.c")
        cls.dll = os.path.join(cls.root, "bin", "tgzexport.dll")
        cls.sh, cls.cmake_lines = readme_builds(os.path.join(cls.root, "README.md"))
        cls.toolchain = os.path.join(cls.tmp, "toolchain.cmake")
        with open(cls.toolchain, "w") as f:
            f.write(ORDINARY_TOOLCHAIN)
        # The strictest build: C89 with every warning an error.
        cls.mingw = os.path.join(cls.folder("mingw"), "host.exe")
        run(CC, "-std=c89", *WARNINGS, cls.example, "-I", os.path.join(cls.root, "include"), "-L",
            os.path.join(cls.root, "lib"), "-ltgzexport", "-o", cls.mingw)

    @classmethod
    def folder(cls, name):
        path = os.path.join(cls.tmp, name)
        os.makedirs(path)
        return path

    def host(self, exe, *args, dll=None, env=None):
        """Runs a build in its own folder; the search path leads to the unpacked DLL unless one
        lies beside the program."""
        env = dict(env or {})
        if dll is None:
            env["WINEPATH"] = windows_path(os.path.join(self.root, "bin"))
        return wine(exe, *args, cwd=os.path.dirname(exe), env=env)

    def check_host(self, exe, dll):
        text = objdump("-p", exe)
        block = text[text.index("DLL Name: tgzexport.dll"):]
        block = block[:block.index("\n\n", block.index("Member-Name"))]
        self.assertEqual(set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)$", block, re.M)), IMPORTS)
        beside = dll != self.dll
        for entry_points in ("Unicode", "ANSI"):
            with self.subTest(entry_points=entry_points):
                copy = os.path.join(os.path.dirname(exe), f"report-{entry_points}.tgz")
                args = ["--ansi"] if entry_points == "ANSI" else []
                result = self.host(exe, *args, windows_path(SAMPLE), windows_path(copy), dll=dll if beside else None)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("module: " + windows_path(dll).lower() + "\n", result.stdout.lower())
                self.assertEqual(archive_tree(copy), source_tree(SAMPLE))
                packed = re.search(r"^packed .* into (.+), copied to ", result.stdout, re.M)
                self.assertIsNotNone(packed, result.stdout)
                # Tests that run beside this one export the same leaf in the same temporary
                # folder: the archive may have the next name.
                self.assertRegex(packed.group(1), r"\\report(~\d+)?\.tgz$")
                self.assertFalse(os.path.exists(unix_path(packed.group(1))), "closing left the module's archive")

    def readme_line(self, *words):
        """The one README build line that holds every word."""
        found = [line for line in self.sh if all(w in line for w in words)]
        self.assertEqual(len(found), 1, (words, self.sh))
        return found[0]

    def run_readme_line(self, line, toolchain=None):
        """Runs a README line as a shell would, in the unpacked folder, after removing what an
        earlier line built beside it; a build machine's PKG_CONFIG_PATH is left out."""
        for left in ("host.exe", "host-build"):
            path = os.path.join(self.root, "..", left)
            shutil.rmtree(path) if os.path.isdir(path) else os.path.exists(path) and os.remove(path)
        env = {k: v for k, v in os.environ.items() if not k.startswith("PKG_CONFIG")}
        env["TOOLCHAIN"] = toolchain or self.toolchain
        result = subprocess.run(["bash", "-c", "set -e\n" + line], capture_output=True, text=True, cwd=self.root,
                                env=env)
        self.assertEqual(result.returncode, 0, f"{line}\n{result.stdout}{result.stderr}")
        self.assertFalse(os.path.exists(os.path.join(self.root, "host-build")), "a build inside the release folder")
        return os.path.realpath(os.path.join(self.root, ".."))

    def test_mingw_against_the_import_library(self):
        self.check_host(self.mingw, self.dll)
        line = self.readme_line("-ltgzexport", "i686-w64-mingw32-gcc")
        self.check_host(os.path.join(self.run_readme_line(line), "host.exe"), self.dll)

    def test_cmake_find_package_with_an_ordinary_toolchain_file(self):
        # The README's old line, with the release folder on CMAKE_PREFIX_PATH, finds nothing.
        result = subprocess.run([CMAKE, "-S", os.path.join(self.root, "examples"), "-B", self.folder("prefix-path"),
                                 "-DCMAKE_TOOLCHAIN_FILE=" + self.toolchain, "-DCMAKE_PREFIX_PATH=" + self.root],
                                capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn('provided by "tgzexport"', result.stderr)
        # tgzexport_DIR on the command line.
        line = self.readme_line("cmake -S", "tgzexport_DIR")
        build = os.path.join(self.run_readme_line(line), "host-build")
        # The target's location, the DLL, was copied beside the program.
        self.check_host(os.path.join(build, "host.exe"), os.path.join(build, "tgzexport.dll"))
        # The release folder added to the toolchain file's root paths: find_package needs no hint.
        self.assertEqual(len(self.cmake_lines), 1, self.cmake_lines)
        placeholder = f"/path/to/{BASE}"
        self.assertIn(placeholder, self.cmake_lines[0])
        rooted = os.path.join(self.tmp, "rooted.cmake")
        with open(rooted, "w") as f:
            f.write(ORDINARY_TOOLCHAIN + self.cmake_lines[0].replace(placeholder, self.root) + "\n")
        line = [line for line in self.sh if line.startswith("cmake -S") and "tgzexport_DIR" not in line]
        self.assertEqual(len(line), 1, self.sh)
        build = os.path.join(self.run_readme_line(line[0], toolchain=rooted), "host-build")
        self.check_host(os.path.join(build, "host.exe"), os.path.join(build, "tgzexport.dll"))

    def test_pkg_config(self):
        # The README's environment for a cross build sees this package and none of the build
        # machine's (their zlib.pc lies in the default folders that PKG_CONFIG_LIBDIR replaces).
        line = self.readme_line("pkg-config")
        variable = re.search(r"\$\((PKG_CONFIG_LIBDIR)=(\S+) pkg-config ", line)
        self.assertIsNotNone(variable, line)
        env = {"PKG_CONFIG_LIBDIR": variable.group(2).replace("$PWD", self.root), "PKG_CONFIG_PATH": ""}
        self.assertEqual([entry.split()[0] for entry in run(PKG_CONFIG, "--list-all", env=env).splitlines()],
                         ["tgzexport"])
        self.assertEqual(run(PKG_CONFIG, "--modversion", "tgzexport", env=env).strip(), VERSION)
        run(PKG_CONFIG, "--atleast-version", "1.1", "tgzexport", env=env)
        for options in ([], ["--define-prefix"]):
            with self.subTest(options=options):
                flags = run(PKG_CONFIG, *options, "--cflags", "--libs", "tgzexport", env=env).split()
                folders = sorted((f[:2], os.path.realpath(f[2:])) for f in flags if f[:2] in ("-I", "-L"))
                self.assertEqual(folders, [("-I", os.path.join(self.root, "include")),
                                           ("-L", os.path.join(self.root, "lib"))], flags)
                self.assertIn("-ltgzexport", flags)
        self.check_host(os.path.join(self.run_readme_line(line), "host.exe"), self.dll)

    def test_a_missing_folder_fails_with_the_modules_answer_and_text(self):
        missing = os.path.join(self.tmp, "missing")
        for args, call in (([], "UXFStartJobW"), (["--ansi"], "UXFStartJob")):
            with self.subTest(call=call):
                copy = os.path.join(self.tmp, "missing.tgz")
                result = self.host(self.mingw, *args, windows_path(missing), windows_path(copy))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"host: {call} answered -1: Error from tar32.dll!\n", result.stderr)
                self.assertFalse(os.path.exists(copy))

    def test_unicode_set_packs_a_name_outside_the_ansi_code_page(self):
        folder = os.path.join(self.folder("names"), "Ünïcode-日本")
        os.makedirs(folder)
        with open(os.path.join(folder, "ß.txt"), "wb") as f:
            f.write(b"text\n")
        copy = os.path.join(self.tmp, "names.tgz")
        result = self.host(self.mingw, windows_path(folder), windows_path(copy), env={"LC_ALL": "en_US.UTF-8"})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(archive_tree(copy), source_tree(folder))

    def test_cmake_package_answers_version_requests_and_names_its_files(self):
        major, minor = (int(p) for p in VERSION.split(".")[:2])
        requests = [("", True), (f"{major}", True), (f"{major}.{minor}", True), (f"{VERSION} EXACT", True),
                    (f"{major}.{minor + 1}", False), (f"{major + 1}.0", False), (f"{major - 1}.0", False),
                    (f"{major}.0...{major + 1}.0", True), (f"{major}.0...{VERSION}", True)]
        if VERSION != f"{major}.0.0":  # a range that ends below this version, from its major version
            requests.append((f"{major}.0...<{VERSION}", False))
        project = self.folder("package")
        # One folder for each target the package makes (imported targets stay in their folder).
        lines = []
        for i, (request, _) in enumerate(requests):
            lines += [f"find_package(tgzexport {request} QUIET)", f'message(STATUS "request {i}: ${{tgzexport_FOUND}}")']
        lines += ["get_target_property(where tgzexport::tgzexport IMPORTED_LOCATION)",
                  "get_target_property(implib tgzexport::tgzexport IMPORTED_IMPLIB)",
                  "get_target_property(include tgzexport::tgzexport INTERFACE_INCLUDE_DIRECTORIES)",
                  'message(STATUS "target: ${where}|${implib}|${include}")']
        files = {"CMakeLists.txt": ["cmake_minimum_required(VERSION 3.20)", "project(requests LANGUAGES NONE)",
                                    "add_subdirectory(requests)", "add_subdirectory(microsoft)",
                                    "add_subdirectory(wide)"],
                 "requests/CMakeLists.txt": lines,
                 # A Microsoft-style toolchain takes the other import library.
                 "microsoft/CMakeLists.txt": ["set(CMAKE_IMPORT_LIBRARY_SUFFIX .lib)", "find_package(tgzexport REQUIRED)",
                                              "get_target_property(implib tgzexport::tgzexport IMPORTED_IMPLIB)",
                                              'message(STATUS "microsoft: ${implib}")'],
                 "wide/CMakeLists.txt": ["set(CMAKE_SIZEOF_VOID_P 8)", "find_package(tgzexport QUIET)",
                                         'message(STATUS "64-bit: ${tgzexport_FOUND}")']}
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(project, name)), exist_ok=True)
            with open(os.path.join(project, name), "w") as f:
                f.write("\n".join(text) + "\n")
        out = run(CMAKE, "-S", project, "-B", os.path.join(project, "build"), "-DCMAKE_PREFIX_PATH=" + self.root)
        found = dict(re.findall(r"^-- (request \d+|target|microsoft|64-bit): (.*)$", out, re.M))
        for i, (request, suits) in enumerate(requests):
            with self.subTest(request=request):
                self.assertEqual(found[f"request {i}"], "1" if suits else "0")
        self.assertEqual(found["target"].split("|"),
                         [self.dll, os.path.join(self.root, "lib", "libtgzexport.dll.a"),
                          os.path.join(self.root, "include")])
        self.assertEqual(found["microsoft"], os.path.join(self.root, "lib", "tgzexport.lib"))
        self.assertEqual(found["64-bit"], "0")


if __name__ == "__main__":
    unittest.main(verbosity=2)

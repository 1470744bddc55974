#!/usr/bin/env python3
"""The release zips as a host developer unpacks them: the listing, the sums, stripped binaries
whose CodeView records name their PDBs (beside them and in the symbol-store folder), a time
stamp of the content and no build path inside, one version throughout,
the resources (VERSIONINFO, tgzhost's manifest), the notices, and the minimum Windows version
stated in both READMEs and declared in the PE headers."""
import hashlib
import re
import os
import struct
import subprocess
import time
import unittest
import zipfile
import zlib
from xml.etree import ElementTree

from release import (BASE, BIN, BOTH, DEBUG, DEBUG_ZIP, OBJDUMP, RELEASE, RELEASE_ZIP, SOURCE, VERSION, exports,
                     objdump, resources, section_bytes, section_names, version_info)
import windows_imports

RELEASE_FILES = ["CHANGES.md", "LICENSE", "README.md", "SHA256SUMS", "THIRD-PARTY-NOTICES.txt",
                 "bin/tgzexport.dll", "bin/tgzhost.exe", "examples/CMakeLists.txt", "examples/host.c",
                 "include/tgzexport.h", "include/tgzexport_imports.h",
                 "lib/cmake/tgzexport/tgzexportConfig.cmake", "lib/cmake/tgzexport/tgzexportConfigVersion.cmake",
                 "lib/libtgzexport.dll.a", "lib/pkgconfig/tgzexport.pc", "lib/tgzexport.def", "lib/tgzexport.lib"]
BINARIES = ["bin/tgzexport.dll", "bin/tgzhost.exe"]
PDBS = ["bin/tgzexport.pdb", "bin/tgzhost.pdb"]
PDBUTIL = os.environ["TGZ_PDBUTIL"]


def pdb_identity(path):
    """(GUID text, age) as the PDB's own info stream gives them, read by llvm-pdbutil."""
    text = subprocess.run([PDBUTIL, "dump", "--summary", path], check=True, capture_output=True, text=True).stdout
    guid = re.search(r"^\s*GUID: \{([0-9A-F-]{36})\}$", text, re.M).group(1)
    age = int(re.search(r"^\s*Age: (\d+)$", text, re.M).group(1))
    return guid, age


def codeview_record(path):
    """(GUID text, age, PDB name) of the binary's CodeView record, read by llvm-readobj."""
    text = subprocess.run([os.environ["TGZ_LLVM_READOBJ"], "--coff-debug-directory", path], check=True,
                          capture_output=True, text=True).stdout
    raw = bytes(int(b, 16) for b in re.search(r"PDBGUID: \(([0-9A-F ]+)\)", text).group(1).split())
    d1, d2, d3 = struct.unpack_from("<IHH", raw)
    guid = f"{d1:08X}-{d2:04X}-{d3:04X}-{raw[8:10].hex().upper()}-{raw[10:].hex().upper()}"
    age = int(re.search(r"PDBAge: (\d+)", text).group(1))
    name = re.search(r"PDBFileName: (.*)$", text, re.M).group(1)
    return guid, age, name


def store_folder(pdb):
    guid, age = pdb_identity(os.path.join(BOTH, pdb))
    name = os.path.basename(pdb)
    return f"symbols/{name}/{guid.replace('-', '')}{age:X}/{name}"


def debug_files():
    return sorted(["SHA256SUMS-debug"] + PDBS + [store_folder(p) for p in PDBS])


def read(path):
    with open(path, "rb") as f:
        return f.read()


def commit_time():
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"], check=True,
                              capture_output=True, text=True).stdout)


def pe_time_stamp(path):
    data = read(path)
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    assert data[pe:pe + 4] == b"PE\0\0", path
    return struct.unpack_from("<I", data, pe + 8)[0]


class Zips(unittest.TestCase):
    def test_listing_order_times_and_permissions_are_fixed(self):
        stamp = time.gmtime(commit_time())[:6]
        stamp = stamp[:5] + (stamp[5] // 2 * 2,)  # zip times count seconds in twos
        for path, folder, files in ((RELEASE_ZIP, BASE, RELEASE_FILES), (DEBUG_ZIP, BASE, debug_files())):
            with self.subTest(zip=os.path.basename(path)), zipfile.ZipFile(path) as z:
                infos = z.infolist()
                # One folder named after the zip holds everything.
                self.assertEqual([i.filename for i in infos], [f"{folder}/{f}" for f in files])
                for i in infos:
                    self.assertEqual(i.date_time, stamp, i.filename)
                    self.assertEqual(i.create_system, 3, i.filename)
                    mode = 0o100755 if i.filename.startswith(folder + "/bin/") else 0o100644
                    self.assertEqual(i.external_attr >> 16, mode, i.filename)

    def test_sums_cover_every_other_file(self):
        for root, sums, files in ((RELEASE, "SHA256SUMS", RELEASE_FILES), (DEBUG, "SHA256SUMS-debug", debug_files())):
            with self.subTest(sums=sums):
                listed = {}
                for line in read(os.path.join(root, sums)).decode("ascii").splitlines():
                    digest, name = line.split("  ", 1)
                    listed[name] = digest
                self.assertEqual(sorted(listed), [f for f in files if f != sums])
                for name, digest in listed.items():
                    self.assertEqual(hashlib.sha256(read(os.path.join(root, name))).hexdigest(), digest, name)


class Binaries(unittest.TestCase):
    def test_stripped_with_a_codeview_record_that_names_their_pdb_alone(self):
        for name, pdb in zip(BINARIES, PDBS):
            with self.subTest(binary=name):
                path = os.path.join(RELEASE, name)
                sections = section_names(path)
                self.assertFalse([s for s in sections if s.startswith(".debug")], sections)
                guid, age, pdb_name = codeview_record(path)
                # The file name alone: a debugger looks beside the binary and in its symbol path.
                self.assertEqual(pdb_name, os.path.basename(pdb))
                # The PDB beside the binary and the one in the symbol-store folder are the PDB
                # this binary was linked with (same GUID and age).
                self.assertEqual(pdb_identity(os.path.join(BOTH, pdb)), (guid, age))
                store = os.path.join(BOTH, store_folder(pdb))
                self.assertEqual(read(store), read(os.path.join(BOTH, pdb)))
                self.assertIn(f"/{guid.replace('-', '')}{age:X}/", store)

    def test_time_stamp_comes_from_the_content(self):
        # lld's -Brepro: a hash of the output, the same in the PE header and the debug directory;
        # never 0, which a symbol store's key (time stamp and image size) can't tell apart.
        stamps = {}
        for name in BINARIES:
            stamp = pe_time_stamp(os.path.join(RELEASE, name))
            self.assertNotEqual(stamp, 0, name)
            text = subprocess.run([os.environ["TGZ_LLVM_READOBJ"], "--coff-debug-directory", os.path.join(RELEASE, name)],
                                  check=True, capture_output=True, text=True).stdout
            self.assertEqual({int(t, 16) for t in re.findall(r"TimeDateStamp: .*\((0x[0-9A-F]+)\)", text)}, {stamp}, name)
            stamps[name] = stamp
        self.assertEqual(len(set(stamps.values())), len(BINARIES), stamps)

    def test_image_version_is_the_product_version(self):
        major, minor = VERSION.split(".")[:2]
        for name in BINARIES:
            with self.subTest(binary=name):
                text = objdump("-p", os.path.join(RELEASE, name))
                fields = dict(re.findall(r"^(M(?:aj|in)orImageVersion)\s+(\d+)$", text, re.M))
                self.assertEqual(fields, {"MajorImageVersion": major, "MinorImageVersion": minor})

    def test_pe_headers_declare_the_minimum_windows_version(self):
        minimum, _ = windows_imports.load_table()
        major, minor = windows_imports.NT_VERSIONS[minimum]
        for name in BINARIES:
            with self.subTest(binary=name):
                text = objdump("-p", os.path.join(RELEASE, name))
                fields = dict(re.findall(r"^(M(?:aj|in)or(?:OSystem|Subsystem)Version)\s+(\d+)$", text, re.M))
                self.assertEqual(fields, {"MajorOSystemVersion": str(major), "MinorOSystemVersion": str(minor),
                                          "MajorSubsystemVersion": str(major), "MinorSubsystemVersion": str(minor)})

    def test_no_build_path_inside(self):
        build = os.path.dirname(BIN)
        for name in BINARIES + PDBS + ["lib/libtgzexport.dll.a", "lib/tgzexport.lib"]:
            data = read(os.path.join(BOTH, name))
            for path in {SOURCE, build}:
                self.assertNotIn(path.encode(), data, f"{name} holds {path}")
                # dlltool names symbols after the output path, with '_' for every other character
                mangled = re.sub(r"[^A-Za-z0-9]", "_", path)
                self.assertNotIn(mangled.encode(), data, f"{name} holds {mangled}")

    def test_versioninfo_names_the_version_the_file_and_the_licenses_copyright(self):
        version = tuple(int(p) for p in VERSION.split(".")) + (0,)
        (copyright_line,) = [l for l in read(os.path.join(RELEASE, "LICENSE")).decode().splitlines()
                             if l.startswith("Copyright ")]
        for name, file_type in (("bin/tgzexport.dll", 2), ("bin/tgzhost.exe", 1)):  # VFT_DLL, VFT_APP
            with self.subTest(binary=name):
                file_version, product_version, kind, strings = version_info(os.path.join(RELEASE, name))
                self.assertEqual((file_version, product_version, kind), (version, version, file_type))
                self.assertEqual({k: strings.get(k) for k in ("FileVersion", "ProductVersion", "OriginalFilename",
                                                              "LegalCopyright", "ProductName")},
                                 {"FileVersion": f"{VERSION}.0", "ProductVersion": f"{VERSION}.0",
                                  "OriginalFilename": os.path.basename(name), "LegalCopyright": copyright_line,
                                  "ProductName": "tgzexport"})
                self.assertTrue(strings.get("FileDescription"), strings)

    def test_tgzhost_manifest_asks_for_no_elevation_long_paths_and_names_vista_to_11(self):
        manifest = resources(os.path.join(RELEASE, "bin", "tgzhost.exe")).get((24, 1))  # RT_MANIFEST, ID 1
        self.assertIsNotNone(manifest, "tgzhost.exe has no application manifest")
        root = ElementTree.fromstring(manifest)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "compat": "urn:schemas-microsoft-com:compatibility.v1",
              "ws": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        self.assertEqual(level.get("level"), "asInvoker")
        self.assertEqual(root.findtext("v3:application/v3:windowsSettings/ws:longPathAware", None, ns), "true")
        self.assertEqual({e.get("Id") for e in root.findall("compat:compatibility/compat:application/compat:supportedOS",
                                                            ns)},
                         {"{e2011457-1546-43c5-a5fe-008deee3d3f0}",    # Vista
                          "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    # 7
                          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",    # 8
                          "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",    # 8.1
                          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})   # 10 and 11

    def test_one_version_in_names_readme_and_changes(self):
        self.assertIn(f"# tgzexport {VERSION} for 32-bit Windows", read(os.path.join(RELEASE, "README.md")).decode())
        self.assertIn(f"tgzexport-{VERSION}-win32-debug.zip", read(os.path.join(RELEASE, "README.md")).decode())
        self.assertRegex(read(os.path.join(RELEASE, "CHANGES.md")).decode(), rf"(?m)^## {VERSION}$")

    def test_module_definition_names_every_export(self):
        lines = read(os.path.join(RELEASE, "lib", "tgzexport.def")).decode().splitlines()
        self.assertIn("LIBRARY tgzexport.dll", lines)
        names = [l.strip().split("@")[0] for l in lines[lines.index("EXPORTS") + 1:]]
        self.assertEqual(sorted(names), sorted(exports(os.path.join(RELEASE, "bin", "tgzexport.dll"))))


class Documents(unittest.TestCase):
    def test_notices_hold_the_license_of_every_linked_library(self):
        text = read(os.path.join(RELEASE, "THIRD-PARTY-NOTICES.txt")).decode()
        for package, phrase in (("libz-mingw-w64-dev", "This software is provided 'as-is'"),
                                ("gcc-mingw-w64-i686-posix", "GCC RUNTIME LIBRARY EXCEPTION"),
                                ("g++-mingw-w64-i686-posix", "GCC RUNTIME LIBRARY EXCEPTION"),
                                ("mingw-w64-i686-dev", "mingw-w64-libraries/winpthreads")):
            with self.subTest(package=package):
                self.assertTrue(re.search(rf"(?m)^Package: (.*, )?{re.escape(package)}(,|$)", text), package)
                self.assertIn(phrase, text, package)
        for library in ("libz.a", "libstdc++.a", "libgcc.a", "libwinpthread.a"):
            self.assertTrue(re.search(rf"(?m)^Linked: .*{re.escape(library)}", text), library)

    def test_both_readmes_state_the_checked_minimum_windows_version(self):
        minimum, _ = windows_imports.load_table()
        name = windows_imports.NAMES[minimum]
        self.assertIn(f"**Minimum Windows version: {name}**", read(os.path.join(RELEASE, "README.md")).decode())
        project = read(os.path.join(SOURCE, "README.md")).decode()
        self.assertTrue(f"Minimum Windows version: {name}" in project, "the project README states another")
        self.assertTrue("make dist" in project, "the project README does not name make dist")

    def test_license_and_changes_are_the_projects(self):
        for name in ("LICENSE", "CHANGES.md"):
            self.assertEqual(read(os.path.join(RELEASE, name)), read(os.path.join(SOURCE, name)), name)


if __name__ == "__main__":
    unittest.main(verbosity=2)

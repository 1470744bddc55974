#!/usr/bin/env python3
"""Packs the release zips from the built binaries (cmake --build BUILD --target dist):

  tgzexport-VERSION-win32.zip        bin/ (stripped; each binary's CodeView record names its
                                     PDB), include/, lib/ (import libraries, module definition,
                                     the CMake package and the pkg-config file), examples/ (the
                                     example host), README.md, CHANGES.md, LICENSE,
                                     THIRD-PARTY-NOTICES.txt, SHA256SUMS
  tgzexport-VERSION-win32-debug.zip  bin/*.pdb, symbols/NAME.pdb/KEY/NAME.pdb, SHA256SUMS-debug

Both zips hold one folder, tgzexport-VERSION-win32/: each unpacks into that folder, and the
debug zip unpacked over the release puts each PDB beside its binary, where a debugger looks
first. symbols/ is laid out as a symbol store is (KEY: the PDB's GUID and age, as the binary's
record gives them), so a debugger's symbol path can name that folder as well.

Both are reproducible: entries in a fixed order, with the time of the last commit
(SOURCE_DATE_EPOCH when set) and fixed permissions; the binaries and PDBs carry no build path,
and the linker derives the binaries' time stamps and the PDBs' GUIDs from their content (see
the flags in the top CMakeLists.txt).
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windows_imports  # noqa: E402

# Archives and objects linked into the binaries; the packages that own them give the notices.
LINKED = ["libz.a", "libstdc++.a", "libgcc.a", "libgcc_eh.a", "libwinpthread.a", "libmingw32.a",
          "libmingwex.a", "libmsvcrt.a", "dllcrt2.o", "crt2.o"]


def run(*cmd, cwd=None, env=None):
    subprocess.run(cmd, check=True, cwd=cwd, env=env)


def output(*cmd, cwd=None):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, cwd=cwd).stdout.strip()


def source_date_epoch(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        return int(output("git", "-C", source, "log", "-1", "--format=%ct"))
    except (subprocess.CalledProcessError, FileNotFoundError, ValueError):
        sys.exit("make_dist: not a git checkout: set SOURCE_DATE_EPOCH to the release's time")


def codeview_record(path):
    """(GUID, age, PDB name) of the binary's CodeView (RSDS) debug record, or None."""
    with open(path, "rb") as f:
        data = f.read()
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"make_dist: {path} is no PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x10B:
        sys.exit(f"make_dist: {path} is no PE32 file")
    debug_rva, debug_size = struct.unpack_from("<II", data, optional + 96 + 6 * 8)  # data directory 6
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        sys.exit(f"make_dist: {path}: RVA {rva:#x} lies in no section")

    if debug_size == 0:
        return None
    start = offset(debug_rva)
    for entry in range(debug_size // 28):
        kind, size, _, raw = struct.unpack_from("<12xIIII", data, start + 28 * entry)
        if kind == 2 and data[raw:raw + 4] == b"RSDS":  # IMAGE_DEBUG_TYPE_CODEVIEW
            guid, age = data[raw + 4:raw + 20], struct.unpack_from("<I", data, raw + 20)[0]
            name = data[raw + 24:raw + size].split(b"\0", 1)[0].decode("utf-8")
            return guid, age, name
    return None


def symbol_store_key(guid, age):
    """The folder name a symbol store files a PDB under: the GUID as its text form writes it
    (without braces and dashes), then the age, both in upper-case hex."""
    d1, d2, d3 = struct.unpack_from("<IHH", guid)
    return f"{d1:08X}{d2:04X}{d3:04X}{guid[8:].hex().upper()}{age:X}"


def strip_and_place_pdb(objcopy, binary, release_bin, debug):
    """The stripped binary into bin/NAME (its CodeView record stays), its PDB into bin/ and
    symbols/PDB/KEY/ of the debug folder."""
    name = os.path.basename(binary)
    record = codeview_record(binary)
    if record is None:
        sys.exit(f"make_dist: {binary} has no CodeView record")
    guid, age, pdb = record
    if pdb != os.path.basename(pdb) or "\\" in pdb:
        sys.exit(f"make_dist: {binary} names its PDB by a path: {pdb}")
    built_pdb = os.path.join(os.path.dirname(binary), pdb)
    run(objcopy, "--strip-all", binary, os.path.join(release_bin, name))
    if codeview_record(os.path.join(release_bin, name)) != record:
        sys.exit(f"make_dist: stripping {binary} changed its CodeView record")
    shutil.copyfile(built_pdb, os.path.join(debug, "bin", pdb))
    store = os.path.join(debug, "symbols", pdb, symbol_store_key(guid, age))
    os.makedirs(store)
    shutil.copyfile(built_pdb, os.path.join(store, pdb))


def plain_def(source_def, version):
    """The module definition for import libraries: each export under its plain name with the
    @N of the function behind it (the bytes of arguments it removes), so that `dlltool -k` and
    Microsoft's `lib /def` bind the names a compiler emits for __stdcall calls."""
    lines = [f"; tgzexport.dll {version}: every entry point is __stdcall and exported under its",
             "; plain name; @N is the bytes of arguments it removes.",
             "LIBRARY tgzexport.dll", "EXPORTS"]
    count = 0
    with open(source_def, encoding="ascii") as f:
        for line in f:
            m = re.match(r"\s*(\w+)\s*=\s*\w+(@\d+)\s*$", line)
            if m:
                lines.append(f"  {m.group(1)}{m.group(2)}")
                count += 1
    if count == 0:
        sys.exit(f"make_dist: no exports read from {source_def}")
    return "\n".join(lines) + "\n"


def import_libraries(args, lib):
    # dlltool names its members after the temporary prefix (by default it holds the pid) and
    # its symbols after the output path: give both without a build path. Its temporary files
    # go to the working folder, so it runs in one of its own.
    temp = os.path.join(args.out, "tmp-dlltool")
    os.makedirs(temp)
    run(args.dlltool, "-k", "--temp-prefix", "tgzexport", "-d", os.path.join(lib, "tgzexport.def"),
        "-D", "tgzexport.dll", "-l", "libtgzexport.dll.a", cwd=temp)
    os.replace(os.path.join(temp, "libtgzexport.dll.a"), os.path.join(lib, "libtgzexport.dll.a"))
    shutil.rmtree(temp)
    run(args.llvm_dlltool, "-m", "i386", "-k", "-D", "tgzexport.dll", "-d", os.path.join(lib, "tgzexport.def"),
        "-l", os.path.join(lib, "tgzexport.lib"))


def notices(compiler, version):
    """The copyright files of the packages whose archives are linked into the binaries."""
    owners = {}
    for name in LINKED:
        path = os.path.realpath(output(compiler, "-print-file-name=" + name))
        if not os.path.isfile(path):
            sys.exit(f"make_dist: {compiler} does not find {name}")
        package = output("dpkg-query", "-S", path).split(":")[0]
        owners.setdefault(package, []).append(name)
    texts = {}  # several packages share one copyright file (a symlinked doc folder)
    for package in sorted(owners):
        copyright_file = os.path.realpath(f"/usr/share/doc/{package}/copyright")
        entry = texts.setdefault(copyright_file, {"packages": [], "linked": []})
        entry["packages"].append(package)
        entry["linked"] += owners[package]
    out = [f"tgzexport {version}: third-party notices",
           "",
           "tgzexport.dll and tgzhost.exe are statically linked with the libraries below (zlib, the",
           "GCC runtime libraries libgcc and libstdc++, and the MinGW-w64 runtime with winpthreads).",
           "Their license texts follow, as the packages that the binaries were built with state them.",
           ""]
    for copyright_file, entry in sorted(texts.items(), key=lambda kv: kv[1]["packages"]):
        with open(copyright_file, encoding="utf-8") as f:
            text = f.read()
        out += ["=" * 78,
                "Package: " + ", ".join(entry["packages"]),
                "Linked: " + ", ".join(sorted(entry["linked"])),
                "=" * 78, "", text.rstrip("\n"), ""]
    return "\n".join(out) + "\n"


def checked_minimum(objdump, binaries):
    minimum, table = windows_imports.load_table()
    found = []
    for binary in binaries:
        found += [f"{os.path.basename(binary)}: {p}" for p in
                  windows_imports.problems(windows_imports.read_imports(objdump, binary), minimum, table)]
    if found:
        sys.exit("make_dist: imports beyond the stated minimum Windows version:\n  " + "\n  ".join(found))
    return windows_imports.NAMES[minimum]


def fill(template, target, values):
    """A text file made from a template, each @NAME@ replaced by values[NAME]."""
    with open(template, encoding="utf-8") as f:
        text = f.read()
    for name, value in values.items():
        text = text.replace(f"@{name}@", value)
    left = re.search(r"@[A-Z_]+@", text)
    if left:
        sys.exit(f"make_dist: {template} holds {left.group(0)}, which has no value")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def write_sums(root, sums):
    files = sorted(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
                   for d, _, names in os.walk(root) for f in names)
    with open(os.path.join(root, sums), "w", encoding="ascii", newline="\n") as out:
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                out.write(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")


def write_zip(root, path, epoch):
    """The files below root, inside a folder named as root is (both zips: the same one)."""
    # Zip times start in 1980 and count seconds in twos.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    stamp = stamp[:5] + (stamp[5] // 2 * 2,)
    names = sorted(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
                   for d, _, files in os.walk(root) for f in files)
    folder = os.path.basename(root)
    with zipfile.ZipFile(path + ".part", "w") as z:
        for name in names:
            info = zipfile.ZipInfo(f"{folder}/{name}", stamp)
            info.create_system = 3
            info.external_attr = (0o100755 if name.startswith("bin/") else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(root, name), "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(path + ".part", path)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("source", "out", "version", "dll", "exe", "module-def", "objcopy", "objdump", "dlltool", "llvm-dlltool",
                 "compiler"):
        p.add_argument("--" + name, required=True)
    args = p.parse_args()
    for tool in ("objcopy", "objdump", "dlltool", "llvm_dlltool"):
        if not getattr(args, tool) or getattr(args, tool).endswith("NOTFOUND"):
            sys.exit(f"make_dist: {tool.replace('_', '-')} not found: run scripts/setup.sh")
    epoch = source_date_epoch(args.source)
    minimum = checked_minimum(args.objdump, [args.dll, args.exe])

    base = f"tgzexport-{args.version}-win32"
    stage = os.path.join(args.out, "stage")
    shutil.rmtree(args.out, ignore_errors=True)
    release, debug = os.path.join(stage, "release", base), os.path.join(stage, "debug", base)
    for folder in ("bin", "include", "lib"):
        os.makedirs(os.path.join(release, folder))
    os.makedirs(os.path.join(debug, "bin"))

    for binary in (args.dll, args.exe):
        strip_and_place_pdb(args.objcopy, binary, os.path.join(release, "bin"), debug)
    for header in sorted(os.listdir(os.path.join(args.source, "include"))):
        shutil.copyfile(os.path.join(args.source, "include", header), os.path.join(release, "include", header))
    lib = os.path.join(release, "lib")
    with open(os.path.join(lib, "tgzexport.def"), "w", encoding="ascii", newline="\n") as f:
        f.write(plain_def(args.module_def, args.version))
    import_libraries(args, lib)

    # The CMake package and the pkg-config file find everything from their own place in the
    # folder; the example host builds with either, or with the import library alone.
    templates = os.path.join(args.source, "release")
    values = {"VERSION": args.version, "VERSION_MAJOR": args.version.split(".")[0], "MINIMUM_WINDOWS": minimum}
    package = "lib/cmake/tgzexport/"
    for template, target in (("README.md.in", "README.md"),
                             ("cmake/tgzexportConfig.cmake", package + "tgzexportConfig.cmake"),
                             ("cmake/tgzexportConfigVersion.cmake.in", package + "tgzexportConfigVersion.cmake"),
                             ("pkgconfig/tgzexport.pc.in", "lib/pkgconfig/tgzexport.pc"),
                             ("examples/CMakeLists.txt", "examples/CMakeLists.txt"),
                             ("examples/host.c", "examples/host.c")):
        fill(os.path.join(templates, template), os.path.join(release, target), values)
    with open(os.path.join(args.source, "CHANGES.md"), encoding="utf-8") as f:
        changes = f.read()
    if not re.search(rf"^## {re.escape(args.version)}\b", changes, re.M):
        sys.exit(f"make_dist: CHANGES.md has no '## {args.version}' section")
    shutil.copyfile(os.path.join(args.source, "CHANGES.md"), os.path.join(release, "CHANGES.md"))
    shutil.copyfile(os.path.join(args.source, "LICENSE"), os.path.join(release, "LICENSE"))
    with open(os.path.join(release, "THIRD-PARTY-NOTICES.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write(notices(args.compiler, args.version))

    # The debug zip's sums have their own name: its files may join the release's.
    for root, sums, name in ((release, "SHA256SUMS", base), (debug, "SHA256SUMS-debug", base + "-debug")):
        write_sums(root, sums)
        write_zip(root, os.path.join(args.out, name + ".zip"), epoch)
        print(f"make_dist: {os.path.join(args.out, name + '.zip')}")
    shutil.rmtree(stage)


if __name__ == "__main__":
    main()

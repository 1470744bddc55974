"""What a PE file imports, checked against release/windows_imports.txt: the functions the
shipped binaries may import, each with the first Windows version that has it, and the
minimum Windows version the release states. Used by make_dist.py and the release tests."""
import os
import re
import subprocess

# Oldest first; "2000" stands for "Windows 2000 or earlier".
VERSIONS = ["2000", "xp", "vista", "7", "8", "10"]
NAMES = {"2000": "Windows 2000", "xp": "Windows XP", "vista": "Windows Vista", "7": "Windows 7",
         "8": "Windows 8", "10": "Windows 10"}
# The (major, minor) version a PE header declares for each.
NT_VERSIONS = {"2000": (5, 0), "xp": (5, 1), "vista": (6, 0), "7": (6, 1), "8": (6, 2), "10": (10, 0)}
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "release", "windows_imports.txt")


def read_imports(objdump, path):
    """(dll, function) pairs from the import table, dll names in lower case."""
    text = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    imports, dll = [], None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        if line.startswith("The Export Tables"):
            break
        m = re.match(r"^\s+[0-9a-f]+\s+(\d+)\s+(\S+)\s*$", line)
        if dll and m:
            imports.append((dll, m.group(2)))
    return imports


def load_table(path=TABLE):
    """(minimum version key, {(dll, function): version key})."""
    minimum, table = None, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#\s*minimum:\s*(\S+)", line)
            if m:
                minimum = m.group(1)
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            version, dll, function = line
            if version not in VERSIONS:
                raise ValueError(f"{path}: unknown version {version!r} for {function}")
            table[(dll.lower(), function)] = version
    if minimum not in VERSIONS:
        raise ValueError(f"{path}: no '# minimum: VERSION' line")
    return minimum, table


def problems(imports, minimum, table):
    """One line for every import that the table doesn't know or that needs a later version."""
    out = []
    for dll, function in imports:
        version = table.get((dll, function))
        if version is None:
            out.append(f"{dll}!{function} is not in release/windows_imports.txt: look up the first "
                       f"Windows version that has it and add it")
        elif VERSIONS.index(version) > VERSIONS.index(minimum):
            out.append(f"{dll}!{function} needs {NAMES[version]}, later than the stated minimum "
                       f"{NAMES[minimum]}")
    return out


def needed(imports, table):
    """The latest version among the imports (all of them must be in the table)."""
    return max((table[i] for i in imports), key=VERSIONS.index)

#!/usr/bin/env python3
"""Checks that the module's folders depend one way: a file in src/<folder>/ includes only
from its own folder and from folders of a lower layer. Prints every include that runs the
other way and exits 1 if there is one."""
import pathlib
import re
import sys

# Lowest first; folders of one layer include none of each other.
LAYERS = [
    ["support"],
    ["diagnostics"],
    ["records"],
    ["archive", "options", "translation"],
    ["export"],
    ["adapter"],
    ["module"],
]
RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    wrong = []
    seen = set()
    for path in sorted(src.glob("*/*")):
        if path.suffix not in (".h", ".cpp", ".inc"):
            continue
        folder = path.parent.name
        seen.add(folder)
        if folder not in RANK:
            wrong.append(f"{path}: the folder {folder} has no layer")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target == folder:
                continue
            if target not in RANK or RANK[target] >= RANK[folder]:
                wrong.append(f"{path}: includes {target}/, which is not below {folder}/")
    for line in wrong:
        print(line)
    print(f"{len(seen)} folders, {len(wrong)} includes against the layers")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

"""A folder as the archive of it must hold: member names relative to the folder's parent
(folders with a trailing '/') mapped to file contents (None for a folder)."""
import os


def source_tree(root):
    parent = os.path.dirname(root)
    tree = {os.path.basename(root) + "/": None}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            tree[os.path.relpath(os.path.join(folder, d), parent) + "/"] = None
        for f in files:
            with open(os.path.join(folder, f), "rb") as fh:
                tree[os.path.relpath(os.path.join(folder, f), parent)] = fh.read()
    return tree

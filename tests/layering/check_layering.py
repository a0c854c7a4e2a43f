#!/usr/bin/env python3
"""Checks that every folder of the source tree includes only itself and the
folders below it, so that the libraries form a one-way stack.

    check_layering.py SOURCE_DIR
"""
import pathlib
import re
import sys

# Each folder and the folders it may include (besides itself). The lists are
# closed downwards: a folder may use whatever its allowed folders may use.
BELOW = {
    "platform": [],
    "arith": ["platform"],
    "operators": ["arith", "platform"],
    "levels": ["arith", "platform"],
    "eigen": [],
    "calc": ["levels", "operators", "eigen", "arith", "platform"],
    "project": ["calc", "levels", "operators", "eigen", "arith", "platform"],
    "numlib": ["eigen"],
    "fit": ["project", "calc", "levels", "operators", "eigen", "numlib", "arith", "platform"],
    "ui": ["fit", "project", "calc", "levels", "operators", "eigen", "numlib", "arith", "platform"],
    "tools/qrv": ["arith", "platform"],
    "tools/partools": ["platform"],
    "tools/eigentool": ["tools/partools", "platform"],
}

# Both forms: "folder/file.h" and <folder/file.h>.
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.M)


def owner(path, folders):
    """The folder of `folders` that an include path or file path lies in."""
    for folder in sorted(folders, key=len, reverse=True):
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    known = set(BELOW)
    faults = []
    for folder, allowed in BELOW.items():
        base = root / folder
        if not base.is_dir():
            faults.append(f"{folder}: folder missing")
            continue
        for source in sorted(base.rglob("*")):
            if source.suffix not in (".h", ".cpp", ".c", ".hpp") or not source.is_file():
                continue
            if owner(str(source.relative_to(root)), known) != folder:
                continue  # a nested folder with rules of its own
            text = source.read_text(errors="replace")
            for quoted, angled in INCLUDE.findall(text):
                included = quoted or angled
                target = owner(included, known)
                if target is None:
                    top = included.split("/")[0]
                    if "/" in included and (root / top).is_dir():
                        faults.append(f"{source.relative_to(root)}: includes {included}, a folder outside the stack")
                    continue
                if target != folder and target not in allowed:
                    faults.append(f"{source.relative_to(root)}: includes {included}, which is not below {folder}")
    # Every folder with a library must have a place in the stack.
    for cmake in sorted(root.glob("*/CMakeLists.txt")):
        folder = cmake.parent.name
        if folder not in known and folder not in ("tests", "bench", "tools", "examples", "docs"):
            faults.append(f"{folder}: a folder with code that has no place in the stack")
    if faults:
        print("\n".join(faults))
        return 1
    print(f"{len(BELOW)} folders include only the folders below them")
    return 0


if __name__ == "__main__":
    sys.exit(main())

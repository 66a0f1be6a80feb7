#!/usr/bin/env python3
"""Checks that the module's folders include one way only, from the top down:

    gauge/ -> server/, client/ -> engine/ -> link/ -> config/ -> host/ -> platform/, with
    resources/ (resource numbers, dialog layout) below all of them.

Each folder is one layer: gauge/ the frame the host loads and the module's ModuleSide record for
the programs that hold both modules; server/ and client/ the two engines, side by side, neither
including the other; engine/ the start and stop both engines share; link/ the Datagram and the
endpoints; config/ the settings and the dialogs; host/ the host interface (the records and slots
of the simulator, the module's names, the calls into the host); platform/ the seam to the
operating system. Every #include "folder/file" of a C or C++ file under these folders must name
its own folder or one of a layer below. Prints each file and include line that does not, and
exits 1.

  check_layers.py [SOURCE_DIR]     (default: the repository this file is in)
"""
import os
import re
import sys

# The layers from the top down; the folders of one layer may not include each other.
LAYERS = (
    ("gauge",),
    ("server", "client"),
    ("engine",),
    ("link",),
    ("config",),
    ("host",),
    ("platform",),
    ("resources",),
)
FOLDERS = tuple(folder for layer in LAYERS for folder in layer)
# Each folder, and the folders its files may include besides its own: every one of a lower layer.
MAY_INCLUDE = {folder: {below for lower in LAYERS[depth + 1:] for below in lower}
               for depth, layer in enumerate(LAYERS) for folder in layer}
SOURCE_ENDINGS = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The module's folder a repository path (folder/.../file) lies in; None outside them."""
    folder, _, rest = path.partition("/")
    if folder not in FOLDERS or not rest:
        return None
    return folder


def check_file(source, path):
    """The faults of one file: (path, line number, text, why)."""
    own = folder_of(path)
    faults = []
    with open(os.path.join(source, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if "/" not in target:
                faults.append((path, number, line.strip(), "name the header's folder"))
                continue
            theirs = folder_of(target)
            if theirs is None or theirs == own:
                continue
            if theirs not in MAY_INCLUDE[own]:
                faults.append((path, number, line.strip(),
                               "%s may not include %s" % (own, theirs)))
    return faults


def check_tree(source):
    faults = []
    for folder in FOLDERS:
        for top, dirs, files in os.walk(os.path.join(source, folder)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.relpath(os.path.join(top, name), source).replace(os.sep, "/")
                    faults += check_file(source, path)
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    source = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(here))
    faults = check_tree(source)
    for path, number, text, why in faults:
        print("%s:%d: %s (%s)" % (path, number, text, why))
    if faults:
        print("check_layers: %d include(s) against the one-way order" % len(faults))
        return 1
    print("check_layers: every include of the module's folders goes one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

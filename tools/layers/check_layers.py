#!/usr/bin/env python3
"""Checks that the module's folders include one way only, from the top down:

    host frame, host module side -> server/, client/ -> host engine control -> link/ -> config/
    -> host interface -> platform/, with resources/ (resource numbers, dialog layout) below all
    of them.

host/ holds two ends of that line: its low part (the host interface: the records and slots of
the simulator, the module's names, the calls into the host) is what link/ and config/ build on;
its top part (the frame the host loads, the module's ModuleSide record for the programs that
hold both modules, and the start and stop both engines share) is built on them. Every
#include "folder/file" of a C or C++ file under these folders must name a part that its own
part may use. Prints each file and include line that does not, and exits 1.

  check_layers.py [SOURCE_DIR]     (default: the repository this file is in)
"""
import os
import re
import sys

# host/'s low part; the rest of host/ is named by the prefixes below.
HOST_INTERFACE = {"host_interface.h", "module.h", "host_calls.h", "host_calls.cpp",
                  "link_look.h", "link_look.cpp"}
# The module's ModuleSide record (host/module_side.h) and the files that fill it.
HOST_MODULE_SIDE = {"module_side.h", "module_side_parts.h", "module_side_parts.cpp",
                    "module_side_server.cpp", "module_side_client.cpp"}
HOST_TOP = (("engine_control", "host engine control"), ("frame", "host frame"))

# Each part, and the parts its files may include besides its own and resources/.
MAY_INCLUDE = {
    "resources": set(),
    "platform": set(),
    "host interface": {"platform"},
    "config": {"host interface", "platform"},
    "link": {"config", "host interface", "platform"},
    "host engine control": {"link", "config", "host interface", "platform"},
    "server": {"host engine control", "link", "config", "host interface", "platform"},
    "client": {"host engine control", "link", "config", "host interface", "platform"},
    "host frame": {"server", "client", "host engine control", "link", "config",
                   "host interface", "platform"},
    "host module side": {"server", "client", "host engine control", "link", "config",
                         "host interface", "platform"},
}
for below in MAY_INCLUDE.values():
    below.add("resources")
FOLDERS = ("platform", "host", "link", "config", "server", "client", "resources")
SOURCE_ENDINGS = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def part_of(path):
    """The part a repository path (folder/.../file) belongs to; None outside the module's
    folders; "" for a file of host/ that is in no part."""
    folder, _, rest = path.partition("/")
    if folder not in FOLDERS or not rest:
        return None
    if folder != "host":
        return folder
    name = os.path.basename(rest)
    if name in HOST_INTERFACE:
        return "host interface"
    if name in HOST_MODULE_SIDE:
        return "host module side"
    for prefix, part in HOST_TOP:
        if name.startswith(prefix):
            return part
    return ""


def check_file(source, path):
    """The faults of one file: (path, line number, text, why)."""
    own = part_of(path)
    if own == "":
        return [(path, 0, "", "a file of host/ in no part: name it in check_layers.py")]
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
            theirs = part_of(target)
            if theirs is None or theirs == own:
                continue
            if theirs == "":
                faults.append((path, number, line.strip(), target + " is in no part of host/"))
            elif theirs not in MAY_INCLUDE[own]:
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
        print("%s:%d: %s (%s)" % (path, number, text, why) if number else "%s: %s" % (path, why))
    if faults:
        print("check_layers: %d include(s) against the one-way order" % len(faults))
        return 1
    print("check_layers: every include of the module's folders goes one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

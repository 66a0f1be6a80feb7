#!/usr/bin/env python3
"""Checks that shipped Windows binaries load on every Windows the simulator runs on.

Windows refuses to load a DLL one of whose imports it cannot find, so the judge is the import
table: each binary may import only what resources/allowed_imports.txt lists, DLL by DLL and name
by name, and every entry of that list must exist on Windows 98 SE and Windows 2000. The PE
header must ask for no more than Windows 4.0 (OS and subsystem version).

    check_imports.py --objdump OBJDUMP --allowed LIST [--report-stubs] BINARY...

Prints one line per fault, naming the binary and the import, and exits 1 if there is any.
With --report-stubs it also names each import that the list marks "stub" (the 95 family exports
it, but the call only fails), for the setup program, whose guide says what each one means.
"""
import argparse
import re
import subprocess
import sys

# The oldest version of each family that may be required: 98 SE, and 2000.
ALLOWED_95_FAMILY = {"95", "98", "98SE", "stub"}
ALLOWED_NT_FAMILY = {"NT3.1", "NT3.5", "NT3.51", "NT4", "2000"}
REQUIRED_VERSION = (4, 0)


def read_allowed(path):
    """{dll in lower case: {function: (95-family, NT-family)}} and the list's own faults."""
    allowed, faults = {}, []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            parts = text.split()
            if len(parts) != 4:
                faults.append("%s:%d: want 'dll function 95-family NT-family': %r"
                              % (path, number, text))
                continue
            dll, name, win95, winnt = parts
            if win95 not in ALLOWED_95_FAMILY:
                faults.append("%s:%d: %s!%s needs %s, newer than Windows 98 SE"
                              % (path, number, dll, name, win95))
            if winnt not in ALLOWED_NT_FAMILY:
                faults.append("%s:%d: %s!%s needs %s, newer than Windows 2000"
                              % (path, number, dll, name, winnt))
            allowed.setdefault(dll.lower(), {})[name] = (win95, winnt)
    return allowed, faults


def parse_objdump(text):
    """The import table and header versions from `objdump -p`: ({dll: [names]}, {field: n})."""
    imports, versions, dll = {}, {}, None
    for line in text.splitlines():
        m = re.match(r"^\s*(Major|Minor)(OSystem|Subsystem)Version\s+(\d+)", line)
        if m:
            versions[m.group(1) + m.group(2)] = int(m.group(3))
            continue
        m = re.match(r"^\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1)
            imports.setdefault(dll, [])
            continue
        if dll is None:
            continue
        if not line.strip():
            continue
        # "\tvma\t hint  Name" for a name; "\tvma\t <none> ordinal" style lines for an ordinal.
        m = re.match(r"^\t[0-9a-f]+\t\s*(\d+)\s+(\S+)\s*$", line)
        if m:
            imports[dll].append(m.group(2))
            continue
        m = re.match(r"^\t[0-9a-f]+\t\s*<none>\s+(\S+)", line) or \
            re.match(r"^\t[0-9a-f]+\t\s*(\d+)\s*$", line)
        if m:
            imports[dll].append("#ordinal " + m.group(1))
            continue
        if not line.startswith("\t"):
            dll = None  # the next table, or the end of the import tables
    return imports, versions


def check_binary(name, imports, versions, allowed):
    faults = []
    if not imports:
        faults.append("%s: no import table found" % name)
    for dll, functions in sorted(imports.items()):
        table = allowed.get(dll.lower())
        for function in functions:
            if table is None:
                faults.append("%s imports %s!%s, and %s is not in the allowed list"
                              % (name, dll, function, dll))
            elif function not in table:
                faults.append("%s imports %s!%s, which is not in the allowed list"
                              % (name, dll, function))
    for family in ("OSystem", "Subsystem"):
        got = (versions.get("Major" + family), versions.get("Minor" + family))
        if got != REQUIRED_VERSION:
            faults.append("%s: %s version %s.%s, want %d.%d"
                          % (name, "OS" if family == "OSystem" else "subsystem", got[0],
                             got[1], REQUIRED_VERSION[0], REQUIRED_VERSION[1]))
    return faults


def stub_imports(name, imports, allowed):
    """A line for each import that the 95 family has only as a stub that fails."""
    notes = []
    for dll, functions in sorted(imports.items()):
        table = allowed.get(dll.lower(), {})
        for function in functions:
            if table.get(function, ("", ""))[0] == "stub":
                notes.append("%s imports %s!%s: the 95 family has it only as a stub that fails"
                             % (name, dll, function))
    return notes


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--allowed", required=True)
    parser.add_argument("--report-stubs", action="store_true")
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args(argv)
    allowed, faults = read_allowed(args.allowed)
    for binary in args.binaries:
        listing = subprocess.run([args.objdump, "-p", binary], capture_output=True, text=True)
        if listing.returncode != 0:
            faults.append("%s: %s failed: %s" % (binary, args.objdump, listing.stderr.strip()))
            continue
        imports, versions = parse_objdump(listing.stdout)
        faults += check_binary(binary, imports, versions, allowed)
        if args.report_stubs:
            for note in stub_imports(binary, imports, allowed):
                print("NEEDS MORE: " + note)
        count = sum(len(v) for v in imports.values())
        print("%s: %d imports from %d DLLs" % (binary, count, len(imports)))
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

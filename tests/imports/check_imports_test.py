#!/usr/bin/env python3
"""The import check itself, on listings in the form objdump prints: a new import, an import of
a DLL not listed, a list entry that needs a newer Windows, and a header asking for Windows 5."""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_imports  # noqa: E402

LISTING = """
MajorOSystemVersion	%d
MinorOSystemVersion	0
MajorSubsystemVersion	4
MinorSubsystemVersion	0

The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
 00014000	000140a0 00000000 00000000 000148b0 00014210

	DLL Name: KERNEL32.dll
	vma:  Hint/Ord Member-Name Bound-To
	14380	  123  GetTickCount
	14398	  456  %s

 00014014	000140b0 00000000 00000000 000148c4 00014220

	DLL Name: %s
	vma:  Hint/Ord Member-Name Bound-To
	143b0	   57  ioctlsocket

 00000000	00000000 00000000 00000000 00000000 00000000

There is an export table in .edata at 0x1000
"""

ALLOWED = """# dll function 95 NT
KERNEL32.dll  GetTickCount   95  NT3.1
KERNEL32.dll  Sleep          95  NT3.1
WSOCK32.DLL   ioctlsocket    95  NT3.5
"""


def listing(os_major=4, second="Sleep", dll="WSOCK32.DLL"):
    return LISTING % (os_major, second, dll)


def faults_of(text, allowed=ALLOWED):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(allowed)
    try:
        table, list_faults = check_imports.read_allowed(f.name)
    finally:
        os.unlink(f.name)
    imports, versions = check_imports.parse_objdump(text)
    return list_faults + check_imports.check_binary("x.gau", imports, versions, table), imports


class ImportCheck(unittest.TestCase):
    def test_a_listed_table_passes_and_every_import_is_read(self):
        faults, imports = faults_of(listing())
        self.assertEqual(faults, [])
        self.assertEqual(imports, {"KERNEL32.dll": ["GetTickCount", "Sleep"],
                                   "WSOCK32.DLL": ["ioctlsocket"]})

    def test_each_fault_names_itself(self):
        cases = [
            ("an import beyond the list", listing(second="GetTickCount64"), ALLOWED,
             "x.gau imports KERNEL32.dll!GetTickCount64, which is not in the allowed list"),
            ("a DLL beyond the list", listing(dll="WS2_32.dll"), ALLOWED,
             "x.gau imports WS2_32.dll!ioctlsocket, and WS2_32.dll is not in the allowed list"),
            ("a header for Windows 5", listing(os_major=5), ALLOWED,
             "x.gau: OS version 5.0, want 4.0"),
            ("a list entry for XP", listing(), ALLOWED + "KERNEL32.dll GetTickCount64 95 XP\n",
             "GetTickCount64 needs XP, newer than Windows 2000"),
            ("a list entry for Me", listing(), ALLOWED + "KERNEL32.dll Foo Me NT4\n",
             "Foo needs Me, newer than Windows 98 SE"),
        ]
        for what, text, allowed, expected in cases:
            with self.subTest(what):
                faults, _ = faults_of(text, allowed)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])

    def test_the_committed_list_needs_nothing_newer_than_98se_and_2000(self):
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.join(here, "..", "..", "resources", "allowed_imports.txt")
        table, faults = check_imports.read_allowed(path)
        self.assertEqual(faults, [])
        self.assertIn("wsock32.dll", table)

    def test_the_setup_list_needs_nothing_newer_than_98se_and_2000(self):
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.join(here, "..", "..", "resources", "setup_allowed_imports.txt")
        table, faults = check_imports.read_allowed(path)
        self.assertEqual(faults, [])
        self.assertEqual(table["advapi32.dll"]["AdjustTokenPrivileges"], ("stub", "NT3.1"))

    def test_stub_imports_are_named(self):
        allowed = ALLOWED.replace("Sleep          95", "Sleep          stub")
        faults, imports = faults_of(listing(), allowed)
        self.assertEqual(faults, [])
        table, _ = faults_of_table(allowed)
        self.assertEqual(check_imports.stub_imports("x.exe", imports, table),
                         ["x.exe imports KERNEL32.dll!Sleep: the 95 family has it only as a stub "
                          "that fails"])
        table, _ = faults_of_table(ALLOWED)
        self.assertEqual(check_imports.stub_imports("x.exe", imports, table), [])


def faults_of_table(allowed):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(allowed)
    try:
        return check_imports.read_allowed(f.name)
    finally:
        os.unlink(f.name)


if __name__ == "__main__":
    unittest.main()

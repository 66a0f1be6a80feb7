#!/usr/bin/env python3
"""The version-record check itself, on records built here block by block: a good record, and
one fault each (the NT-only FILEOS, a DLL's type on an .exe, a wrong version, no record)."""
import os
import struct
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_version_records as check  # noqa: E402


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def block(key, value=b"", children=(), text=False):
    """One block as windres writes it: length, value length, type, key, value, children."""
    key_bytes = pad(struct.pack("<HHH", 0, 0, 0) + (key + "\0").encode("utf-16-le"))
    body = key_bytes + pad(value) + b"".join(pad(c) for c in children)
    value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def record(os_=0x4, file_type=2, version=(0x00010000, 0), strings=None):
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, version[0], version[1], version[0],
                        version[1], 0x3F, 0, os_, file_type, 0, 0, 0)
    strings = strings or {"FileVersion": "1.0", "ProductVersion": "1.0",
                          "ProductName": "Tandemix 2004", "OriginalFilename": "x.gau"}
    entries = [block(k, (v + "\0").encode("utf-16-le"), text=True) for k, v in strings.items()]
    table = block("040904E4", children=entries, text=True)
    info = block("StringFileInfo", children=[table], text=True)
    return block("VS_VERSION_INFO", fixed, [info])


class VersionRecords(unittest.TestCase):
    def test_a_good_record_passes(self):
        self.assertEqual(check.check_record("x.gau", record()), [])

    def test_each_fault_is_named(self):
        cases = [
            ("x.gau", record(os_=0x40004), "FILEOS is 0x00040004, not VOS__WINDOWS32"),
            ("x.exe", record(strings={"FileVersion": "1.0", "ProductVersion": "1.0",
                                      "ProductName": "Tandemix 2004",
                                      "OriginalFilename": "x.exe"}), "FILETYPE is 2, not 1"),
            ("x.gau", record(version=(0x00010000, 1)), "file or product version is not 1.0"),
            ("x.gau", record(strings={"FileVersion": "1.1", "ProductVersion": "1.0",
                                      "ProductName": "Tandemix 2004",
                                      "OriginalFilename": "x.gau"}), "FileVersion is '1.1'"),
            ("y.gau", record(), "OriginalFilename is 'x.gau', not 'y.gau'"),
            ("x.gau", None, "no version record"),
        ]
        for name, data, fault in cases:
            with self.subTest(fault):
                faults = check.check_record(name, data)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])


if __name__ == "__main__":
    unittest.main()

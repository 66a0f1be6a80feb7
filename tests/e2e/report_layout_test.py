#!/usr/bin/env python3
"""The Report's layout, held in three places written independently of each other: the C table
of the modules' code (link/report.h, printed by TANDEMIX_REPORT_LAYOUT), the tests' own Python
decoder (tandemix_nodes.REPORT) and the Wireshark dissector (tools/wireshark/tandemix.lua, read
by tshark from captures made here byte by byte). Each field must lie at the same first byte with
the same length in all three, and the bytes no field covers must be the same.

Nothing is sent anywhere: the captures are files. Exits 77 (skipped) without tshark or without
the printing program.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import captures  # noqa: E402
import tandemix_nodes as tn  # noqa: E402

LAYOUT = os.environ.get("TANDEMIX_REPORT_LAYOUT", "")
SCRIPT = os.path.join(tn.SOURCE, "tools", "wireshark", "tandemix.lua")
TSHARK = shutil.which("tshark")
REPORT_SIZE = 64
REPORT_PORT = 16416  # SocketID 8000's, the dissector's default
REPORT_SOCKET = 0x4020

# Each row of the C table, and the field that stands for it in the Python decoder and in the
# dissector. Over IPX the dissector shows the master as the node's six bytes.
ROWS = [
    ("Type", "type", "tandemix.type"),
    ("Version", "version", "tandemix.report.version"),
    ("SocketId", "socket_id", "tandemix.report.socket_id"),
    ("State", "state", "tandemix.report.state"),
    ("Transport", "transport", "tandemix.report.transport"),
    ("Flags", "flags", "tandemix.report.flags"),
    ("Master", "master", "tandemix.report.master_node"),
    ("Received", "received", "tandemix.report.received"),
    ("Applied", "applied", "tandemix.report.applied"),
    ("Refused", "refused", "tandemix.report.refused"),
    ("SincePosition", "since_position", "tandemix.report.since_position"),
    ("ClockError", "clock_error", "tandemix.report.clock_error"),
    ("Uptime", "uptime", "tandemix.report.uptime"),
    ("Interval", "interval", "tandemix.report.interval"),
    ("Release", "release", "tandemix.report.release"),
    ("Period", "period", "tandemix.report.period"),
    ("Name", "name", "tandemix.report.name"),
]
PYTHON_GAPS = {"zero7", "zero14"}
DISSECTOR_GAPS = {"tandemix.zero", "tandemix.unused"}
DISSECTOR_LABELS = {"tandemix.type_name"}  # the type's byte again, by its name


def c_table():
    """{row name: (first byte, length)} as the modules' code has it, in its order."""
    out = subprocess.run([LAYOUT], stdout=subprocess.PIPE, text=True, check=True,
                         timeout=30).stdout
    rows = {}
    for line in out.splitlines():
        name, at, width = line.split()
        rows[name] = (int(at), int(width))
    return rows


def covered(places):
    """The bytes that the (first byte, length) pairs cover, each once."""
    seen = []
    for at, width in places:
        seen += range(at, at + width)
    return seen


def python_places():
    """{field: (first byte, length)} of the Python decoder, from its struct format, and the
    length of the whole."""
    order, codes = tn.REPORT.format[0], re.findall(r"(\d*)([a-zA-Z?])", tn.REPORT.format[1:])
    places, at = [], 0
    for count, code in codes:
        items = [(count or "1") + code] if code in "sp" else [code] * int(count or 1)
        for item in items:
            width = struct.calcsize(order + item)
            places.append((at, width))
            at += width
    if len(places) != len(tn.REPORT_FIELDS):
        raise AssertionError("%d fields in the format, %d names" % (len(places),
                                                                    len(tn.REPORT_FIELDS)))
    return dict(zip(tn.REPORT_FIELDS, places)), at


def dissected_places(capture):
    """For each frame the dissector took as a Report: {field: [(first byte, length), ...]} of
    the fields right under the protocol's tree, counted from the Report's first byte."""
    r = subprocess.run([TSHARK, "-r", capture, "-X", "lua_script:" + SCRIPT, "-T", "pdml"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("tshark failed: " + r.stderr)
    frames = []
    for proto in ElementTree.fromstring(r.stdout).iter("proto"):
        if proto.get("name") != "tandemix":
            continue
        base = int(proto.get("pos"))
        fields = {}
        for field in proto.findall("field"):
            fields.setdefault(field.get("name"), []).append(
                (int(field.get("pos")) - base, int(field.get("size"))))
        frames.append(fields)
    return frames


def report(transport):
    """A Report of the layout version the dissector reads, over `transport` (0 IPX, 1 UDP)."""
    data = bytearray(REPORT_SIZE)
    data[0], data[1], data[5] = 0x71, 1, transport
    data[48:51] = b"PC1"
    return bytes(data)


class ReportLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = c_table()
        cls.work = tempfile.mkdtemp(prefix="tandemix-layout-")

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    def gaps(self):
        """The bytes of the Report that no row of the C table covers."""
        rows = covered(self.table.values())
        return sorted(set(range(REPORT_SIZE)) - set(rows))

    def test_the_c_table_has_each_field_once_and_only_these(self):
        self.assertEqual(list(self.table), [row for row, _, _ in ROWS],
                         "a new row needs its place in both decoders and in ROWS")
        rows = covered(self.table.values())
        self.assertEqual(len(rows), len(set(rows)), "no two rows share a byte")
        self.assertTrue(all(0 <= b < REPORT_SIZE for b in rows))

    def test_the_python_decoder_places_each_field_as_the_c_table(self):
        places, size = python_places()
        self.assertEqual(size, REPORT_SIZE)
        for row, field, _ in ROWS:
            with self.subTest(row=row):
                self.assertEqual(places.get(field), self.table[row], field)
        known = {field for _, field, _ in ROWS} | PYTHON_GAPS
        self.assertEqual(set(places) - known, set(), "a field the C table does not have")
        self.assertEqual(sorted(covered(places[g] for g in PYTHON_GAPS)), self.gaps())

    def dissect(self, name, frame):
        path = os.path.join(self.work, name)
        captures.write_capture(path, [frame])
        frames = dissected_places(path)
        self.assertEqual(len(frames), 1, "the dissector takes the frame")
        fields = frames[0]
        known = {field for _, _, field in ROWS} | DISSECTOR_GAPS | DISSECTOR_LABELS | {
            "tandemix.report.master"}
        self.assertEqual(set(fields) - known, set(), "a field the C table does not have")
        for field, places in fields.items():
            self.assertTrue(all(0 <= at and at + width <= REPORT_SIZE for at, width in places),
                            field)
        return fields

    def test_the_dissector_places_each_field_as_the_c_table(self):
        fields = self.dissect("ipx.pcap", captures.ipx_frame(REPORT_SOCKET, report(0)))
        for row, _, field in ROWS:
            with self.subTest(row=row):
                self.assertEqual(fields.get(field), [self.table[row]], field)
        gaps = covered(p for g in DISSECTOR_GAPS for p in fields.get(g, []))
        self.assertEqual(sorted(gaps), self.gaps())

    # Over UDP the dissector shows the master as an IPv4 address, the first four bytes of its
    # row, and the row's other two bytes as bytes without meaning, as it does the gaps.
    def test_over_udp_the_master_is_its_rows_first_four_bytes(self):
        fields = self.dissect("udp.pcap", captures.udp_frame(REPORT_PORT, report(1)))
        at, width = self.table["Master"]
        self.assertEqual(fields.get("tandemix.report.master"), [(at, 4)])
        self.assertNotIn("tandemix.report.master_node", fields)
        gaps = covered(p for g in DISSECTOR_GAPS for p in fields.get(g, []))
        self.assertEqual(sorted(gaps), sorted(set(self.gaps()) | set(range(at + 4, at + width))))
        for row, _, field in ROWS:
            if row != "Master":
                with self.subTest(row=row):
                    self.assertEqual(fields.get(field), [self.table[row]], field)


def main():
    if not TSHARK:
        print("SKIP: tshark is missing (scripts/bootstrap installs it)")
        return 77
    if not (LAYOUT and os.path.exists(LAYOUT)):
        print("SKIP: TANDEMIX_REPORT_LAYOUT must name the built program")
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ReportLayout)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

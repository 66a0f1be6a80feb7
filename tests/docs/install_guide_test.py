#!/usr/bin/env python3
"""The install guide: its plain-text form (INSTALL.txt of the release archive) keeps every
heading, table row and command of docs/install.md without Markdown marks; every document gives
the panel.cfg line in the one form; the example settings files name no BroadcastAddress."""
import glob
import os
import re
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUIDE = os.path.join(SOURCE, "docs", "install.md")
CONVERTER = os.path.join(SOURCE, "scripts", "install-text")
PANEL_LINE = re.compile(r"gauge(\d+)=(tandemix_(?:server|client)![^,\n]*)((?:,\s*\d+)*)")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class PlainText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.md = read(GUIDE).splitlines()
        cls.text = subprocess.run([CONVERTER, GUIDE], check=True, stdout=subprocess.PIPE,
                                  text=True).stdout
        cls.lines = cls.text.splitlines()

    def test_no_markdown_marks_are_left(self):
        prose = [l for l in self.lines if not l.startswith("    ")]
        for mark in ("](", "`", "**"):
            self.assertEqual([l for l in prose if mark in l], [], mark)
        self.assertEqual([l for l in prose if l.startswith("|")], [], "a table row left")

    def test_every_heading_is_kept_and_underlined(self):
        headings = [re.sub(r"^#+ ", "", l).replace("`", "") for l in self.md
                    if re.match(r"^#{1,3} ", l)]
        self.assertGreater(len(headings), 8)
        for h in headings:
            i = self.lines.index(h)
            self.assertRegex(self.lines[i + 1], r"^[=~-]{%d}$" % len(h), h)

    def test_commands_and_file_lines_stay_exactly_as_typed(self):
        code = [l for l in self.md if l.startswith("    ") and l.strip()]
        self.assertIn("        gauge27=tandemix_client!Tandemix 2004 Client, 10, 10, 22, 38", code)
        for l in code:
            self.assertIn(l, self.lines)

    def test_each_table_row_becomes_one_aligned_line(self):
        rows = [l for l in self.md if l.startswith("|") and not re.match(r"^\|[\s|:-]+\|$", l)]
        for row in rows:
            cells = [re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", c.strip()).replace("`", "")
                     for c in row.strip("|").split("|")]
            found = [l for l in self.lines if all(c in l for c in cells) and l.startswith("  ")]
            self.assertTrue(found, row)
        # One table's columns start at the same place on every line.
        header = [i for i, l in enumerate(self.lines)
                  if re.match(r"^  key +master default +client default +meaning$", l)]
        self.assertEqual(len(header), 1)
        table = self.lines[header[0]:][:11]
        self.assertEqual({l.index(l.split()[1], len(l.split()[0]) + 2) for l in table[2:]}, {20})

    def test_the_converter_leaves_a_link_to_another_document_findable(self):
        self.assertIn("the transports (docs/transports.md in the source tree)", self.text)
        self.assertNotIn("(#", self.text)

    def test_a_picture_says_where_it_is(self):
        self.assertIn("(picture: docs/setup_role.png in the source tree)", self.text)
        for name in re.findall(r"!\[[^\]]*\]\(([^)]+)\)", "\n".join(self.md)):
            self.assertTrue(os.path.exists(os.path.join(SOURCE, "docs", name)), name)


class OneRule(unittest.TestCase):
    def documents(self):
        paths = [os.path.join(SOURCE, "README.md"), GUIDE]
        paths += glob.glob(os.path.join(SOURCE, "docs", "*.md"))
        paths += glob.glob(os.path.join(SOURCE, "examples", "*", "*"))
        return sorted(set(paths))

    def test_every_panel_line_has_the_same_coordinates_and_size(self):
        seen = []
        for path in self.documents():
            for number, gauge, numbers in PANEL_LINE.findall(read(path)):
                seen.append((os.path.relpath(path, SOURCE), number, gauge, numbers))
        self.assertTrue(seen)
        for where, number, gauge, numbers in seen:
            self.assertEqual(numbers, ", 10, 10, 22, 38", where)
            self.assertIn(gauge, ("tandemix_server!Tandemix 2004 Server",
                                  "tandemix_client!Tandemix 2004 Client"), where)
        self.assertEqual({s[1] for s in seen}, {"27"}, "one example number everywhere")

    def test_the_guide_gives_the_numbering_rule(self):
        self.assertIn("highest `gaugeNN=` number of that section and add one line numbered one\n"
                      "   higher", read(GUIDE))

    def test_the_example_files_name_no_broadcast_address_and_no_transport(self):
        for side in ("master", "client"):
            text = read(os.path.join(SOURCE, "examples", side, "tandemix.ini"))
            keys = [l for l in text.splitlines() if not l.startswith(";")]
            self.assertFalse([l for l in keys if l.startswith("BroadcastAddress")], side)
            # No edit needed: no transport is named, and a comment shows the mixed cockpit's.
            self.assertFalse([l for l in keys if l.startswith("UdpTransport")], side)
            self.assertIn("; UdpTransport=1", text.splitlines(), side)
            # A comment shows the form, for the one case that needs it.
            self.assertRegex(text, r"; .*BroadcastAddress=192\.168\.1\.255", side)


if __name__ == "__main__":
    unittest.main(verbosity=2)

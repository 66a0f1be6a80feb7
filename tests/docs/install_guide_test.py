#!/usr/bin/env python3
"""The install guide: its plain-text form (INSTALL.txt of the release archive) keeps every
heading, table row and command of docs/install.md without Markdown marks; every document gives
the panel.cfg line in the one form; the example settings files name no BroadcastAddress. The
pages the guide points to go into the archive as text beside it; the guide names the release,
has the update steps and the cockpit's pitfalls, and says one thing where documents disagreed."""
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
        self.assertIn("the transports (TRANSPORTS.txt)", self.text)
        self.assertNotIn("(#", self.text)
        # A page the archive does not carry is named by its place in the source tree.
        engines = subprocess.run([CONVERTER, os.path.join(SOURCE, "docs", "transports.md")],
                                 check=True, stdout=subprocess.PIPE, text=True).stdout
        self.assertIn("(INSTALL.txt)", engines)

    def test_a_picture_says_where_it_is(self):
        self.assertIn("[picture: The role page, pictures\\setup_role.png]", self.text)
        for name in re.findall(r"!\[[^\]]*\]\(([^)]+)\)", "\n".join(self.md)):
            self.assertTrue(os.path.exists(os.path.join(SOURCE, "docs", name)), name)


def shipped_pages():
    out = subprocess.run([CONVERTER, "--pages"], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    return dict(line.split() for line in out.splitlines())


def flat(text):
    """The text with every run of blanks and line ends made one space, as a reader sees it."""
    return re.sub(r"\s+", " ", text)


def section(text, heading):
    start = text.index("\n" + heading + "\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


class ShippedPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.guide = read(GUIDE)
        cls.pages = shipped_pages()

    def test_every_page_the_guide_points_to_is_shipped_and_listed(self):
        targets = {t.split("#")[0] for t in re.findall(r"(?<!!)\[[^\]]*\]\(([^)#][^)]*)\)", self.guide)}
        self.assertEqual(targets, {"settings.md", "transports.md", "dialogs.md", "monitor.md",
                                   "security.md"})
        for page in sorted(targets):
            self.assertIn(page, self.pages, page)
        contents = section(self.guide, "## What is in the release archive")
        for page, text in self.pages.items():
            self.assertIn("| `%s` |" % text, contents, text)

    def test_each_shipped_page_converts_without_marks_and_names_the_text_pages(self):
        for page, text_name in self.pages.items():
            md = read(os.path.join(SOURCE, "docs", page))
            text = subprocess.run([CONVERTER, os.path.join(SOURCE, "docs", page)], check=True,
                                  stdout=subprocess.PIPE, text=True).stdout
            prose = [l for l in text.splitlines() if not l.startswith("    ")]
            for mark in ("](", "`", "**"):
                self.assertEqual([l for l in prose if mark in l], [], (page, mark))
            for target in re.findall(r"\]\(([a-z]+\.md)[#)]", md):
                if target in self.pages:
                    self.assertIn("(%s)" % self.pages[target], text, (page, target))
            for picture in re.findall(r"pictures\\([\w.]+\.png)", text):
                self.assertTrue(os.path.exists(os.path.join(SOURCE, "docs", picture)), picture)

    def test_the_guide_names_the_release_the_archive_is_made_as(self):
        dist = read(os.path.join(SOURCE, "scripts", "dist"))
        name = re.search(r"^name=(\S+)$", dist, re.M).group(1)
        self.assertRegex(name, r"^tandemix-2004-\d+\.\d+$")
        version = name.rsplit("-", 1)[1]
        self.assertIn("the release **Tandemix 2004 %s**, the archive `%s.zip`" % (version, name),
                      flat(self.guide))

    def test_the_update_steps_close_replace_and_keep(self):
        updating = flat(section(self.guide, "## Updating to a new release"))
        steps = re.split(r" \d\. ", updating)[1:]
        self.assertGreaterEqual(len(steps), 3, updating)
        self.assertIn("Close the simulator on every PC", steps[0])
        self.assertIn("Replace the gauges", steps[1])
        self.assertIn("Keep every `tandemix.ini`", steps[2])
        self.assertIn("firewall rules", updating)
        self.assertLess(self.guide.index("## Updating to a new release"),
                        self.guide.index("## Removing it"))
        self.assertIn("[Updating to a new release](#updating-to-a-new-release)", self.guide)


class CockpitPitfalls(unittest.TestCase):
    """What a new cockpit runs into, each said where the reader needs it."""

    @classmethod
    def setUpClass(cls):
        cls.guide = read(GUIDE)
        cls.text = flat(cls.guide)

    def test_every_aircraft_needs_the_line_and_an_alias_panel_is_the_one_it_names(self):
        panel = flat(section(self.guide, "## 2. Put the switch on a panel"))
        self.assertIn("Every aircraft a PC flies needs the line", panel)
        self.assertIn("`alias=` line", panel)
        self.assertIn("the line goes into that panel's `panel.cfg`", panel)

    def test_the_ipx_of_windows_xp_by_its_name_and_a_mixed_cockpit_needs_no_edit(self):
        transport = flat(section(self.guide, "## 4. The transport: IPX or UDP"))
        self.assertIn('"NWLink IPX/SPX/NetBIOS Compatible Transport Protocol"', transport)
        self.assertIn("A mixed cockpit needs no editing either", transport)
        self.assertNotIn("sets `UdpTransport=1` on every PC", self.text)

    def test_smartscreen_stops_the_unsigned_monitor_and_how_to_pass(self):
        for words in ("not signed", "SmartScreen", '"More info"', '"Run anyway"', '"Unblock"'):
            self.assertIn(words, self.text)

    def test_the_system_time_box_sets_date_and_time_on_every_pass_while_ticked(self):
        use = flat(section(self.guide, "## 6. Use it"))
        self.assertIn("Windows date as well as its time", use)
        self.assertIn("on every pass while it is ticked", use)
        self.assertIn("tick it, OK, then untick it, OK", use)

    def test_a_98_or_me_client_is_told_to_take_a_larger_receive_buffer(self):
        old = flat(section(self.guide, "## Old and single-core PCs"))
        self.assertIn("Windows 98 SE or Me client", old)
        self.assertIn("`MaxQueuedPackets=1000`", old)
        row = [l for l in self.guide.splitlines() if l.startswith("| `MaxQueuedPackets`")]
        self.assertEqual(len(row), 1)
        self.assertIn("1000", row[0])


def table_row(text, key):
    rows = [l for l in text.splitlines() if l.startswith("| `%s` |" % key)]
    if len(rows) != 1:
        raise AssertionError("%d rows of %s" % (len(rows), key))
    return [c.strip() for c in rows[0].strip().strip("|").split("|")]


class OneMeaning(unittest.TestCase):
    """Where two documents, or two sentences of one, said different things."""

    def test_the_clients_broadcast_address_is_star_by_default_and_names_its_reports(self):
        for path, client_column in ((GUIDE, 2), (os.path.join(SOURCE, "docs", "settings.md"), 2),
                                    (os.path.join(SOURCE, "README.md"), 2)):
            row = table_row(read(path), "BroadcastAddress")
            self.assertEqual(row[client_column], "`*`", path)
            self.assertIn("Reports", row[3], path)
            self.assertIn("no Reports", row[3].replace("none", "no Reports"), path)

    def test_udp_transport_minus_one_is_no_key_and_not_udp(self):
        settings = read(os.path.join(SOURCE, "docs", "settings.md"))
        self.assertIn("`UdpTransport=-1` reads as no key", settings)
        row = table_row(settings, "UdpTransport")
        self.assertNotIn("any value but 0)", row[3])
        self.assertIn("any value but 0 and -1", row[3])

    def test_the_stutters_lift_is_given_in_one_measure(self):
        for path in glob.glob(os.path.join(SOURCE, "docs", "*.md")) + [
                os.path.join(SOURCE, "README.md")]:
            self.assertNotIn("1/16 unit", read(path), path)
            self.assertNotIn("1/16 of a unit", read(path), path)
        for path in (GUIDE, os.path.join(SOURCE, "README.md")):
            self.assertIn("2^28 of its units", table_row(read(path), "Stutters")[3], path)

    def test_a_change_of_folder_also_changes_the_drive(self):
        commands = [l.strip() for l in read(GUIDE).splitlines() if l.startswith("    ")]
        cds = [c for c in commands if re.match(r"^cd\b", c, re.I)]
        self.assertTrue(cds)
        for c in cds:
            self.assertRegex(c, r"^cd /d ", c)

    def test_every_example_runs_the_monitor_from_the_one_folder_the_guide_names(self):
        guide = read(GUIDE)
        self.assertIn("this guide takes `C:\\Tandemix` in its examples", flat(guide))
        runs = [l.strip() for l in guide.splitlines()
                if l.startswith("    ") and "tandemix-monitor" in l]
        self.assertGreaterEqual(len(runs), 5)
        for run in runs:
            self.assertTrue(run.startswith("C:\\Tandemix\\tandemix-monitor.exe "), run)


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

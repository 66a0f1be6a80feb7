#!/usr/bin/env python3
"""The release archive stands on its own: scripts/dist, run on the Windows build into a folder
of the test's own, makes a zip that holds the gauges, the monitor, INSTALL.txt and beside it
every page the guide points to as text, the pictures those pages name, the example settings and
the licence; every file the guide's table lists is in it, every .txt or picture a text names is
in it, every text has Windows line ends, and the same inputs give the same bytes.

  release_archive_test.py BUILD_DIR      (the windows preset's build folder)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DIST = os.path.join(SOURCE, "scripts", "dist")
CONVERTER = os.path.join(SOURCE, "scripts", "install-text")
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "windows")


def listing(command):
    return subprocess.run([CONVERTER, command], check=True, stdout=subprocess.PIPE,
                          text=True).stdout.split()


class ReleaseArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="tandemix-dist-")
        subprocess.run([DIST, BUILD, cls.out], check=True, stdout=subprocess.PIPE)
        names = [n for n in os.listdir(cls.out) if n.endswith(".zip")]
        if len(names) != 1:
            raise AssertionError("one archive expected: %s" % names)
        cls.zip_path = os.path.join(cls.out, names[0])
        cls.root = names[0][:-len(".zip")] + "/"
        with zipfile.ZipFile(cls.zip_path) as z:
            cls.files = {n[len(cls.root):]: z.read(n) for n in z.namelist()
                         if n.startswith(cls.root) and not n.endswith("/")}
            cls.outside = [n for n in z.namelist() if not n.startswith(cls.root)]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_everything_lies_in_one_folder_named_as_the_archive(self):
        self.assertEqual(self.outside, [])

    def test_the_programs_the_guide_and_each_page_it_points_to(self):
        pages = listing("--pages")[1::2]
        self.assertIn("INSTALL.txt", pages)
        self.assertEqual(len(pages), 6)
        expected = {"tandemix_server.gau", "tandemix_client.gau", "tandemix-monitor.exe",
                    "LICENSE.txt", "examples/master/tandemix.ini",
                    "examples/client/tandemix.ini"}
        expected |= set(pages)
        expected |= {"pictures/" + p for p in listing("--pictures")}
        self.assertEqual(set(self.files), expected)
        for binary in ("tandemix_server.gau", "tandemix_client.gau", "tandemix-monitor.exe"):
            with open(os.path.join(BUILD, binary), "rb") as f:
                self.assertEqual(self.files[binary], f.read(), binary)

    def test_every_file_the_guides_table_lists_is_there(self):
        guide = self.files["INSTALL.txt"].decode("utf-8")
        lines = guide[guide.index("What is in the release archive"):].split("\r\n")
        header = next(i for i, l in enumerate(lines) if re.match(r"^  file +what$", l))
        rows = lines[header + 2:]
        listed = [l.split()[0] for l in rows[:rows.index("")]]
        self.assertGreaterEqual(len(listed), 10, rows)
        for name in listed:
            self.assertIn(name.replace("\\", "/"), self.files, name)

    def test_every_page_or_picture_a_text_names_is_there(self):
        named = set()
        for name, data in self.files.items():
            if not name.endswith(".txt"):
                continue
            text = data.decode("utf-8")
            named |= set(re.findall(r"\(([A-Z]+\.txt)\)", text))
            named |= {"pictures/" + p for p in re.findall(r"pictures\\([\w.]+\.png)", text)}
            self.assertNotIn("](", text, name)
        self.assertTrue({"SETTINGS.txt", "TRANSPORTS.txt", "DIALOGS.txt", "MONITOR.txt",
                         "INSTALL.txt"} <= named, named)
        self.assertTrue([n for n in named if n.startswith("pictures/")])
        for name in named:
            self.assertIn(name, self.files, name)

    def test_every_text_has_windows_line_ends(self):
        for name, data in self.files.items():
            if name.endswith((".txt", ".ini")):
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""), name)
                self.assertTrue(data.endswith(b"\r\n"), name)

    def test_the_same_inputs_give_the_same_archive(self):
        again = tempfile.mkdtemp(prefix="tandemix-dist-again-")
        try:
            subprocess.run([DIST, BUILD, again], check=True, stdout=subprocess.PIPE)
            with open(self.zip_path, "rb") as a, \
                    open(os.path.join(again, os.path.basename(self.zip_path)), "rb") as b:
                self.assertEqual(a.read(), b.read())
        finally:
            shutil.rmtree(again, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)

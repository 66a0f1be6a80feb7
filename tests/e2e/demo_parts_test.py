#!/usr/bin/env python3
"""The demo's parts that need no Wine: the live view's event lines and the picture."""
import importlib.machinery
import importlib.util
import io
import os
import re
import shutil
import struct
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import demo_picture  # noqa: E402

_loader = importlib.machinery.SourceFileLoader("demo", os.path.join(SOURCE, "scripts", "demo"))
_spec = importlib.util.spec_from_loader("demo", _loader)
demo = importlib.util.module_from_spec(_spec)
_loader.exec_module(demo)

EVENTS = [(3.3, "SimClock sent"), (5.1, "SystemClock raised"), (5.7, "SystemClock lowered")]


def run_view(tty, step, seconds):
    """The header lines the view writes, stepping the clock by `step` seconds."""
    out = io.StringIO()
    view = demo.View(out=out, tty=tty)
    t = 0.0
    while t < seconds:
        happened = [e for e in EVENTS if e[0] <= t]
        view.show([view.header(happened, t)], 100.0 + t)
        t = round(t + step, 3)
    text = re.sub(r"\x1b\[[0-9]*[AK]", "", out.getvalue())
    return [l for l in text.split("\n") if "t=" in l]


class LiveView(unittest.TestCase):
    def test_each_event_is_on_one_block_only(self):
        lines = run_view(tty=False, step=0.25, seconds=9)
        self.assertEqual(len(lines), 9)  # a block a second
        for _, text in EVENTS:
            holding = [l for l in lines if text + " at" in l]
            self.assertEqual(len(holding), 1, (text, lines))
        # Each on the first block after it happened, with the time it happened.
        self.assertIn("SimClock sent at 3.3 s", lines[4])
        self.assertTrue(lines[4].startswith("t=  4.0 s"))
        self.assertIn("SystemClock raised at 5.1 s | SystemClock lowered at 5.7 s", lines[6])
        self.assertEqual(lines[7].strip(), "t=  7.0 s")

    def test_on_a_terminal_an_event_shows_for_the_second_after_it(self):
        lines = run_view(tty=True, step=0.25, seconds=9)
        holding = [l.split("   ")[0] for l in lines if "SimClock sent" in l]
        # 3.5, 3.75, 4.0, 4.25: the redraws within one second of 3.3.
        self.assertEqual(holding, ["t=  3.5 s", "t=  3.8 s", "t=  4.0 s", "t=  4.2 s"])


@unittest.skipUnless(shutil.which("gnuplot"), "gnuplot is missing")
class Picture(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tandemix-picture-test-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_writes_a_png_of_lags_and_tracks(self):
        samples = []
        for i in range(80):
            t = i * 0.25
            pcs = {"master": {"lat": 47.0 + i * 1e-4, "lon": 8.0 + i * 2e-4, "lag": None}}
            for k, name in enumerate(("client1", "client2")):
                # Nothing yet at the first poll: a client that has applied no sample.
                pcs[name] = {"lat": None, "lon": None, "lag": None} if i == 0 else {
                    "lat": 47.0 + i * 1e-4, "lon": 8.0 + i * 2e-4,
                    "lag": 2.0 + k + (90.0 if 40 <= i < 43 else 0)}
            samples.append((t, pcs))
        path = os.path.join(self.work, "sub", "demo.png")
        self.assertIsNone(demo_picture.write_picture(path, samples, EVENTS,
                                                     ["client1", "client2"]))
        with open(path, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (860, 800))

    def test_no_samples_no_picture(self):
        path = os.path.join(self.work, "empty.png")
        self.assertEqual(demo_picture.write_picture(path, [], EVENTS, ["client1"]), "no samples")
        self.assertFalse(os.path.exists(path))


if __name__ == "__main__":
    unittest.main(verbosity=2)

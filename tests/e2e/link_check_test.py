#!/usr/bin/env python3
"""The monitor's link check (`tandemix-monitor --check`): its verdict, the lines that explain
it, and its exit status, for each state of a LAN it names.

  link_check_test.py namespaces   a client PC (10.79.0.2/24) on a bridge with masters on its
                                  subnet, a sender off it (10.89.0.5/24) and a sender that stalls
  link_check_test.py wine         the Windows monitor under Wine on this machine's loopback

Exits 77 (skipped) when namespaces cannot be made, or when the Windows build or Wine is missing.
TANDEMIX_NODE and TANDEMIX_MONITOR name the native programs; TANDEMIX_WINDOWS_BUILD the Windows
build (default build/windows).
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tandemix_nodes as tn  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
WINDOWS_BUILD = os.environ.get("TANDEMIX_WINDOWS_BUILD", os.path.join(tn.SOURCE, "build",
                                                                       "windows"))
MONITOR_EXE = os.path.join(WINDOWS_BUILD, "tandemix-monitor.exe")
CHECK_SECONDS = 3
CLIENT_PC = "10.79.0.2"
MASTERS = {"pc1": "10.79.0.1", "pc3": "10.79.0.3"}
STALLER = "10.79.0.4"
OUTSIDER = "10.89.0.5"
NOTHING_CAUSES = ("the master's switch is off", "a firewall on this PC", "another SocketID",
                  "another network card")

# A sender of Position datagrams, 100 a second, with one pause: the stalling master.
STALLING_SENDER = """
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
port, pause_at, pause, total = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), \
    float(sys.argv[4])
start = time.monotonic()
paused = False
while time.monotonic() - start < total:
    if not paused and time.monotonic() - start >= pause_at:
        time.sleep(pause)
        paused = True
    s.sendto(bytes([10]) + bytes(39), ("255.255.255.255", port))
    time.sleep(0.01)
"""


def parse_check(out):
    """The verdict line and the lines after it."""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("verdict: "):
            return line, lines[i + 1:], lines[:i]
    raise AssertionError("no verdict line in:\n" + out)


class Checks:
    """What every case asserts, the same on each network."""

    def assert_nothing_arrives(self, code, out):
        verdict, body, _ = parse_check(out)
        self.assertEqual(code, 1, out)
        self.assertEqual(verdict, "verdict: PROBLEM: nothing arrives")
        self.assertIn("no datagram on UDP port %d" % tn.udp_port_of(self.socket_id), body[0])
        # The causes, the likeliest first, each on its own numbered line.
        for n, cause in enumerate(NOTHING_CAUSES, 1):
            self.assertTrue(body[n].startswith("  %d. " % n) and cause in body[n], (n, body))


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class LinkCheckInNamespaces(Checks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tandemix-check-")
        cls.socket_id = random.randint(20000, 60000)
        cls.lab = tn.NetLab().open()
        try:
            cls.lab.add_pc("pc2", CLIENT_PC + "/24")
            for name, address in MASTERS.items():
                cls.lab.add_pc(name, address + "/24")
            cls.lab.add_pc("pc4", STALLER + "/24")
            cls.lab.add_pc("outsider", OUTSIDER + "/24")
        except Exception:
            cls.lab.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.lab.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.nodes = []

    def tearDown(self):
        for n in self.nodes:
            n.close()

    def start_master(self, pc):
        """A native server engine on `pc`, broadcasting to 255.255.255.255 inside the lab."""
        folder = os.path.join(self.work, "%s-%d" % (pc, len(self.nodes)))
        tn.write_settings(folder, {"UdpTransport": 1, "SocketID": self.socket_id,
                                   "BroadcastAddress": "255.255.255.255", "Interval": 5})
        node = tn.native_node(pc, NODE, "server", folder, netns=self.lab.pcs[pc],
                              log_dir=self.work)
        self.nodes.append(node)
        node.wait_for(lambda s: s["run_state"] == 0.0, what="the host up")
        node.command("left")
        node.wait_for(lambda s: s["run_state"] == 1.0, what="the server running")
        return node

    def run_check(self, *extra):
        argv = ["ip", "netns", "exec", self.lab.pcs["pc2"], MONITOR, "--check", "--socket-id",
                str(self.socket_id), "--seconds", str(CHECK_SECONDS)] + list(extra)
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=CHECK_SECONDS + 30)
        return r.returncode, r.stdout

    def test_a_good_link_is_ok(self):
        self.start_master("pc1")
        code, out = self.run_check()
        verdict, body, _ = parse_check(out)
        self.assertEqual((code, verdict), (0, "verdict: OK"), out)
        masters = [l for l in body if l.startswith("  master ")]
        self.assertEqual(len(masters), 1, out)
        self.assertIn("master %s:" % MASTERS["pc1"], masters[0])
        rate = float(masters[0].split(", ")[1].split("/s")[0])
        self.assertTrue(50 <= rate <= 400, masters[0])  # Interval 5: some 200 a second
        gap = float(masters[0].split("longest gap ")[1].split(" ms")[0])
        self.assertLess(gap, 1000.0, masters[0])
        self.assertIn("  commands seen: Shutdown 0, SimClock 0, SystemClock 0, BothClocks 0",
                      body)

    def test_silence_names_the_likely_causes(self):
        code, out = self.run_check()
        self.assert_nothing_arrives(code, out)

    def test_two_masters_are_named_on_the_verdict_and_on_each_second(self):
        self.start_master("pc1")
        self.start_master("pc3")
        code, out = self.run_check("--summary")
        verdict, body, before = parse_check(out)
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: more than one master"), out)
        listed = [l for l in body if l.startswith("  more than one master at once:")]
        self.assertEqual(len(listed), 1, out)
        for address in MASTERS.values():
            self.assertIn(address + ":", listed[0])
        seconds = [l for l in before if " s " in l and "/s" in l]
        self.assertGreaterEqual(len(seconds), CHECK_SECONDS - 1, out)
        for line in seconds:
            self.assertTrue(line.endswith("PROBLEM: more than one master"), line)

    def test_a_sender_off_the_subnet_is_named(self):
        self.start_master("pc1")
        self.start_master("outsider")
        code, out = self.run_check("--summary")
        verdict, body, before = parse_check(out)
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: senders off this PC's subnets"),
                         out)
        listed = [l for l in body if l.startswith("  off this PC's subnets")]
        self.assertEqual(len(listed), 1, out)
        self.assertIn(OUTSIDER + ":", listed[0])
        self.assertNotIn(MASTERS["pc1"] + ":", listed[0])
        # The master on the subnet is still the one master.
        self.assertEqual(len([l for l in body if l.startswith("  master %s:" % MASTERS["pc1"])]),
                         1, out)
        self.assertTrue(any(l.endswith("PROBLEM: senders off this PC's subnets") for l in before),
                        out)

    def test_a_stalling_sender_is_named_with_its_gap(self):
        pause = 1.6
        argv = ["ip", "netns", "exec", self.lab.pcs["pc4"], sys.executable, "-c",
                STALLING_SENDER, str(tn.udp_port_of(self.socket_id)), "0.5", str(pause),
                str(CHECK_SECONDS + 1)]
        sender = subprocess.Popen(argv, start_new_session=True)
        try:
            code, out = self.run_check("--summary")
        finally:
            sender.wait(timeout=CHECK_SECONDS + 20)
        verdict, body, before = parse_check(out)
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: the link stalls"), out)
        gap_lines = [l for l in body if l.startswith("    %s:" % STALLER)]
        self.assertEqual(len(gap_lines), 1, out)
        longest = float(gap_lines[0].split("longest gap ")[1].split(" s")[0])
        self.assertTrue(pause <= longest < pause + 0.5, gap_lines[0])
        self.assertIn(", 1 over 1 s", gap_lines[0])
        stalled = [l for l in before if "the link stalls" in l]
        self.assertTrue(1 <= len(stalled) <= 2, out)  # the seconds of the pause, not the others


@unittest.skipUnless(NODE, "TANDEMIX_NODE is not set")
class LinkCheckUnderWine(Checks, unittest.TestCase):
    """The Windows monitor in the release archive, on loopback, fed by a native master."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tandemix-check-wine-")
        self.socket_id = random.randint(40000, 59999)
        self.nodes = []

    def tearDown(self):
        for n in self.nodes:
            n.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    def run_check(self):
        argv = [os.path.join(tn.SOURCE, "scripts", "wine-run"), MONITOR_EXE, "--check",
                "--socket-id", str(self.socket_id), "--seconds", str(CHECK_SECONDS)]
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=300)
        return r.returncode, r.stdout.replace("\r\n", "\n")

    def test_a_good_link_is_ok(self):
        folder = os.path.join(self.work, "master")
        tn.write_settings(folder, {"UdpTransport": 1, "SocketID": self.socket_id,
                                   "BroadcastAddress": "127.255.255.255", "Interval": 5})
        master = tn.native_node("master", NODE, "server", folder, log_dir=self.work)
        self.nodes.append(master)
        master.command("left")
        master.wait_for(lambda s: s["run_state"] == 1.0, what="the server running")
        code, out = self.run_check()
        verdict, body, _ = parse_check(out)
        self.assertEqual((code, verdict), (0, "verdict: OK"), out)
        masters = [l for l in body if l.startswith("  master 127.0.0.1:")]
        self.assertEqual(len(masters), 1, out)

    def test_silence_names_the_likely_causes(self):
        code, out = self.run_check()
        self.assert_nothing_arrives(code, out)


def main():
    # A time-out's SIGTERM still takes the namespaces down (through the exit handlers).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    which = sys.argv[1] if len(sys.argv) > 1 else "namespaces"
    if not (NODE and MONITOR and os.path.exists(NODE) and os.path.exists(MONITOR)):
        print("SKIP: TANDEMIX_NODE and TANDEMIX_MONITOR must name the built programs")
        return 77
    if which == "namespaces":
        ok, why = tn.NetLab.available()
        if not ok:
            print("SKIP: " + why)
            return 77
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(LinkCheckInNamespaces)
    elif which == "wine":
        if not os.path.exists(MONITOR_EXE) or shutil.which("wine") is None:
            print("SKIP: %s or Wine is missing" % MONITOR_EXE)
            return 77
        tn.prepare_wine_prefix(os.environ.get("WINEPREFIX",
                                              os.path.join(tn.SOURCE, "build", "wineprefix")))
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(LinkCheckUnderWine)
    else:
        print(__doc__)
        return 2
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

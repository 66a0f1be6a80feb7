#!/usr/bin/env python3
"""The monitor as a user runs it on each PC of a cockpit of network namespaces, with no
--socket-id: it reads the PC's own tandemix.ini where the PC's module reads it and says so.

  master     (pc1) Ethernet 10.79.0.1 and Wi-Fi 10.80.0.1, BroadcastAddress=*, its aircraft
                   parked: its own datagrams come back to it through both cards
  LEFT-SEAT  (pc2) 10.79.0.2, follows the master
  RIGHT-SEAT (pc3) 10.79.0.3, its data port blocked inbound: it hears nothing
  WIFI-SEAT  (pc4) 10.80.0.2 on the Wi-Fi's LAN: follows the master through its second card
  MISTYPED   (pc5) 10.79.0.5, SocketID 8001 where the cockpit uses 8000

  --check on LEFT-SEAT's PC      judges that PC's link: OK (exit 0), whatever RIGHT-SEAT reports;
                                 the other PCs' lines come beneath it as information
  --check on the master's PC     this PC is the master, heard through 2 cards: OK (exit 0), not
                                 "more than one master"
  --clients --check on the master judges the cockpit: RIGHT-SEAT does not follow (exit 1);
                                 WIFI-SEAT follows the master through its other card; MISTYPED,
                                 whose Reports reach the default's report port as well, is named
                                 with its SocketID
  --check on MISTYPED's PC       reads its SocketID 8001 from its file, and hears no master

The cockpit uses the default SocketID, 8000: inside these namespaces nothing else listens.
Exits 77 (skipped) without root, namespaces or nft. TANDEMIX_NODE and TANDEMIX_MONITOR name the
native programs.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lan"))
import tandemix_nodes as tn  # noqa: E402
import lan_lab  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
SOCKET_ID = 8000
ETHERNET, WIFI = "10.79.0.1", "10.80.0.1"
CLIENTS = {"pc2": ("LEFT-SEAT", "10.79.0.2/24", SOCKET_ID),
           "pc3": ("RIGHT-SEAT", "10.79.0.3/24", SOCKET_ID),
           "pc4": ("WIFI-SEAT", "10.80.0.2/24", SOCKET_ID),
           "pc5": ("MISTYPED", "10.79.0.5/24", SOCKET_ID + 1)}
CHECK_SECONDS = 3


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class MonitorOnEachPc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tandemix-each-pc-")
        cls.nodes = {}
        cls.lab = tn.NetLab().open()
        try:
            cls.lab.add_pc("pc1", ETHERNET + "/24")
            cls.lab.add_card("pc1", WIFI + "/24", "br1")
            for pc, (_, cidr, _) in CLIENTS.items():
                cls.lab.add_pc(pc, cidr, "br1" if cidr.startswith("10.80.") else "br0")
            lan_lab.block_input(cls.lab.pcs["pc3"], tn.udp_port_of(SOCKET_ID))
            cls.start_master()
            for pc in CLIENTS:
                cls.start_client(pc)
            for pc in ("pc2", "pc4"):
                cls.nodes[pc].wait_for(lambda s: s["applied"] > 0, what="the master followed")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for n in cls.nodes.values():
            n.close()
        cls.lab.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def start_master(cls):
        folder = os.path.join(cls.work, "pc1")
        tn.write_settings(folder, {"UdpTransport": 1, "SocketID": SOCKET_ID,
                                   "BroadcastAddress": "*", "Interval": 5})
        node = tn.native_node("pc1", NODE, "server", folder, netns=cls.lab.pcs["pc1"],
                              log_dir=cls.work)
        cls.nodes["pc1"] = node
        node.command("left")
        node.wait_for(lambda s: s["run_state"] == 1.0, what="the server running")

    @classmethod
    def start_client(cls, pc):
        name, _, socket_id = CLIENTS[pc]
        folder = os.path.join(cls.work, pc)
        tn.write_settings(folder, {"UdpTransport": 1, "SocketID": socket_id, "Interval": 1})
        node = tn.native_node(pc, NODE, "client", folder, netns=cls.lab.pcs[pc],
                              log_dir=cls.work, env=dict(os.environ, TANDEMIX_COMPUTER_NAME=name))
        cls.nodes[pc] = node
        node.command("left")
        node.wait_for(lambda s: s["run_state"] == 1.0, what="the Receiver running")

    def monitor(self, pc, *args):
        """The monitor as a user starts it on `pc`: a client's from anywhere (its file at the
        drive's root, TANDEMIX_DRIVE_ROOT for the stand-in), the master's from its folder."""
        folder = os.path.join(self.work, pc)
        env = dict(os.environ)
        cwd = folder
        if pc != "pc1":
            env["TANDEMIX_DRIVE_ROOT"] = folder
            cwd = self.work
        r = subprocess.run(["ip", "netns", "exec", self.lab.pcs[pc], MONITOR] + list(args) +
                           ["--seconds", str(CHECK_SECONDS)], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=CHECK_SECONDS + 30,
                           cwd=cwd, env=env)
        lines = r.stdout.splitlines()
        verdict = [l for l in lines if l.startswith("verdict: ")]
        self.assertEqual(len(verdict), 1, r.stdout + r.stderr)
        return r.returncode, verdict[0], lines

    def settings_line(self, lines, pc, where, socket_id):
        path = os.path.join(self.work, pc, "tandemix.ini")
        self.assertIn("settings: %s (%s): SocketID %d, UDP, " % (path, where, socket_id),
                      lines[1], lines[:3])

    def test_check_on_a_client_pc_judges_its_own_link(self):
        code, verdict, lines = self.monitor("pc2", "--check")
        out = "\n".join(lines)
        self.assertEqual((code, verdict), (0, "verdict: OK"), out)
        self.assertEqual(lines[0], "listening on UDP port %d (SocketID %d) for %d s" %
                         (tn.udp_port_of(SOCKET_ID), SOCKET_ID, CHECK_SECONDS))
        self.settings_line(lines, "pc2", "the client's place: the root of the current drive",
                           SOCKET_ID)
        self.assertIn("  the other PCs, for information (this check judges this PC's link; "
                      "tandemix-monitor --clients --check judges the cockpit):", lines)
        deaf = [l for l in lines if l.startswith("  other PC: RIGHT-SEAT (10.79.0.3, UDP) "
                                                 "switched on, hears nothing: ")]
        self.assertEqual(len(deaf), 1, out)
        self.assertFalse([l for l in lines if "PROBLEM" in l], out)
        # MISTYPED is on this LAN too: named beneath, as information.
        self.assertIn("  other PC: MISTYPED (10.79.0.5, UDP) reports SocketID %d, this cockpit "
                      "uses %d: the same number on every PC" % (SOCKET_ID + 1, SOCKET_ID),
                      "\n".join(lines))

    def test_check_on_the_master_pc_is_one_master_through_two_cards(self):
        code, verdict, lines = self.monitor("pc1", "--check")
        out = "\n".join(lines)
        self.assertEqual((code, verdict), (0, "verdict: OK"), out)
        self.settings_line(lines, "pc1", "the master's place: the current folder", SOCKET_ID)
        own = [l for l in lines if l.startswith("  this PC is the master, heard through 2 cards:")]
        self.assertEqual(len(own), 1, out)
        for address in (ETHERNET, WIFI):
            self.assertIn(" %s:" % address, own[0])
        self.assertNotIn("more than one master", out)
        self.assertNotIn("one master through two cards", out)

    def test_the_cockpit_check_on_the_master_names_the_pc_that_does_not_follow(self):
        code, verdict, lines = self.monitor("pc1", "--clients", "--check")
        out = "\n".join(lines)
        self.assertEqual(code, 1, out)
        self.assertEqual(verdict, "verdict: PROBLEM: a client PC does not follow; a client PC "
                         "uses another SocketID", out)
        self.assertNotIn("more than one master", out)
        problems = [l for l in lines if l.startswith("  PROBLEM: ")]
        self.assertEqual(len([l for l in problems if l.startswith("  PROBLEM: RIGHT-SEAT (")]), 1,
                         out)
        for name in ("LEFT-SEAT", "WIFI-SEAT"):
            self.assertFalse([l for l in problems if l.startswith("  PROBLEM: %s (" % name)], out)
        mistyped = "MISTYPED (10.79.0.5, UDP) reports SocketID %d, this cockpit uses %d" % (
            SOCKET_ID + 1, SOCKET_ID)
        self.assertIn("  " + mistyped, lines)
        self.assertEqual(len([l for l in problems if l.startswith("  PROBLEM: " + mistyped)]), 1,
                         out)
        self.assertIn("3 client PCs report (and 1 of another SocketID) on UDP port", out)
        block = out[out.index("roll call at "):]
        pcs = tn.parse_roll_call(block.split("roll call at ", 1)[1])
        self.assertEqual(pcs["WIFI-SEAT"][1], "follows " + WIFI, block)
        self.assertEqual(pcs["LEFT-SEAT"][1], "follows " + ETHERNET, block)

    def test_check_on_a_pc_of_another_socket_id_uses_its_own(self):
        code, verdict, lines = self.monitor("pc5", "--check")
        out = "\n".join(lines)
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: nothing arrives"), out)
        self.assertEqual(lines[0], "listening on UDP port %d (SocketID %d) for %d s" %
                         (tn.udp_port_of(SOCKET_ID + 1), SOCKET_ID + 1, CHECK_SECONDS))
        self.settings_line(lines, "pc5", "the client's place: the root of the current drive",
                           SOCKET_ID + 1)
        # --socket-id still wins over the file.
        code, verdict, lines = self.monitor("pc5", "--check", "--socket-id", str(SOCKET_ID))
        self.assertEqual((code, verdict), (0, "verdict: OK"), "\n".join(lines))
        self.assertIn("SocketID %d (--socket-id given instead)" % (SOCKET_ID + 1), lines[1])


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if not (NODE and MONITOR and os.path.exists(NODE) and os.path.exists(MONITOR)):
        print("SKIP: TANDEMIX_NODE and TANDEMIX_MONITOR must name the built programs")
        return 77
    ok, why = lan_lab.lab_or_skip("nft")
    if not ok:
        print("SKIP: " + why)
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(MonitorOnEachPc)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Native clients (tandemix-node) on loopback send their Reports, each with the name its
stand-in gives it (TANDEMIX_COMPUTER_NAME), one of them with a clock that cannot be set
(TANDEMIX_REFUSE_CLOCK=1314): both follow the master, and only that one says its clock was
refused, in the Reports of the periods the clock command came in and in no later one. The
Reports are read with the tests' own decoder of the layout (tandemix_nodes). Their
SocketID is not the default, so each Report also reaches the default's report port (16416), the
same Report, for the monitor of a default cockpit to name them.

Nothing leaves this machine: everything goes to 127.0.0.1 and 127.255.255.255.
"""
import os
import random
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tandemix_nodes as tn  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
FOLLOWS, CLOCK_REFUSED = tn.REPORT_FOLLOWS, tn.REPORT_CLOCK_REFUSED
DEFAULT_REPORT_PORT = tn.udp_port_of(8000) + 1


@unittest.skipUnless(NODE, "TANDEMIX_NODE is not set")
class ClientReports(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tandemix-reports-")
        self.socket_id = random.randint(20000, 39999)  # the loopback e2e tests' range
        self.listener = tn.ReportListener(tn.report_port_of(self.socket_id))
        self.default_listener = tn.ReportListener(DEFAULT_REPORT_PORT)
        self.nodes = []

    def tearDown(self):
        tn.close_all(self.nodes, [self.listener, self.default_listener], self.work)

    def at_default_port(self, name):
        """The Reports of `name` at the default's report port, of this test's SocketID alone:
        other tests on this machine's loopback may report there too."""
        return [r for r in self.default_listener.of(name) if r["socket_id"] == self.socket_id]

    def node(self, name, side, extra=(), env=None, socket_id=None):
        folder = os.path.join(self.work, name)
        tn.write_settings(folder, {"SocketID": socket_id or self.socket_id,
                                   "Interval": 5 if side == "server" else 1,
                                   "BroadcastAddress": "127.255.255.255"})
        n = tn.native_node(name, NODE, side, folder, list(extra), log_dir=self.work,
                           env=dict(os.environ, **(env or {})))
        self.nodes.append(n)
        return n

    def wait_reports(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        self.fail("%s not seen within %.0f s" % (what, timeout))

    def test_each_client_reports_under_its_own_name_and_only_one_clock_is_refused(self):
        left = self.node("left", "client", env={"TANDEMIX_COMPUTER_NAME": "LEFT-SEAT"})
        right = self.node("right", "client", env={"TANDEMIX_COMPUTER_NAME": "RIGHT-SEAT",
                                                 "TANDEMIX_REFUSE_CLOCK": "1314"})
        server = self.node("master", "server", ["--fly"])
        self.assertEqual(right.state()["system_clock_refusal"], 1314)
        self.assertEqual(left.state()["system_clock_refusal"], 0)
        for client in (left, right):
            self.assertEqual(client.command("left")["run_state"], 1.0)
        server.command("left")
        self.wait_reports(lambda: all(any(r["flags"] & FOLLOWS for r in self.listener.of(n))
                                      for n in ("LEFT-SEAT", "RIGHT-SEAT")),
                          10, "both clients following")
        server.command("clock 7 45 30 61 2004")
        server.command("request 0 0 1")  # a SystemClock burst on every pass while raised
        right.wait_for(lambda s: s["system_clock_sets"] > 0, timeout=10, what="a clock set")
        server.command("request 0 0 0")
        self.wait_reports(lambda: any(r["flags"] & CLOCK_REFUSED
                                      for r in self.listener.of("RIGHT-SEAT")),
                          5, "the refused clock in a Report")
        # With the request lowered no clock comes: the next period's Report is clear again.
        flagged = max(i for i, r in enumerate(self.listener.of("RIGHT-SEAT"))
                      if r["flags"] & CLOCK_REFUSED)
        self.wait_reports(lambda: any(not r["flags"] & CLOCK_REFUSED and r["clock_error"] == 0
                                      for r in self.listener.of("RIGHT-SEAT")[flagged + 1:]),
                          5, "a Report after the refused clock that no longer carries it")
        for client in (left, right):
            self.assertEqual(client.command("left")["run_state"], 0.0)
        self.wait_reports(lambda: all(any(r["state"] == 0 for r in self.listener.of(n))
                                      for n in ("LEFT-SEAT", "RIGHT-SEAT")),
                          5, "both last Reports")

        for name in ("LEFT-SEAT", "RIGHT-SEAT"):
            reports = self.listener.of(name)
            for r in reports:
                self.assertEqual((r["type"], r["version"], r["socket_id"], r["transport"]),
                                 (0x71, 1, self.socket_id, 1))
            self.assertEqual(reports[-1]["state"], 0)
            following = [r for r in reports if r["flags"] & FOLLOWS]
            self.assertTrue(following)
            for r in following:
                self.assertEqual(r["master"], bytes([127, 0, 0, 1, 0, 0]))
        self.assertFalse(any(r["flags"] & CLOCK_REFUSED or r["clock_error"]
                             for r in self.listener.of("LEFT-SEAT")))
        # The flag and the error go together, in the periods of the refused clock alone.
        right_reports = self.listener.of("RIGHT-SEAT")
        for r in right_reports:
            self.assertEqual(bool(r["flags"] & CLOCK_REFUSED), r["clock_error"] == 1314, r)
        self.assertEqual(right_reports[-1]["clock_error"], 0, "one refused date is not for good")
        # Every Report came to the default's report port as well, the same, in the same order.
        self.wait_reports(lambda: all(any(r["state"] == 0 for r in self.at_default_port(n))
                                      for n in ("LEFT-SEAT", "RIGHT-SEAT")),
                          5, "both last Reports at the default's report port")
        for name in ("LEFT-SEAT", "RIGHT-SEAT"):
            self.assertEqual(self.at_default_port(name), self.listener.of(name), name)
        self.assertGreater(left.state()["system_clock_sets"], 0, "the left clock was set")
        for client in (left, right):
            s = client.state()
            self.assertEqual((s["message_boxes"], s["blocked_sends"]), (0, 0))
            # Each clock is set twice with one time, the one the master sent.
            self.assertEqual(s["system_clock_sets"] % 2, 0, s["system_clock_sets"])
            self.assertEqual(s["system_clock_before_last"], s["last_system_clock"])
            t = s["last_system_clock"]
            self.assertEqual((t["year"], t["month"], t["day"], t["hour"], t["minute"]),
                             (2004, 3, 1, 7, 45))

    def test_the_report_port_at_the_top_of_the_port_range(self):
        """A data port of 65535 has no port above it: its Reports go to 65534. A data port of
        65534 reports to 65535. Each client has a name of this run's own, so a run beside this
        one on the same ports is told apart."""
        cases = [(0xFFFF, 65535, 65534), (0xFEFF, 65534, 65535)]  # SocketID, data, report port
        for socket_id, data_port, report_port in cases:
            with self.subTest(socket_id=socket_id):
                self.assertEqual(tn.udp_port_of(socket_id), data_port)
                name = "EDGE%05d%d" % (os.getpid() % 100000, data_port % 10)
                listener = tn.ReportListener(report_port)
                try:
                    client = self.node("edge-%d" % data_port, "client", socket_id=socket_id,
                                       env={"TANDEMIX_COMPUTER_NAME": name})
                    self.assertEqual(client.command("left")["run_state"], 1.0)
                    self.wait_reports(lambda: listener.of(name), 10,
                                      "a Report on port %d" % report_port)
                    for r in listener.of(name):
                        self.assertEqual((r["type"], r["socket_id"], r["state"]),
                                         (0x71, socket_id, 1))
                    client.command("left")
                finally:
                    listener.close()


if __name__ == "__main__":
    if not NODE or not os.path.exists(NODE):
        print("SKIP: TANDEMIX_NODE is not set")
        sys.exit(77)
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)

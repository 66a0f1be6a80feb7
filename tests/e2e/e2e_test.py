#!/usr/bin/env python3
"""End-to-end: one server PC and three client PCs, each a native node that runs the real engine.

  e2e_test.py namespaces   the PCs in network namespaces on a bridge (10.77.0.0/24), the server
                           broadcasting to 255.255.255.255, and a fifth PC off the subnet
  e2e_test.py loopback     the same flow on this machine's loopback (127.255.255.255)

Exits 77 (skipped) when the namespaces cannot be made. Binaries come from the environment:
TANDEMIX_NODE and TANDEMIX_MONITOR.
"""
import os
import random
import shutil
import signal
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tandemix_nodes as tn  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
SWITCH_BITS = 0x08 | 0x04
CLIENTS = ("pc2", "pc3", "pc4")
# Generous bounds: the follow itself is what is tested, not its speed.
LAG_BOUND_MS = 500.0
POSITION_BOUND_DEG = 0.01


def shutdown_datagram():
    return bytes([11]) + bytes(39)


class Flow:
    """The checks, the same for both networks. Subclasses make the PCs."""

    lab = None
    socket_id = 8000
    broadcast = "255.255.255.255"

    @classmethod
    def start_pcs(cls, netns_of):
        cls.work = tempfile.mkdtemp(prefix="tandemix-e2e-")
        cls.nodes = {}
        common = {"UdpTransport": 1, "SocketID": cls.socket_id, "NonBlockingMode": 0}
        server_dir = os.path.join(cls.work, "pc1")
        tn.write_settings(server_dir, dict(common, BroadcastAddress=cls.broadcast, Interval=5))
        # The clients' Reports go where the master's Datagrams go: nowhere off this machine.
        for name in CLIENTS:
            tn.write_settings(os.path.join(cls.work, name),
                              dict(common, Interval=1, Stutters=0, Autostart=0,
                                   BroadcastAddress=cls.broadcast))
        try:
            for name in CLIENTS:
                cls.nodes[name] = tn.native_node(name, NODE, "client",
                                                 os.path.join(cls.work, name),
                                                 netns=netns_of(name), log_dir=cls.work)
            cls.server = tn.native_node("pc1", NODE, "server", server_dir, ["--fly"],
                                        netns=netns_of("pc1"), log_dir=cls.work)
            for name in CLIENTS:
                cls.nodes[name].command("left")
            cls.server.command("left")
        except Exception:
            cls.stop_pcs()
            raise

    @classmethod
    def stop_pcs(cls):
        for node in list(getattr(cls, "nodes", {}).values()) + [getattr(cls, "server", None)]:
            if node:
                node.close()
        if cls.lab:
            cls.lab.close()
        if getattr(cls, "work", None) and not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    def clients(self):
        return [self.nodes[n] for n in CLIENTS]

    def test_1_clients_follow_the_master_within_a_bounded_lag(self):
        for c in self.clients():
            c.wait_for(lambda s: s["run_state"] == 1.0 and s["distinct_samples"] >= 50,
                       timeout=30, what="50 samples applied")
        for c in self.clients():
            master = self.server.state()
            mine = c.state()
            self.assertEqual(mine["update_argument_faults"], 0)
            self.assertEqual(mine["applied"], mine["fetch_calls"])
            # Both snapshots lie within a fraction of a second; the aircraft moves ~160 m/s.
            self.assertLess(abs(mine["position"]["lat"] - master["position"]["lat"]),
                            POSITION_BOUND_DEG)
            self.assertLess(abs(mine["position"]["lon"] - master["position"]["lon"]),
                            POSITION_BOUND_DEG)
            self.assertAlmostEqual(mine["position"]["alt_m"], master["position"]["alt_m"],
                                   delta=20.0)
            self.assertLess(mine["lag_ms"]["p95"], LAG_BOUND_MS, mine["lag_ms"])

    def test_2_switch_bits_follow_through_key_events(self):
        for bits, commands in ((0x08, ["light 8 1", "light 4 0"]), (0x0C, ["light 4 1"]),
                               (0x04, ["light 8 0"]), (0x00, ["light 4 0"])):
            for command in commands:
                self.server.command(command)
            for c in self.clients():
                c.wait_for(lambda s: s["switch"] & SWITCH_BITS == bits, timeout=10,
                           what="switch bits 0x%02X" % bits)
        for c in self.clients():
            s = c.state()
            self.assertGreaterEqual(s["events"]["toggle08"], 2)
            self.assertGreaterEqual(s["events"]["toggle04"], 2)

    def test_3_sim_clock_reaches_every_client(self):
        before = {c.name: c.state() for c in self.clients()}
        self.server.command("clock 10 20 30 60 2004")
        self.server.command("request 0 1 0")
        for c in self.clients():
            s = c.wait_for(lambda s: (s["clock"]["hour"], s["clock"]["minute"], s["clock"]["day"],
                                      s["clock"]["year"]) == (10, 20, 60, 2004),
                           timeout=10, what="simulator clock 10:20 day 60 2004")
            s = tn.wait_for_marker(self.server, c)
            got = s["events"]["clock_hour"] - before[c.name]["events"]["clock_hour"]
            self.assertEqual(got, 5)  # one burst of five copies, on a link that loses none
            self.assertEqual(s["system_clock_sets"], before[c.name]["system_clock_sets"])
        self.assertEqual(self.server.state()["requests"]["sim_clock"], 0)  # served, lowered

    def test_4_both_clocks_set_the_stand_in_system_clock(self):
        before = {c.name: c.state() for c in self.clients()}
        self.server.command("clock 23 58 10 366 2004")
        self.server.command("request 0 1 1")
        try:
            for c in self.clients():
                s = c.wait_for(
                    lambda s: s["system_clock_sets"] > before[c.name]["system_clock_sets"]
                    and s["clock"]["day"] == 366, timeout=10, what="a system clock set")
                t = s["last_system_clock"]
                self.assertEqual((t["year"], t["month"], t["day"]), (2004, 12, 31))
                self.assertEqual((t["hour"], t["minute"], t["second"], t["milliseconds"]),
                                 (23, 58, 10, 0))
                self.assertGreater(s["events"]["clock_year"],
                                   before[c.name]["events"]["clock_year"])
        finally:
            self.server.command("request 0 0 0")
        # The request is lowered: the system clock sets stop. Whatever was sent before the
        # lowering has arrived once a later Position is applied; then 200 passes of the master
        # more, each of which would serve a raised request, bring none.
        settled = [tn.wait_for_marker(self.server, c) for c in self.clients()]
        for c, s in zip(self.clients(), settled):
            c.wait_for(lambda now: now["applied"] >= s["applied"] + 200, timeout=20,
                       what="200 Positions more")
        self.assertEqual([s["system_clock_sets"] for s in settled],
                         [tn.wait_for_marker(self.server, c)["system_clock_sets"]
                          for c in self.clients()])

    def monitor_netns(self, name):
        return None

    def test_5_shutdown_is_recorded_once_per_copy_received(self):
        before = {c.name: c.state()["shutdowns"] for c in self.clients()}
        monitors = {n: tn.start_monitor(MONITOR, self.socket_id, 3, netns=self.monitor_netns(n))
                    for n in self.monitored_clients()}
        self.server.command("request 1 0 0")
        seen = {n: sum(1 for line in tn.finish_monitor(p, 20) if " Shutdown" in line)
                for n, p in monitors.items()}
        for c in self.clients():
            got = tn.wait_for_marker(self.server, c)["shutdowns"] - before[c.name]
            self.assertEqual(got, 5)  # one burst of five copies, on a link that loses none
            copies = seen.get(c.name, seen.get("all"))
            self.assertEqual(got, copies, "shutdowns recorded vs Shutdown copies on the wire")
            self.assertEqual(c.state()["shutdown_flags"], 1)  # EWX_SHUTDOWN
        self.assertEqual(self.server.state()["requests"]["shutdown"], 0)

    def test_6_every_host_stays_off_the_machines_network(self):
        for node in self.clients() + [self.server]:
            self.assertEqual(node.state()["blocked_sends"], 0)


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class Namespaces(Flow, unittest.TestCase):
    broadcast = "255.255.255.255"

    @classmethod
    def setUpClass(cls):
        cls.lab = tn.NetLab().open()
        try:
            for i, name in enumerate(("pc1",) + CLIENTS, start=1):
                cls.lab.add_pc(name, "10.77.0.%d/24" % i)
            cls.lab.add_pc("outsider", "10.88.0.5/24")
        except Exception:
            cls.lab.close()
            raise
        cls.start_pcs(lambda name: cls.lab.pcs[name])

    @classmethod
    def tearDownClass(cls):
        cls.stop_pcs()

    def monitored_clients(self):
        return CLIENTS

    def monitor_netns(self, name):
        return self.lab.pcs[name]

    def test_7_a_pc_off_the_subnet_is_ignored(self):
        before = {c.name: c.state()["shutdowns"] for c in self.clients()}
        monitor = tn.start_monitor(MONITOR, self.socket_id, 2, netns=self.lab.pcs["pc2"])
        tn.send_raw_datagrams(shutdown_datagram(), "255.255.255.255",
                              tn.udp_port_of(self.socket_id), 5, netns=self.lab.pcs["outsider"])
        lines = tn.finish_monitor(monitor, 20)
        # The datagrams did reach the clients' PC ...
        self.assertEqual(sum(1 for l in lines if "10.88.0.5" in l and " Shutdown" in l), 5)
        # ... and no client acted on them: a Position the master sent afterwards is applied,
        # and a Shutdown taken would have come before it.
        for c in self.clients():
            self.assertEqual(tn.wait_for_marker(self.server, c)["shutdowns"], before[c.name])
            self.assertEqual(c.state()["own_network"], 1)


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class Loopback(Flow, unittest.TestCase):
    broadcast = "127.255.255.255"

    @classmethod
    def setUpClass(cls):
        cls.socket_id = random.randint(20000, 39999)  # interop: 40000-59999
        cls.start_pcs(lambda name: None)

    @classmethod
    def tearDownClass(cls):
        cls.stop_pcs()

    def monitored_clients(self):
        return ("all",)  # one PC: one monitor sees what each client sees


@unittest.skipUnless(MONITOR, "TANDEMIX_MONITOR is not set")
class MonitorTool(unittest.TestCase):
    """The monitor decodes as a client takes datagrams in, on this machine's loopback."""

    def test_decodes_each_datagram_and_names_what_a_client_ignores(self):
        socket_id = random.randint(20000, 39999)
        port = tn.udp_port_of(socket_id)
        clock = bytes([12, 0, 10, 20, 30, 0x6E, 0x01, 0xD4, 0x07]) + bytes(31)
        cases = [
            (bytes([10]) + bytes(38) + bytes([0x0C]), "Position switch=0x0C record=" + "00" * 36),
            (clock, "SimClock 10:20:30 day=366 year=2004"),
            (bytes([14]) + clock[1:], "BothClocks 10:20:30 day=366 year=2004"),
            (bytes([11]) + bytes(39), "Shutdown"),
            (bytes([9]) + bytes(39), "ignored: type 9"),
            (bytes([0xF0]) + bytes(39), "ignored: type -16"),
            (bytes([10]) + bytes(40), "ignored: 41 bytes"),
            (bytes([10]) + bytes(38), "ignored: 39 bytes"),
        ]
        monitor = tn.start_monitor(MONITOR, socket_id, 10)
        for payload, _ in cases:
            tn.send_raw_datagrams(payload, "127.0.0.1", port, 1)
        lines = tn.finish_monitor(monitor, 20)
        body = [l for l in lines if "127.0.0.1:" in l]
        self.assertEqual(len(body), len(cases), lines)
        for line, (_, expected) in zip(body, cases):
            self.assertTrue(line.endswith(expected), (line, expected))

    def test_count_ends_it_and_bad_arguments_are_refused(self):
        socket_id = random.randint(20000, 39999)
        monitor = tn.start_monitor(MONITOR, socket_id, 30, extra=["--count", "1"])
        tn.send_raw_datagrams(bytes([11]) + bytes(39), "127.0.0.1", tn.udp_port_of(socket_id), 1)
        lines = tn.finish_monitor(monitor, 20)
        self.assertEqual(lines[-1], "1 datagrams")  # --seconds 30 was not waited for
        # A SocketID above 65535 keeps its low 16 bits, as in tandemix.ini; beyond 32 bits it is
        # no value.
        for bad in (["--socket-id", "4294967296"], ["--socket-id", "-1"], ["--seconds", "0"],
                    ["--count", "-1"], ["--bind", "1.2.3"], ["--port"], ["--colour"]):
            r = tn.run_quiet([MONITOR] + bad)
            self.assertEqual(r.returncode, 2, bad)
            self.assertIn("usage:", r.stderr)


NO_ENTRY_POINTS = ("This simulator has no Tandemix entry points at 0x20E77F00 and 0x20E37070.\n"
                   "The Tandemix client works only in Microsoft Flight Simulator 2004.")


class WrongSimulator(unittest.TestCase):
    """A client loaded where one of the simulator's fixed entry points holds no code: the
    node leaves that entry point at its own address, where this process has nothing."""

    def test_a_missing_entry_point_is_one_message_and_no_socket(self):
        for entry in ("fetch", "update"):
            with self.subTest(entry=entry):
                work = tempfile.mkdtemp(prefix="tandemix-e2e-entry-")
                try:
                    tn.write_settings(work, {"UdpTransport": 1, "Autostart": 0,
                                             "SocketID": random.randint(20000, 39999)})
                    node = tn.native_node("no-" + entry, NODE, "client", work,
                                          ["--unmapped-entry", entry], log_dir=work)
                    s = node.command("left")
                    self.assertEqual(s["run_state"], 0.0)
                    self.assertEqual(s["message_boxes"], 1)
                    self.assertEqual(s["last_message"], NO_ENTRY_POINTS)
                    self.assertEqual(s["sockets_opened"], 0)
                    self.assertEqual(s["applied"], 0)
                    # A second click asks again and says so again; the node ends cleanly.
                    self.assertEqual(node.command("left")["message_boxes"], 2)
                    final = node.close()
                    self.assertEqual(node.proc.returncode, 0, "no crash")
                    self.assertEqual(final["sockets_opened"], 0)
                finally:
                    shutil.rmtree(work, ignore_errors=True)


def main():
    # A time-out's SIGTERM still takes the namespaces down (through the exit handlers).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    which = sys.argv[1] if len(sys.argv) > 1 else "loopback"
    if not (NODE and MONITOR and os.path.exists(NODE) and os.path.exists(MONITOR)):
        print("SKIP: TANDEMIX_NODE and TANDEMIX_MONITOR must name the built programs")
        return 77
    if which == "namespaces":
        ok, why = tn.NetLab.available()
        if not ok:
            print("SKIP: " + why)
            return 77
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Namespaces)
    elif which == "loopback":
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Loopback)
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(MonitorTool))
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(WrongSimulator))
    else:
        print(__doc__)
        return 2
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

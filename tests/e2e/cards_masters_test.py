#!/usr/bin/env python3
"""End-to-end on LANs of network namespaces: a master with several network cards, and two
masters on one LAN.

  cards    a master with cards on three bridges (the third down) and BroadcastAddress=*: the
           clients of both LANs that are up follow, nothing leaves on the card that is down, and
           a fourth card brought up during the run is served within 2 s; with
           255.255.255.255 set by hand the datagrams leave through the card of the route alone, as before
  masters  two masters on one bridge: the clients follow the first they heard and keep it; when
           it stops they follow the other after about a second; a Shutdown from the master they
           do not follow is not applied; the monitor's probe, sent from another PC before the
           master starts and all through its flight, never keeps the clients from the master

Exits 77 (skipped) when the namespaces cannot be made. TANDEMIX_NODE and TANDEMIX_MONITOR name
the binaries.
"""
import os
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
SOCKET_ID = 8000


def client_settings():
    return {"UdpTransport": 1, "SocketID": SOCKET_ID, "NonBlockingMode": 0, "Interval": 1,
            "Stutters": 0, "Autostart": 0}


def server_settings(broadcast):
    return {"UdpTransport": 1, "SocketID": SOCKET_ID, "NonBlockingMode": 0, "Interval": 5,
            "BroadcastAddress": broadcast}


class Lab:
    """PCs in namespaces of their own, each card a veth pair into a bridge's namespace."""

    def __init__(self, tag):
        self.net = tn.NetLab(tag=tag).open()
        self.work = tempfile.mkdtemp(prefix="tandemix-%s-" % tag)
        self.nodes = []

    def ip(self, *args):
        return self.net._ip(*args)

    def bridge(self, name):
        self.ip("-n", self.net.bridge_ns, "link", "add", name, "type", "bridge")
        self.ip("-n", self.net.bridge_ns, "link", "set", name, "up")

    def pc(self, name):
        ns = "%s-%s" % (self.net.tag, name)
        self.ip("netns", "add", ns)
        self.net.made.append(ns)
        self.ip("-n", ns, "link", "set", "lo", "up")
        self.net.pcs[name] = ns
        return ns

    def card(self, pc, dev, cidr, bridge, up=True, default_route=False):
        ns = self.net.pcs[pc]
        port = "%s%s" % (pc[-3:], dev[-1])
        self.ip("-n", self.net.bridge_ns, "link", "add", port, "type", "veth", "peer", "name",
                dev, "netns", ns)
        self.ip("-n", self.net.bridge_ns, "link", "set", port, "master", bridge, "up")
        self.ip("-n", ns, "addr", "add", cidr, "dev", dev)
        if up:
            self.ip("-n", ns, "link", "set", dev, "up")
        if default_route:
            self.ip("-n", ns, "route", "add", "default", "dev", dev)

    def node(self, name, side, settings, extra=()):
        folder = os.path.join(self.work, name)
        tn.write_settings(folder, settings)
        n = tn.native_node(name, NODE, side, folder, list(extra), netns=self.net.pcs[name],
                           log_dir=self.work)
        self.nodes.append(n)
        return n

    def close(self):
        tn.close_all(self.nodes, [self.net], self.work)


def applied(node):
    return node.state()["applied"]


def receives_within(node, seconds):
    """Whether the client applies new positions within `seconds`."""
    before = applied(node)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if applied(node) > before:
            return True
        time.sleep(0.1)
    return False


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class EveryCard(unittest.TestCase):
    def setUp(self):
        self.lab = Lab("tmc%d" % (os.getpid() % 100000))
        try:
            for b in ("br0", "br1", "br2", "br3"):
                if b != "br0":
                    self.lab.bridge(b)
            self.lab.pc("master")
            self.lab.card("master", "eth0", "10.81.1.1/24", "br0", default_route=True)
            self.lab.card("master", "eth1", "10.81.2.1/24", "br1")
            self.lab.card("master", "eth2", "10.81.3.1/24", "br2", up=False)
            for i, name in enumerate(("pc1", "pc2", "pc3", "pc4"), start=1):
                self.lab.pc(name)
                self.lab.card(name, "eth0", "10.81.%d.2/24" % i, "br%d" % (i - 1))
            self.clients = [self.lab.node(n, "client", client_settings())
                            for n in ("pc1", "pc2", "pc4")]
            for c in self.clients:
                c.command("left")
        except Exception:
            self.lab.close()
            raise

    def tearDown(self):
        self.lab.close()

    def test_every_card_that_is_up_is_served(self):
        server = self.lab.node("master", "server", server_settings("*"))
        server.command("left")
        self.assertEqual(server.state()["run_state"], 1.0)
        pc1, pc2, pc4 = self.clients
        for c in (pc1, pc2):
            c.wait_for(lambda s: s["applied"] >= 50, timeout=20,
                       what="positions over its own LAN")
        # The LAN of the card that is down hears nothing.
        monitor = tn.start_monitor(MONITOR, SOCKET_ID, 2, netns=self.lab.net.pcs["pc3"],
                                   summary=True)
        lines = tn.finish_monitor(monitor, 20)
        self.assertEqual(lines[-1], "0 datagrams", lines)
        self.assertFalse(receives_within(pc4, 0.5), "no card on the fourth LAN yet")

        # A fourth card comes up while the master runs.
        self.lab.card("master", "eth3", "10.81.4.1/24", "br3")
        up_at = time.monotonic()
        self.assertTrue(receives_within(pc4, 2.0), "the new card is served within 2 s")
        self.assertLess(time.monotonic() - up_at, 2.5)
        for c in (pc1, pc2):
            self.assertTrue(receives_within(c, 1.0))
        self.assertEqual(server.state()["blocked_sends"], 0)

    def test_the_default_leaves_through_the_card_of_the_route(self):
        server = self.lab.node("master", "server", server_settings("255.255.255.255"))
        server.command("left")
        pc1, pc2, _ = self.clients
        pc1.wait_for(lambda s: s["applied"] >= 50, timeout=20, what="positions as before")
        self.assertFalse(receives_within(pc2, 1.0), "255.255.255.255 takes one card only")


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class TwoMasters(unittest.TestCase):
    def setUp(self):
        self.lab = Lab("tmm%d" % (os.getpid() % 100000))
        try:
            for name, last in (("m1", 1), ("m2", 2), ("c1", 11), ("c2", 12)):
                self.lab.pc(name)
                self.lab.card(name, "eth0", "10.82.0.%d/24" % last, "br0", default_route=True)
            self.clients = [self.lab.node(n, "client", client_settings()) for n in ("c1", "c2")]
            for c in self.clients:
                c.command("left")
            # m1 flies: its samples are new each pass, so one sent later can be told apart.
            self.m1 = self.lab.node("m1", "server", server_settings("10.82.0.255"), ["--fly"])
            self.m2 = self.lab.node("m2", "server", server_settings("10.82.0.255"))
            # Each master's switch byte marks its datagrams: m1 0x08, m2 0x04.
            for master, on, off in ((self.m1, 8, 4), (self.m2, 4, 8)):
                master.command("light %d 1" % on)
                master.command("light %d 0" % off)
        except Exception:
            self.lab.close()
            raise

    def tearDown(self):
        self.lab.close()

    def switches_seen(self, seconds):
        """The switch bits each client shows, sampled for `seconds`."""
        seen = [set() for _ in self.clients]
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for i, c in enumerate(self.clients):
                seen[i].add(c.state()["switch"] & 0x0C)
            time.sleep(0.05)
        return seen

    def test_one_master_at_a_time(self):
        self.m1.command("left")
        for c in self.clients:
            c.wait_for(lambda s: s["switch"] & 0x0C == 0x08 and s["applied"] >= 20,
                       what="following the first master")
        self.m2.command("left")
        self.assertEqual(self.m2.state()["run_state"], 1.0)
        self.assertEqual(self.switches_seen(3.0), [{0x08}, {0x08}], "no jumps to the second")

        before = [c.state()["shutdowns"] for c in self.clients]
        self.m2.command("request 1 0 0")
        self.m2.wait_for(lambda s: s["requests"]["shutdown"] == 0, what="the burst sent")
        # A Position the followed master sends after the burst is applied: a Shutdown taken
        # would have been applied before it.
        self.assertEqual([tn.wait_for_marker(self.m1, c)["shutdowns"] for c in self.clients],
                         before, "a Shutdown from the master not followed is not applied")

        self.m1.command("left")  # the first master stops
        stopped_at = time.monotonic()
        self.assertEqual(self.switches_seen(0.5), [{0x08}, {0x08}], "not before its silence")
        for c in self.clients:
            c.wait_for(lambda s: s["switch"] & 0x0C == 0x04, timeout=10,
                       what="following the second master")
        self.assertLess(time.monotonic() - stopped_at, 5.0)

        before = [c.state()["shutdowns"] for c in self.clients]
        self.m2.command("request 1 0 0")
        for c, b in zip(self.clients, before):
            c.wait_for(lambda s: s["shutdowns"] > b, what="the followed master's Shutdown")
        for node in self.clients + [self.m1, self.m2]:
            self.assertEqual(node.state()["blocked_sends"], 0)


    def test_a_probe_heard_first_does_not_take_the_master_role(self):
        argv = ["ip", "netns", "exec", self.lab.net.pcs["m2"], MONITOR, "--probe", "--broadcast",
                "10.82.0.255", "--socket-id", str(SOCKET_ID), "--seconds", "12"]
        probe = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, start_new_session=True)
        try:
            first = probe.stdout.readline()
            self.assertTrue(first.startswith("probing: "), first)
            for n in (1, 2):  # two probes are out before the master starts
                line = probe.stdout.readline()
                self.assertTrue(line.startswith("probe %d to " % n), line)
            self.m1.command("left")
            started = time.monotonic()
            for c in self.clients:
                c.wait_for(lambda s: s["switch"] & 0x0C == 0x08 and s["applied"] >= 20,
                           timeout=5, what="following the master while the probe runs")
            self.assertLess(time.monotonic() - started, 3.0)
            before = [applied(c) for c in self.clients]
            for c, b in zip(self.clients, before):  # 2 s of the master's datagrams, two probes
                c.wait_for(lambda s: s["applied"] >= b + 400 and s["switch"] & 0x0C == 0x08,
                           timeout=10, what="the master followed while the probe goes on")
            self.assertIsNone(probe.poll(), "the probe ran all along")
        finally:
            os.killpg(probe.pid, signal.SIGTERM)
            probe.communicate(timeout=10)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if not (NODE and MONITOR and os.path.exists(NODE) and os.path.exists(MONITOR)):
        print("SKIP: TANDEMIX_NODE and TANDEMIX_MONITOR must name the built programs")
        return 77
    ok, why = tn.NetLab.available()
    if not ok:
        print("SKIP: " + why)
        return 77
    suite = unittest.TestSuite()
    for case in (EveryCard, TwoMasters):
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

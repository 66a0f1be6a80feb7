#!/usr/bin/env python3
"""End-to-end in network namespaces: a cockpit of PCs with and without IPX, no file edited.

Every PC is a native node on one bridge. A PC "with IPX" runs the POSIX stand-in's emulated IPX
(TANDEMIX_EMULATED_IPX: IPX records over UDP on a port of their own, to the LAN's broadcast for
every node); none of them has a UdpTransport line unless the case says so.

  mixed    a master with IPX flies; a client without IPX, a client with IPX and a client kept
           on IPX alone (UdpTransport=0) all follow it; the client with both transports applies
           each Position once (as many as the UDP client, not twice as many)
  masters  a second master on IPX alone beside the first: the client with both transports
           keeps the first (no jump, its Shutdown not carried out) and takes the second only
           after the first has stopped; the client without IPX never hears the second
  udp      a master without IPX: the client with IPX follows it over UDP

Not covered here: a real IPX stack (Windows' NWLink, a node that is the card's MAC address),
WinSock's select over two sockets (the Wine tests' emulated WinSock has it), and a master whose
UDP alone falls silent (the unit tests' timelines have the switch to its other transport).
Exits 77 (skipped) when the namespaces cannot be made. TANDEMIX_NODE names the binary.
"""
import os
import signal
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tandemix_nodes as tn  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
SOCKET_ID = 8000
LAN_BROADCAST = "10.83.0.255"


def client_settings(**extra):
    s = {"SocketID": SOCKET_ID, "NonBlockingMode": 0, "Interval": 1, "Stutters": 0,
         "Autostart": 0}
    s.update(extra)
    return s


def server_settings(**extra):
    s = {"SocketID": SOCKET_ID, "NonBlockingMode": 0, "Interval": 5,
         "BroadcastAddress": LAN_BROADCAST}
    s.update(extra)
    return s


class Cockpit:
    def __init__(self, tag):
        self.net = tn.NetLab(tag=tag).open()
        self.work = tempfile.mkdtemp(prefix="tandemix-%s-" % tag)
        self.nodes = []
        self.last = 0

    def node(self, name, side, settings, ipx, extra=()):
        self.last += 1
        ns = self.net.add_pc(name, "10.83.0.%d/24" % self.last)
        folder = os.path.join(self.work, name)
        tn.write_settings(folder, settings)
        env = dict(os.environ)
        env.pop("TANDEMIX_EMULATED_IPX", None)
        if ipx:
            env["TANDEMIX_EMULATED_IPX"] = LAN_BROADCAST
        n = tn.native_node(name, NODE, side, folder, list(extra), netns=ns, log_dir=self.work,
                           env=env)
        self.nodes.append(n)
        return n

    def close(self):
        tn.close_all(self.nodes, [self.net], self.work)


def applied_in(nodes, seconds):
    before = [n.state()["applied"] for n in nodes]
    time.sleep(seconds)
    return [n.state()["applied"] - b for n, b in zip(nodes, before)]


def mark(master, on, off):
    master.command("light %d 1" % on)
    master.command("light %d 0" % off)


@unittest.skipUnless(NODE, "TANDEMIX_NODE is not set")
class MixedCockpit(unittest.TestCase):
    def setUp(self):
        self.cockpit = Cockpit("tmx%d" % (os.getpid() % 100000))

    def tearDown(self):
        self.cockpit.close()

    def clients(self):
        c = self.cockpit
        self.udp = c.node("noipx", "client", client_settings(), ipx=False)
        self.both = c.node("withipx", "client", client_settings(), ipx=True)
        self.ipx_only = c.node("ipxonly", "client", client_settings(UdpTransport=0), ipx=True)
        for n in (self.udp, self.both, self.ipx_only):
            n.command("left")
            self.assertEqual(n.state()["run_state"], 1.0, n.name)
            self.assertEqual(n.state()["message_boxes"], 0, n.name)

    def test_a_master_with_ipx_reaches_every_client_and_each_position_is_applied_once(self):
        self.clients()
        master = self.cockpit.node("master", "server", server_settings(), ipx=True, extra=["--fly"])
        master.command("left")
        self.assertEqual(master.state()["run_state"], 1.0)
        self.assertEqual(master.state()["sockets_opened"], 4,
                         "an IPX and a UDP socket, each with its listener for the Reports")
        for n in (self.udp, self.both, self.ipx_only):
            n.wait_for(lambda s: s["applied"] >= 100, what="%s follows" % n.name)
        counts = applied_in([self.udp, self.both, self.ipx_only], 3.0)
        udp, both, ipx_only = counts
        self.assertGreater(udp, 300, counts)  # a Position every 5 ms
        # A copy applied as well would double the count.
        for other in (both, ipx_only):
            self.assertLess(abs(other - udp), 0.15 * udp, counts)
        for n in (self.udp, self.both, self.ipx_only):
            tn.wait_for_marker(master, n)
        self.assertEqual(self.both.state()["sockets_opened"], 2)
        self.assertEqual(self.udp.state()["sockets_opened"], 1)
        for n in (master, self.udp, self.both, self.ipx_only):
            self.assertEqual(n.state()["blocked_sends"], 0, n.name)
            self.assertEqual(n.state()["message_boxes"], 0, n.name)

    def test_one_master_across_both_transports(self):
        self.clients()
        m1 = self.cockpit.node("m1", "server", server_settings(), ipx=True, extra=["--fly"])
        m2 = self.cockpit.node("m2", "server", server_settings(UdpTransport=0), ipx=True)
        mark(m1, 8, 4)
        mark(m2, 4, 8)
        m1.command("left")
        for n in (self.udp, self.both):
            n.wait_for(lambda s: s["switch"] & 0x0C == 0x08 and s["applied"] >= 20,
                       what="%s follows the first master" % n.name)
        m2.command("left")
        self.assertEqual(m2.state()["run_state"], 1.0)
        seen = set()
        deadline = time.monotonic() + 3.0
        while time.monotonic() < deadline:
            seen.add(self.both.state()["switch"] & 0x0C)
            time.sleep(0.05)
        self.assertEqual(seen, {0x08}, "the second master on IPX is not followed")
        before = self.both.state()["shutdowns"]
        m2.command("request 1 0 0")
        m2.wait_for(lambda s: s["requests"]["shutdown"] == 0, what="the burst sent")
        self.assertEqual(tn.wait_for_marker(m1, self.both)["shutdowns"], before,
                         "the Shutdown of the master not followed is not applied")

        m1.command("left")
        stopped = time.monotonic()
        self.both.wait_for(lambda s: s["switch"] & 0x0C == 0x04, timeout=10,
                           what="the second master, after the first's silence")
        self.assertGreater(time.monotonic() - stopped, 0.8, "not before a second of silence")
        udp_applied = self.udp.state()["applied"]
        time.sleep(1.0)
        self.assertEqual(self.udp.state()["applied"], udp_applied,
                         "the PC without IPX does not hear a master on IPX alone")
        self.assertEqual(self.udp.state()["switch"] & 0x0C, 0x08)

    def test_a_master_without_ipx_is_followed_over_udp(self):
        self.clients()
        master = self.cockpit.node("master", "server", server_settings(), ipx=False,
                                   extra=["--fly"])
        master.command("left")
        self.assertEqual(master.state()["sockets_opened"], 2, "UDP and its Reports' listener")
        for n in (self.udp, self.both):
            n.wait_for(lambda s: s["applied"] >= 100, what="%s follows" % n.name)
        self.assertEqual(self.ipx_only.state()["applied"], 0, "IPX alone hears no UDP master")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if not (NODE and os.path.exists(NODE)):
        print("SKIP: TANDEMIX_NODE must name the built program")
        return 77
    ok, why = tn.NetLab.available()
    if not ok:
        print("SKIP: " + why)
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(MixedCockpit)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

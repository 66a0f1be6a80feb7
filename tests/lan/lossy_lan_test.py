#!/usr/bin/env python3
"""A lossy, slow LAN: a server PC, a client PC and an observer PC in network namespaces on a
bridge; the client's input drops 10 % or 30 % of the datagrams (nftables), or its link is
delayed with jitter (VDE hub and wirefilter), or both. Checked for each:

- the client keeps following: it applies samples all along, and every sample it takes is newer
  than the one before (arrival order, seen by a monitor beside the client);
- each clock or shutdown command arrives at least once as often as five copies allow: a
  command is lost only when all five of its copies are, so at a loss rate p about N * p^5 of N
  commands may be missed; more than a bound that such a loss exceeds with probability 1e-6 fails;
- nothing on the server's side notices: it keeps running, shows no message, serves every
  request and lowers it.

Prints one figure line per case. Exits 77 (skipped) without root, nft, vde_switch or wirefilter.
TANDEMIX_NODE and TANDEMIX_MONITOR name the binaries.
"""
import functools
import math
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lan_lab  # noqa: E402
from lan_lab import tn  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
FOLLOW_SECONDS = 8
COMMANDS = 30
COPIES = 5


def binomial_tail(n, p, k):
    """P(X >= k) for X ~ Binomial(n, p)."""
    return sum(math.comb(n, i) * p ** i * (1 - p) ** (n - i) for i in range(k, n + 1))


def allowed_misses(n, p, tail=1e-6):
    """The largest number of missed commands that a loss rate p explains at the `tail` level."""
    k = 0
    while k <= n and binomial_tail(n, p, k + 1) >= tail:
        k += 1
    return k


write_figure = functools.partial(tn.write_figure, file_name="lan.txt")


class LossyLan:
    """One case: a fresh LAN with its fault, the three PCs, the checks."""

    loss_percent = 0
    delay_ms = 0
    jitter_ms = 0
    subnet = 0

    @classmethod
    def setUpClass(cls):
        cls.work, cls.socket_id, cls.port = tn.fresh_run("tandemix-lan-")
        cls.net = "10.79.%d" % cls.subnet
        cls.lab = tn.NetLab(tag="tml%d%d" % (os.getpid() % 10000, cls.subnet)).open()
        cls.server = cls.client = None
        try:
            for i, name in enumerate(("server", "client", "observer"), start=1):
                cls.lab.add_pc(name, "%s.%d/24" % (cls.net, i))
            if cls.loss_percent:
                lan_lab.drop_input(cls.lab.pcs["client"], cls.port, cls.loss_percent)
            if cls.delay_ms:
                lan_lab.delay_link(cls.lab, 1, cls.delay_ms, cls.jitter_ms, cls.work)
            common = {"UdpTransport": 1, "SocketID": cls.socket_id, "NonBlockingMode": 0}
            server_dir = os.path.join(cls.work, "server")
            client_dir = os.path.join(cls.work, "client")
            tn.write_settings(server_dir, dict(common, Interval=5,
                                               BroadcastAddress=cls.net + ".255"))
            tn.write_settings(client_dir, dict(common, Interval=1, Stutters=0))
            cls.client = tn.native_node("client", NODE, "client", client_dir,
                                        netns=cls.lab.pcs["client"], log_dir=cls.work)
            cls.server = tn.native_node("server", NODE, "server", server_dir, ["--fly"],
                                        netns=cls.lab.pcs["server"], log_dir=cls.work)
            cls.client.command("left")
            cls.server.command("left")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for node in (cls.client, cls.server):
            if node:
                node.close()
        cls.lab.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    def name(self):
        parts = []
        if self.loss_percent:
            parts.append("loss %d%%" % self.loss_percent)
        if self.delay_ms:
            parts.append("delay %d+%d ms" % (self.delay_ms, self.jitter_ms))
        return ", ".join(parts)

    def reorder_ms(self):
        return 2 * self.jitter_ms + 10 if self.jitter_ms else 0

    def test_1_client_keeps_following_and_the_server_notices_nothing(self):
        applied_before = self.client.state()["applied"]
        # The observer starts first and ends last: it sees every datagram the client could.
        sent = lan_lab.FileMonitor(MONITOR, self.socket_id, FOLLOW_SECONDS + 1,
                                   self.lab.pcs["observer"], self.work, "observer")
        seen = lan_lab.FileMonitor(MONITOR, self.socket_id, FOLLOW_SECONDS,
                                   self.lab.pcs["client"], self.work, "client")
        seen_lines = seen.finish(FOLLOW_SECONDS + 20)
        sent_lines = sent.finish(FOLLOW_SECONDS + 20)
        received = lan_lab.stamps_in_arrival_order(seen_lines)
        # What was sent while the client's monitor listened: the observer's samples from the
        # client's first to its last.
        broadcast = lan_lab.within(lan_lab.stamps_in_arrival_order(sent_lines), received)
        self.assertGreater(len(broadcast), 100, "the server broadcast all along")
        measured = 1.0 - len(received) / float(len(broadcast))
        older = lan_lab.older_than_previous(received)
        client = self.client.state()
        write_figure("lossy LAN, %s: %d positions sent, %d received (%.1f %% lost), "
                     "%d older than the one before" %
                     (self.name(), len(broadcast), len(received), 100 * max(0.0, measured),
                      older))
        # Following: samples keep coming and none goes back in time.
        self.assertGreater(client["applied"], applied_before + len(broadcast) // 4)
        self.assertEqual(older, 0, "every sample taken is newer than the one before")
        if self.loss_percent:
            self.assertLess(abs(measured - self.loss_percent / 100.0), 0.08,
                            "the loss rule drops about what it says")
        if self.delay_ms:
            # The samples reach the client through the delaying link: the lag from the master's
            # sample to its application here holds the delay.
            lag = client["lag_ms"]["p50"]
            write_figure("lossy LAN, %s: median lag %.1f ms" % (self.name(), lag))
            self.assertGreaterEqual(lag, 0.9 * self.delay_ms)
        self.check_server_unaware()

    def test_2_each_command_arrives_as_often_as_five_copies_allow(self):
        missed = copies_total = 0
        for i in range(COMMANDS):
            shutdown = i % 2 == 1
            before = self.client.state()
            request = "request 1 0 0" if shutdown else "request 0 1 0"
            self.server.command(request)
            # Served and lowered within a few passes.
            self.server.wait_for(lambda s: s["requests"]["shutdown"] == 0 and
                                 s["requests"]["sim_clock"] == 0, timeout=10, poll=0.02,
                                 what="the request served")
            # Every copy that gets through has arrived once a Position sampled after them is
            # applied: later by twice the jitter where the link may reorder.
            after = tn.wait_for_marker(self.server, self.client, self.reorder_ms())
            if shutdown:
                copies = after["shutdowns"] - before["shutdowns"]
            else:
                copies = after["events"]["clock_hour"] - before["events"]["clock_hour"]
            self.assertLessEqual(copies, COPIES, "no command is carried out more than 5 times")
            if not self.loss_percent:
                self.assertEqual(copies, COPIES, "a link that loses nothing carries all five")
            copies_total += copies
            missed += copies == 0
        p = self.loss_percent / 100.0
        # The bound allows for a loss somewhat above the nominal one.
        bound = allowed_misses(COMMANDS, min(1.0, p + 0.05) ** COPIES)
        copy_rate = copies_total / float(COMMANDS * COPIES)
        write_figure("lossy LAN, %s: %d commands, %d missed (at most %d allowed), %.1f %% of "
                     "copies arrived" % (self.name(), COMMANDS, missed, bound, 100 * copy_rate))
        self.assertLessEqual(missed, bound)
        self.assertLess(abs((1.0 - copy_rate) - p), 0.18, "copies get through at the LAN's rate")
        self.check_server_unaware()

    def check_server_unaware(self):
        s = self.server.state()
        self.assertEqual(s["run_state"], 1.0)
        self.assertEqual(s["message_boxes"], 0)
        self.assertTrue(self.server.alive())


def case(name, loss, delay=0, jitter=0, subnet=0):
    return type(name, (LossyLan, unittest.TestCase),
                {"loss_percent": loss, "delay_ms": delay, "jitter_ms": jitter, "subnet": subnet})


Loss10 = case("Loss10", 10, subnet=1)
Loss30 = case("Loss30", 30, subnet=2)
DelayJitter = case("DelayJitter", 0, delay=40, jitter=20, subnet=3)
DelayJitterLoss10 = case("DelayJitterLoss10", 10, delay=40, jitter=20, subnet=4)


def main():
    ok, why = lan_lab.lab_or_skip("nft", "vde_switch", "wirefilter")
    if not ok or not NODE or not MONITOR:
        print("SKIP: " + (why or "TANDEMIX_NODE and TANDEMIX_MONITOR are not set"))
        return lan_lab.SKIP
    suite = unittest.TestSuite()
    for cls in (Loss10, Loss30, DelayJitter, DelayJitterLoss10):
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(cls))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

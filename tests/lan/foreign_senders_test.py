#!/usr/bin/env python3
"""Who a client obeys: a client PC in a network namespace on a bridge (10.78.0.2/24), a peer on
its subnet that runs no Tandemix (10.78.0.9/24), and a host on the same wire but off the subnet
(10.88.0.5/24). Each sends Shutdown, SystemClock and Position datagrams, five copies of each:

- from the host off the subnet they reach the client's PC (a monitor beside the client sees
  them) and change nothing: no shutdown, no system clock, no position;
- from the peer on the subnet, broadcast or sent to the client's own address, every copy is
  obeyed;
- from the client's own PC (loopback, and its own address) every copy is obeyed.

Exits 77 (skipped) without root. TANDEMIX_NODE and TANDEMIX_MONITOR name the binaries.
"""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lan_lab  # noqa: E402
from lan_lab import tn  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
COPIES = 5
# A client sets its clock twice for each SystemClock, with one time (Windows takes the
# daylight-saving state in force at the call; the second call puts the first right).
SETS_PER_CLOCK = 2
CLIENT = "10.78.0.2"
MASTER_SILENCE_S = 1.2  # a client follows another master after 1 s of silence


def shutdown_datagram():
    return bytes([11]) + bytes(39)


def system_clock_datagram(hour, minute, second, day_of_year, year):
    return (bytes([13, 0, hour, minute, second]) + day_of_year.to_bytes(2, "little") +
            year.to_bytes(2, "little") + bytes(31))


def position_datagram(record, switch):
    return bytes([10, 0]) + record + bytes([0, switch])


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class ForeignSenders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work, cls.socket_id, cls.port = tn.fresh_run("tandemix-foreign-")
        cls.lab = tn.NetLab(tag="tmf%d" % (os.getpid() % 100000)).open()
        cls.client = None
        try:
            cls.lab.add_pc("client", CLIENT + "/24")
            cls.lab.add_pc("peer", "10.78.0.9/24")
            cls.lab.add_pc("outsider", "10.88.0.5/24")
            folder = os.path.join(cls.work, "client")
            tn.write_settings(folder, {"UdpTransport": 1, "SocketID": cls.socket_id,
                                       "NonBlockingMode": 0, "Interval": 1, "Stutters": 0})
            cls.client = tn.native_node("client", NODE, "client", folder,
                                        netns=cls.lab.pcs["client"], log_dir=cls.work)
            cls.client.command("left")
            cls.client.wait_for(lambda s: s["run_state"] == 1.0, what="the client running")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.client:
            cls.client.close()
        cls.lab.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    def send_all(self, netns, address, salt):
        """Five copies each of a Shutdown, a SystemClock and a Position datagram; returns what
        the client must show once it has obeyed them. Each sender here is a master of its own,
        which the client takes after a second of silence of the one it followed: wait so long."""
        time.sleep(MASTER_SILENCE_S)
        record = bytes((salt * 7 + i) & 0xFF for i in range(36))
        clock = (10 + salt % 10, 20 + salt % 30, 30 + salt % 20, 60, 2004)
        switch = self.client.state()["switch"]  # the same switch bits: no key event
        for datagram in (shutdown_datagram(), system_clock_datagram(*clock),
                         position_datagram(record, switch)):
            tn.send_raw_datagrams(datagram, address, self.port, COPIES, netns=netns)
        return record.hex(), clock

    def obeyed(self, before, record_hex):
        """The client's state once it shows every copy sent, or the last one within 10 s."""
        try:
            return self.client.wait_for(
                lambda s: s["shutdowns"] - before["shutdowns"] >= COPIES and
                s["system_clock_sets"] - before["system_clock_sets"] >= SETS_PER_CLOCK * COPIES and
                s["applied"] - before["applied"] >= COPIES and s["position"]["hex"] == record_hex,
                timeout=10, poll=0.05, what="every copy obeyed")
        except AssertionError:
            return self.client.state()

    def applied_marker(self, salt):
        """A Position from the peer the client follows, sent after everything else, seen applied:
        a datagram sent before it and taken would have been applied first."""
        record = bytes((salt * 11 + 3 * i) & 0xFF for i in range(36))
        switch = self.client.state()["switch"]
        tn.send_raw_datagrams(position_datagram(record, switch), CLIENT, self.port, 1,
                              netns=self.lab.pcs["peer"])
        return self.client.wait_for(lambda s: s["position"]["hex"] == record.hex(), timeout=10,
                                    poll=0.05, what="the peer's marker Position applied")

    def assert_obeyed(self, before, after, record_hex, clock):
        self.assertEqual(after["shutdowns"] - before["shutdowns"], COPIES)
        self.assertEqual(after["system_clock_sets"] - before["system_clock_sets"],
                         SETS_PER_CLOCK * COPIES)
        self.assertEqual(after["applied"] - before["applied"], COPIES)
        self.assertEqual(after["position"]["hex"], record_hex)
        hour, minute, second, _, year = clock
        c = after["last_system_clock"]
        self.assertEqual((c["year"], c["month"], c["day"], c["hour"], c["minute"], c["second"]),
                         (year, 2, 29, hour, minute, second))

    def assert_ignored(self, before, after):
        """Nothing but the one marker Position was taken."""
        for key in ("shutdowns", "system_clock_sets"):
            self.assertEqual(after[key], before[key], key)
        self.assertEqual(after["applied"], before["applied"] + 1, "the marker alone applied")
        self.assertEqual(after["last_system_clock"], before["last_system_clock"])

    def test_1_a_host_off_the_subnet_is_ignored_though_its_datagrams_arrive(self):
        monitor = lan_lab.FileMonitor(MONITOR, self.socket_id, 3, self.lab.pcs["client"],
                                      self.work, "outsider")
        before = self.client.state()
        self.send_all(self.lab.pcs["outsider"], "255.255.255.255", 1)
        lines = monitor.finish(20)
        after = self.applied_marker(1)
        arrived = sum(1 for line in lines if line.split()[1:2] and
                      line.split()[1].startswith("10.88.0.5:"))
        self.assertEqual(arrived, 3 * COPIES, "the datagrams did reach the client's PC")
        self.assert_ignored(before, after)

    def test_2_a_peer_on_the_subnet_is_obeyed(self):
        for salt, address in ((2, "10.78.0.255"), (3, "255.255.255.255"), (4, CLIENT)):
            with self.subTest(address=address):
                before = self.client.state()
                record_hex, clock = self.send_all(self.lab.pcs["peer"], address, salt)
                self.assert_obeyed(before, self.obeyed(before, record_hex), record_hex, clock)

    def test_3_the_clients_own_pc_is_obeyed(self):
        for salt, address in ((5, "127.0.0.1"), (6, CLIENT)):
            with self.subTest(address=address):
                before = self.client.state()
                record_hex, clock = self.send_all(self.lab.pcs["client"], address, salt)
                self.assert_obeyed(before, self.obeyed(before, record_hex), record_hex, clock)


def main():
    ok, why = lan_lab.lab_or_skip()
    if not ok or not NODE or not MONITOR:
        print("SKIP: " + (why or "TANDEMIX_NODE and TANDEMIX_MONITOR are not set"))
        return lan_lab.SKIP
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ForeignSenders)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The real client .gau under Wine (tandemix-host) sends its Reports on the loopback broadcast:
one a second from the endpoint's socket to the data port + 1, every field as laid out, the
master it follows, the counts of what arrived, a SystemClock whose two SetLocalTime calls (one
time, both refused with 1314 by the host's recorder) mark that period's Report alone, and a
last Report (state 0) at the stop. Its SocketID is not the default, so each Report also goes
to the default's report port (16416), the same bytes.

The Reports are read with the tests' own decoder (tandemix_nodes), from the layout's table, not
with the code under test. Nothing leaves this machine: the datagrams go to 127.0.0.1 and
127.255.255.255, and the host's guard refuses anything else.

Needs the Windows build (TANDEMIX_WINDOWS_BUILD), Wine and a display (xvfb-run -a). Exits 77
(skipped) when one is missing.
"""
import os
import random
import shutil
import socket
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import tandemix_nodes as tn  # noqa: E402

WINDOWS_BUILD = os.environ.get("TANDEMIX_WINDOWS_BUILD", os.path.join(tn.SOURCE, "build",
                                                                       "windows"))
HOST_EXE = os.path.join(WINDOWS_BUILD, "tandemix-host.exe")
CLIENT_GAU = os.path.join(WINDOWS_BUILD, "tandemix_client.gau")
PREFIX = os.environ.get("WINEPREFIX", os.path.join(tn.SOURCE, "build", "wineprefix"))

FOLLOWS, CLOCK_REFUSED = tn.REPORT_FOLLOWS, tn.REPORT_CLOCK_REFUSED
POSITIONS = 120
DEFAULT_REPORT_PORT = tn.udp_port_of(8000) + 1
REFUSED = 3  # 39-byte datagrams
decode = tn.decode_report


class WineReports(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tandemix-wine-reports-")
        # A SocketID of its own whose data port and report port are both free of the others'.
        # The report port's rule at its edge (a data port of 65535) is proven on the native
        # client (client_reports_test), where a run of its own on that port can be told apart.
        self.socket_id = random.randint(40000, 59999)
        self.data_port = tn.udp_port_of(self.socket_id)
        self.report_port = tn.report_port_of(self.socket_id)
        self.client = None
        self.drive = None
        self.listener = tn.ReportListener(self.report_port)
        self.default_listener = tn.ReportListener(DEFAULT_REPORT_PORT)

    def tearDown(self):
        if self.client:
            self.client.close()
        if self.drive:
            self.drive.close()
        self.listener.close()
        self.default_listener.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    def send_datagrams(self):
        """Positions at 100 a second from 127.0.0.1, three of a wrong length and one
        SystemClock among them."""
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        position = bytes([10]) + bytes(39)
        clock = bytes([13, 0, 9, 15, 0, 60, 0, 0xD4, 0x07]) + bytes(31)
        for i in range(POSITIONS):
            out.sendto(position, ("127.0.0.1", self.data_port))
            if i == 40:
                out.sendto(clock, ("127.0.0.1", self.data_port))
            if i in (50, 60, 70):
                out.sendto(bytes([10]) + bytes(38), ("127.0.0.1", self.data_port))
            time.sleep(0.01)
        out.close()

    def test_the_real_client_reports_once_a_second_and_once_more_at_the_stop(self):
        folder = os.path.join(self.work, "client")
        tn.write_settings(folder, {"SocketID": self.socket_id, "Interval": 1,
                                   "BroadcastAddress": "127.255.255.255"})
        self.drive = tn.WineDrive(PREFIX, folder)
        env = dict(os.environ, TANDEMIX_REFUSE_CLOCK="1314")
        self.client = tn.wine_host("wine-reporting-client", HOST_EXE, CLIENT_GAU,
                                   self.drive.root, log_dir=self.work, env=env)
        self.client.wait_line(0, 180)  # Wine's first start can be slow
        started = self.client.command("left")
        self.assertEqual(started["run_state"], 1.0)
        self.assertEqual(started["system_clock_refusal"], 1314)
        self.listener.wait(lambda got: len(got) >= 1, 10, "the first Report")
        self.send_datagrams()
        self.listener.wait(lambda got: len(got) >= 5, 15, "five Reports")
        stopped = self.client.command("left")
        self.assertEqual(stopped["run_state"], 0.0)
        got = self.listener.wait(lambda got: decode(got[-1][1])["state"] == 0
                                 if got and len(got[-1][1]) == 64 else False,
                                 10, "the last Report")
        # The copy of the last Report that goes straight to the master (this test's sender) may
        # follow the broadcast one.
        time.sleep(0.5)
        got = self.listener.reports()
        final = self.client.state()

        for _, data, sender in got:
            self.assertEqual(len(data), 64)
            self.assertEqual(sender[0], "127.0.0.1")
        # While it follows a master each Report also goes straight to it: here the listener
        # takes both, the same bytes one after the other. Counted once each below.
        kept = [data for i, (_, data, _) in enumerate(got) if i == 0 or data != got[i - 1][1]]
        to_master = len(got) - len(kept)
        following_reports = sum(1 for data in kept if decode(data)["flags"] & FOLLOWS)
        self.assertGreater(to_master, 0, "no copy to the master")
        self.assertLessEqual(to_master, following_reports)
        reports = [decode(data) for data in kept]
        running, last = reports[:-1], reports[-1]
        for i, r in enumerate(reports):
            with self.subTest(report=i):
                self.assertEqual((r["type"], r["version"]), (0x71, 1))
                self.assertEqual(r["socket_id"], self.socket_id)
                self.assertEqual(r["transport"], 1, "Wine has no IPX: UDP")
                self.assertEqual((r["zero7"], r["zero14"]), (0, b"\0\0"))
                self.assertEqual(r["release"], 0x0100)
                self.assertEqual(r["interval"], 1)
                self.assertEqual(r["flags"] & 0x03, 0, "blocking, no Autostart")
                name = r["name"].split(b"\0")[0]
                self.assertTrue(0 < len(name) <= 15 and name.isascii(), r["name"])
                self.assertEqual(r["name"][15], 0)
        self.assertTrue(all(r["state"] == 1 for r in running))
        self.assertEqual(last["state"], 0)
        # Once a second: each running Report a second later in the run than the one before.
        self.assertEqual([r["uptime"] for r in running], list(range(1, len(running) + 1)))
        for r in running:
            self.assertGreaterEqual(r["period"], 500)
            self.assertLess(r["period"], 2000)
        self.assertLess(last["period"], 2000)

        applied = sum(r["applied"] for r in reports)
        self.assertEqual(applied, final["applied"], "every Position applied is counted")
        self.assertGreaterEqual(applied, POSITIONS * 9 // 10)
        self.assertEqual(sum(r["refused"] for r in reports), REFUSED)
        self.assertEqual(sum(r["received"] for r in reports), applied + 1 + REFUSED,
                         "received: the Positions, one SystemClock, the refused")
        following = [r for r in running if r["applied"] > 0]
        self.assertGreater(len(following), 0)
        for r in following:
            self.assertEqual(r["master"], bytes([127, 0, 0, 1, 0, 0]))
            self.assertEqual(r["flags"] & FOLLOWS, FOLLOWS)
            self.assertLess(r["since_position"], 1000)
        self.assertEqual(reports[0]["since_position"], 0xFFFFFFFF, "no Position before them")
        self.assertEqual(reports[0]["master"], bytes(6))

        # The SystemClock came; the recorder refused it with 1314: that period's Report has the
        # flag and the error, no other Report either. Nothing was shown.
        refused_at = [i for i, r in enumerate(reports) if r["flags"] & CLOCK_REFUSED]
        self.assertEqual(len(refused_at), 1, [r["flags"] for r in reports])
        self.assertEqual([r["clock_error"] for r in reports],
                         [1314 if i == refused_at[0] else 0 for i in range(len(reports))])
        # Its time was set twice, both calls with the datagram's: 29 February 2004, 09:15:00.
        self.assertEqual(final["system_clock_sets"], 2)
        self.assertEqual(final["system_clock_before_last"], final["last_system_clock"])
        self.assertEqual(final["last_system_clock"],
                         {"year": 2004, "month": 2, "day": 29, "hour": 9, "minute": 15,
                          "second": 0, "milliseconds": 0})
        self.assertEqual(final["message_boxes"], 0)
        self.assertEqual(final["blocked_sends"], 0, "nothing but the loopback broadcast")
        # Each Report to the default's report port as well (other tests on this machine's
        # loopback may report there too: those of this SocketID alone).
        def ours(got):
            return [d for _, d, _ in got
                    if len(d) == 64 and decode(d)["socket_id"] == self.socket_id]
        copies = ours(self.default_listener.wait(lambda got: len(ours(got)) >= len(reports), 10,
                                                 "the copies at the default's report port"))
        self.assertEqual(copies, kept, "the master's copies go to its own report port alone")
        self.assertEqual(final["sent_other"], 2 * len(reports) + (len(got) - len(kept)))


def main():
    return tn.run_wine_tests(WineReports, PREFIX, (HOST_EXE, CLIENT_GAU))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The real master and two clients (tandemix-node) on ns-3's 802.11g channel (tandemix-wifi-bed),
the clients at 20 m and 40 m, in a short run of each of three destinations of the server: the
broadcast `*`, a unicast to the far client, and `clients` (a unicast copy to each client that
reports, and the broadcast once a second). Checked:

- the bed carries the link: every addressed client applies Positions in every window of the run
  (where the simulator kept up with the wall clock), and no client applies more than its station
  took off the air, nor that more than was sent;
- the air behaves as 802.11 does: broadcast frames go once and are never acknowledged, unicast
  frames are acknowledged and retried;
- a unicast, and `clients`, lose no more Positions than the broadcast at the far client (where
  the broadcast loses frames), and the master notices nothing in any mode.

Lost is counted per Position: where `clients` sends one both as the broadcast and as a copy,
the repeat is taken off what was sent and what was applied.

Which clients a BroadcastAddress reaches is checked on its own first, from a table. Prints one
figure line per client and mode (with the airtime and the real-time simulator's lag). Exits 77
(skipped) without root or without the bed (ns-3's libns3-dev). TANDEMIX_NODE names the node and
TANDEMIX_WIFI_BED the bed (default: beside the node).
"""
import functools
import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wifi_lab  # noqa: E402
from wifi_lab import tn  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
BED = os.environ.get("TANDEMIX_WIFI_BED") or os.path.join(os.path.dirname(NODE),
                                                          "tandemix-wifi-bed")
# Long enough that the far client's start under `clients` (until a Report of its gets through
# the lossy air, it hears only the broadcast once a second) weighs little against its run.
SECONDS = 12
MODES = (("broadcast", "*"), ("unicast", "{far}"), ("clients", "clients"))

write_figure = functools.partial(tn.write_figure, file_name="wifi.txt")


class AddressedClients(unittest.TestCase):
    CLIENTS = [("near", "10.83.0.2", 24), ("far", "10.83.0.3", 24)]
    CASES = [
        ("*", ["near", "far"]),
        ("clients", ["near", "far"]),
        ("10.83.0.255", ["near", "far"]),
        ("255.255.255.255", ["near", "far"]),
        ("10.83.0.3", ["far"]),
        ("10.83.0.2", ["near"]),
        ("10.83.0.2,10.83.0.3", ["near", "far"]),
        (" 10.83.0.3 , 10.83.0.9", ["far"]),
        ("10.83.0.9", []),
        ("10.84.0.255", []),
    ]

    def test_each_destination_reaches_its_clients(self):
        for value, wanted in self.CASES:
            with self.subTest(value=value):
                self.assertEqual(wifi_lab.addressed_clients(value, self.CLIENTS), wanted)


class WifiBed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tandemix-wifi-")
        cls.results = {}
        for subnet, (name, address) in enumerate(MODES):
            folder = os.path.join(cls.work, name)
            os.makedirs(folder)
            cls.results[name] = wifi_lab.run_flight(BED, NODE, address, SECONDS, folder,
                                                    subnet=subnet)
            for line in wifi_lab.describe(cls.results[name]):
                write_figure(line)

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    def test_1_each_addressed_client_follows_all_along(self):
        for mode, result in self.results.items():
            for name, c in result["clients"].items():
                with self.subTest(mode=mode, client=name):
                    if not c["addressed"]:
                        self.assertEqual(c["applied"], 0, "a client not addressed hears nothing")
                        continue
                    self.assertGreater(c["sent"], 100 * SECONDS, "the master sent all along")
                    self.assertGreaterEqual(len(c["windows"]), SECONDS // 2 - 1)
                    # A window in which the simulator itself fell behind (a busy machine)
                    # says nothing of the link.
                    counts = [w["lag_ms"]["count"] for w in c["windows"]
                              if w["bed_lag_max_ms"] <= wifi_lab.BED_BEHIND_MS]
                    self.assertTrue(counts, "the bed kept up in no window at all")
                    self.assertTrue(all(n > 0 for n in counts),
                                    "Positions applied in every window: %s" % counts)
                    self.assertLessEqual(c["applied"], c["delivered"])
                    self.assertLessEqual(c["delivered"], c["sent"])
                    self.assertGreater(c["applied"], c["sent"] // 2)

    def test_2_the_air_acknowledges_and_retries_unicast_frames_only(self):
        master = lambda mode: self.results[mode]["bed"]["stations"][0]  # noqa: E731
        far = lambda mode: self.results[mode]["bed"]["stations"][2]  # noqa: E731
        broadcast, unicast = master("broadcast"), master("unicast")
        self.assertGreater(broadcast["group_data"]["frames"], 100 * SECONDS)
        # The Positions go as broadcasts alone. The master's few unicast frames there answer
        # the clients' ARP for it (each client's Reports also go straight to the master), and
        # an acknowledgement answers a unicast frame only, never a broadcast one.
        self.assertEqual(sum(st["sent_to_port"] for st in self.results["broadcast"]["bed"]
                             ["stations"]), 0, "no Position sent unicast")
        self.assertLessEqual(broadcast["unicast_data"]["frames"], 2 * SECONDS)
        self.assertLessEqual(far("broadcast")["acks"]["frames"],
                             broadcast["unicast_data"]["frames"] + broadcast["retries"]["frames"],
                             "a broadcast is never acknowledged")
        self.assertGreater(unicast["unicast_data"]["frames"], 100 * SECONDS)
        self.assertGreater(unicast["retries"]["frames"], 0, "a channel that loses frames")
        self.assertGreater(far("unicast")["acks"]["frames"], 0)
        self.assertGreater(self.results["unicast"]["airtime_us"], 0)
        # "clients": each Position a unicast copy to each client that reports, acknowledged
        # and retried, and the broadcast only about once a second for a client not yet heard.
        clients = master("clients")
        self.assertGreater(clients["unicast_data"]["frames"], 2 * 100 * SECONDS)
        self.assertGreater(clients["group_data"]["frames"], 0)
        self.assertLess(clients["group_data"]["frames"], clients["unicast_data"]["frames"] // 20)
        self.assertGreater(far("clients")["acks"]["frames"], 0)

    def test_3_unicast_loses_no_more_than_broadcast_and_the_master_notices_nothing(self):
        broadcast = self.results["broadcast"]["clients"]["far"]
        self.assertGreater(broadcast["lost"], 0, "the far client is where frames are lost")
        for mode in ("unicast", "clients"):
            with self.subTest(mode=mode):
                far = self.results[mode]["clients"]["far"]
                self.assertLessEqual(far["lost_percent"], broadcast["lost_percent"])
        for mode, result in self.results.items():
            with self.subTest(mode=mode):
                self.assertEqual(result["master_messages"], 0)


def main():
    table = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(AddressedClients))
    if not table.wasSuccessful():
        return 1
    ok, why = wifi_lab.available(BED, NODE)
    if not ok:
        print("SKIP: " + why)
        return wifi_lab.SKIP
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(WifiBed))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

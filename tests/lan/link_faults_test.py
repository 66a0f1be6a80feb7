#!/usr/bin/env python3
"""Faults of a cockpit's LAN survived, in figures: a master PC (10.83.0.1/24,
BroadcastAddress=*) and two client PCs (10.83.0.11, 10.83.0.12) in network namespaces on a
bridge, native tandemix-node processes. "Follows" means: the client applies a sample the master
wrote after the moment in question (the sample stamp is the master's wall clock, which every
process of this machine reads alike).

  master card    the master's card goes down and comes back, three times mid-flight: the clients
                 go quiet while it is down and follow again within 1.5 s of its return;
  master address the master's address changes (a renewed lease gives it 10.83.0.5): the clients
                 refuse the new address for the old one's second of silence, then follow it;
  client card    a client's card goes away and comes back: its Receiver goes on (running, no
                 message), follows again when the card is back, and stops within its bound while
                 the card is gone, right after it is back, and while it follows; the other client
                 follows throughout; the same for the real client .gau under Wine (its own
                 wineserver inside its PC's namespace), when the Windows build, Wine and xvfb-run
                 are there;
  master restart the master's simulator starts and stops 100 times while the clients run: they
                 follow each new start.

Prints one figure line per case. Exits 77 (skipped) without root. TANDEMIX_NODE and
TANDEMIX_MONITOR name the binaries.
"""
import functools
import os
import random
import shutil
import statistics
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lan_lab  # noqa: E402
from lan_lab import tn  # noqa: E402

NODE = os.path.abspath(os.environ["TANDEMIX_NODE"]) if os.environ.get("TANDEMIX_NODE") else ""
MONITOR = (os.path.abspath(os.environ["TANDEMIX_MONITOR"]) if os.environ.get("TANDEMIX_MONITOR")
           else "")
WINDOWS_BUILD = os.environ.get("TANDEMIX_WINDOWS_BUILD", os.path.join(tn.SOURCE, "build",
                                                                       "windows"))
PREFIX = os.environ.get("WINEPREFIX", os.path.join(tn.SOURCE, "build", "wineprefix"))
MASTER, MASTER_RENEWED = "10.83.0.1", "10.83.0.5"
CLIENTS = (("c1", "10.83.0.11"), ("c2", "10.83.0.12"))
BACK_WITHIN_S = 1.5        # the master's interface list is taken again every second
MASTER_SILENCE_S = 1.0     # a client takes another master after this much silence
# A blocking client's stop: 50 ms for the worker to see the flag, its Interval (1 ms), and its
# wait's 100 ms bound; the rest is room for the command's way through the pipes of a loaded
# machine.
STOP_BOUND_S = 0.151
STOP_ROOM_S = 0.35
RESTARTS = 100
# A sample written within this long before a moment may already have been on its way.
STAMP_SLACK_S = 0.05


write_figure = functools.partial(tn.write_figure, file_name="lan.txt")


def stamp_after(state, moment_us):
    """Whether the client's position carries a sample written after `moment_us` (wall clock,
    microseconds, modulo 2^32 as the stamp)."""
    if state["applied"] == 0:
        return False
    return ((state["position"]["stamp"] - moment_us) & 0xFFFFFFFF) < 0x80000000


def wall_us():
    return int(time.time() * 1e6) & 0xFFFFFFFF


def follow_time(clients, moment_us, timeout):
    """Seconds from now until every client follows a sample newer than `moment_us`; None for a
    client that does not within `timeout`."""
    start = time.monotonic()
    times = [None] * len(clients)
    while time.monotonic() - start < timeout and None in times:
        for i, c in enumerate(clients):
            if times[i] is None and stamp_after(c.state(), moment_us):
                times[i] = time.monotonic() - start
        time.sleep(0.01)
    return times


def wait_quiet(client, quiet_s, timeout):
    """Waits until the client applies nothing for `quiet_s`; returns whether it did."""
    deadline = time.monotonic() + timeout
    last, since = client.state()["applied"], time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = client.state()["applied"]
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet_s:
            return True
    return False


def timed_stop(client):
    """Clicks a running client off; returns the seconds until it says it stopped."""
    start = time.monotonic()
    state = client.command("left")
    took = time.monotonic() - start
    if state["run_state"] != 0.0:
        raise AssertionError("%s did not stop: %s" % (client.name, state["run_state"]))
    return took


class Lab:
    def __init__(self, tag):
        self.net = tn.NetLab(tag=tag).open()
        self.work = tempfile.mkdtemp(prefix="tandemix-%s-" % tag)
        self.socket_id = random.randint(20000, 60000)
        self.nodes = []
        try:
            self.net.add_pc("master", MASTER + "/24")
            for name, address in CLIENTS:
                self.net.add_pc(name, address + "/24")
            self.clients = [self.node(name, "client", {"Interval": 1}) for name, _ in CLIENTS]
            for c in self.clients:
                c.command("left")
                c.wait_for(lambda s: s["run_state"] == 1.0, what="the client running")
        except Exception:
            self.close()
            raise

    def node(self, name, side, settings, extra=(), folder_name=None):
        folder = os.path.join(self.work, folder_name or name)
        common = {"UdpTransport": 1, "SocketID": self.socket_id, "NonBlockingMode": 0,
                  "Stutters": 0}
        tn.write_settings(folder, dict(common, **settings))
        n = tn.native_node(name, NODE, side, folder, list(extra), netns=self.net.pcs[name],
                           log_dir=self.work)
        self.nodes.append(n)
        return n

    def master(self):
        m = self.node("master", "server", {"Interval": 5, "BroadcastAddress": "*"},
                      ["--fly", "--step-ms", "5"])
        m.command("left")
        return m

    def ip(self, pc, *args):
        return self.net._ip("-n", self.net.pcs[pc], *args)

    def close(self):
        tn.close_all(self.nodes, [self.net], self.work)


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class LinkFaults(unittest.TestCase):
    def setUp(self):
        self.lab = Lab("tmk%d" % (os.getpid() % 100000))

    def tearDown(self):
        self.lab.close()

    def assert_follows(self, moment_us, within_s, what):
        times = follow_time(self.lab.clients, moment_us, within_s + 5)
        self.assertNotIn(None, times, "%s: a client does not follow (%s)" % (what, times))
        return max(times)

    def assert_still_running(self, client):
        s = client.state()
        self.assertEqual(s["run_state"], 1.0, client.name)
        self.assertEqual(s["message_boxes"], 0, s.get("last_message"))
        return s

    def test_the_masters_card_goes_down_and_comes_back(self):
        master = self.lab.master()
        self.assert_follows(wall_us(), 5, "the first start")
        backs = []
        for _ in range(3):
            self.lab.ip("master", "link", "set", "eth0", "down")
            for c in self.lab.clients:
                self.assertTrue(wait_quiet(c, 1.2, 10), "%s goes quiet" % c.name)
            self.lab.ip("master", "link", "set", "eth0", "up")
            back = self.assert_follows(wall_us() - int(STAMP_SLACK_S * 1e6), BACK_WITHIN_S,
                                       "the card back")
            self.assertLessEqual(back, BACK_WITHIN_S)
            backs.append(back)
        self.assertEqual(master.state()["run_state"], 1.0)
        write_figure("master card down and up, 3 times: the clients follow again %s s after "
                     "its return (at most %.1f s)" %
                     (", ".join("%.2f" % b for b in backs), BACK_WITHIN_S))

    def test_the_masters_address_changes(self):
        self.lab.master()
        self.assert_follows(wall_us(), 5, "the first start")
        monitor = lan_lab.FileMonitor(MONITOR, self.lab.socket_id, 6, self.lab.net.pcs["c1"],
                                      self.lab.work, "renewed")
        self.lab.net._ip("-n", self.lab.net.pcs["master"], "-batch", self.batch(
            "addr del %s/24 dev eth0" % MASTER, "addr add %s/24 dev eth0" % MASTER_RENEWED,
            "route replace default dev eth0"))
        # From here on the old address is gone: a sample written later leaves from the new one.
        changed_us = wall_us()
        took = self.assert_follows(changed_us, MASTER_SILENCE_S + 2, "the new address")
        lines = monitor.finish(20)
        from_new = [l for l in lines if l.split()[1:2] and
                    l.split()[1].startswith(MASTER_RENEWED + ":")]
        self.assertTrue(from_new, "the new address sent")
        self.assertGreaterEqual(took, MASTER_SILENCE_S - 0.1, "not before the old one's silence")
        self.assertLessEqual(took, MASTER_SILENCE_S + 1.0)
        write_figure("master address changed to a new one: the clients follow it %.2f s later "
                     "(the old one's silence %.1f s)" % (took, MASTER_SILENCE_S))

    def batch(self, *commands):
        path = os.path.join(self.lab.work, "batch-%d.txt" % int(time.monotonic() * 1000))
        with open(path, "w") as f:
            f.write("\n".join(commands) + "\n")
        return path

    def test_a_clients_card_goes_away_and_comes_back(self):
        self.lab.master()
        self.assert_follows(wall_us(), 5, "the first start")
        c1, c2 = self.lab.clients
        stops = []
        self.lab.ip("c1", "link", "set", "eth0", "down")
        self.assertTrue(wait_quiet(c1, 0.5, 10), "c1 hears nothing without its card")
        self.assert_still_running(c1)
        self.assertTrue(stamp_after(c2.state(), wall_us() - 500000), "c2 follows throughout")
        # A stop and a start while the card is gone.
        stops.append(timed_stop(c1))
        self.assertEqual(c1.command("left")["run_state"], 1.0, "starts without its card")
        self.assert_still_running(c1)
        self.lab.ip("c1", "link", "set", "eth0", "up")
        back_us = wall_us() - int(STAMP_SLACK_S * 1e6)
        back = follow_time([c1], back_us, 10)[0]
        self.assertIsNotNone(back, "c1 follows again when its card is back")
        self.assert_still_running(c1)
        # A stop while it follows again, and one at once after the card comes back again.
        stops.append(timed_stop(c1))
        c1.command("left")
        self.lab.ip("c1", "link", "set", "eth0", "down")
        self.lab.ip("c1", "link", "set", "eth0", "up")
        stops.append(timed_stop(c1))
        c1.command("left")
        self.assertIsNotNone(follow_time([c1], wall_us(), 10)[0], "c1 follows after the last")
        self.assertTrue(stamp_after(c2.state(), wall_us() - 500000), "c2 follows throughout")
        for took in stops:
            self.assertLessEqual(took, STOP_BOUND_S + STOP_ROOM_S)
        write_figure("client card gone and back: the Receiver runs on, follows again %.2f s "
                     "after the card's return; stops took %s ms (bound %.0f ms)" %
                     (back, ", ".join("%.0f" % (s * 1000) for s in stops), STOP_BOUND_S * 1000))

    def test_the_real_client_under_wine_loses_its_card_and_gets_it_back(self):
        host_exe = os.path.join(WINDOWS_BUILD, "tandemix-host.exe")
        gau = os.path.join(WINDOWS_BUILD, "tandemix_client.gau")
        if not (os.path.exists(host_exe) and os.path.exists(gau) and shutil.which("wine") and
                shutil.which("xvfb-run")):
            self.skipTest("the Windows build, Wine or xvfb-run is missing")
        if not os.path.exists(os.path.join(PREFIX, "system.reg")):
            tn.prepare_wine_prefix(PREFIX)
        ns = self.lab.net.add_pc("w1", "10.83.0.21/24")
        wineserver = tn.NamespaceWineServer(PREFIX, ns, self.lab.net.tag)
        drive = None
        try:
            folder = os.path.join(self.lab.work, "w1")
            tn.write_settings(folder, {"UdpTransport": 1, "SocketID": self.lab.socket_id,
                                       "NonBlockingMode": 0, "Interval": 1, "Stutters": 0})
            drive = tn.WineDrive(wineserver.prefix, folder)
            argv = ["ip", "netns", "exec", ns, "xvfb-run", "-a",
                    os.path.join(tn.SOURCE, "scripts", "wine-run"), host_exe, "--module",
                    tn.windows_path(gau), "--chdir", drive.root]
            client = tn.Node("wine-w1", argv, env=wineserver.env(), log_dir=self.lab.work)
            self.lab.nodes.append(client)
            client.wait_line(0, 180)
            self.assertEqual(client.command("left")["run_state"], 1.0)
            self.lab.master()
            self.assertIsNotNone(follow_time([client], wall_us(), 20)[0], "follows at first")
            stops = []
            self.lab.ip("w1", "link", "set", "eth0", "down")
            self.assertTrue(wait_quiet(client, 0.5, 10), "hears nothing without its card")
            self.assert_still_running(client)
            stops.append(timed_stop(client))
            self.assertEqual(client.command("left")["run_state"], 1.0, "starts without its card")
            self.lab.ip("w1", "link", "set", "eth0", "up")
            back = follow_time([client], wall_us() - int(STAMP_SLACK_S * 1e6), 10)[0]
            self.assertIsNotNone(back, "follows again when its card is back")
            self.assert_still_running(client)
            stops.append(timed_stop(client))
            for took in stops:
                self.assertLessEqual(took, STOP_BOUND_S + STOP_ROOM_S)
            client.close()
            self.lab.nodes.remove(client)
        finally:
            if drive:
                drive.close()
            wineserver.close()
        write_figure("client card gone and back, the real client under Wine: follows again "
                     "%.2f s after the card's return; stops took %s ms (bound %.0f ms)" %
                     (back, ", ".join("%.0f" % (s * 1000) for s in stops), STOP_BOUND_S * 1000))

    def test_the_masters_simulator_starts_and_stops_100_times(self):
        follows = []
        for i in range(RESTARTS):
            started_us = wall_us()
            master = self.lab.node("master", "server", {"Interval": 5, "BroadcastAddress": "*"},
                                   ["--fly", "--step-ms", "5"], folder_name="master-%d" % i)
            master.command("left")
            t = self.assert_follows(started_us, 5, "start %d" % (i + 1))
            follows.append(t)
            master.close()
            self.lab.nodes.remove(master)
            self.assertEqual(master.proc.returncode, 0, "start %d ended cleanly" % (i + 1))
        for c in self.lab.clients:
            self.assert_still_running(c)
        write_figure("master simulator started and stopped %d times: the clients followed each "
                     "start, median %.0f ms, longest %.0f ms after its switch was clicked on" %
                     (RESTARTS, statistics.median(follows) * 1000, max(follows) * 1000))


def main():
    ok, why = lan_lab.lab_or_skip()
    if not ok or not NODE or not MONITOR:
        print("SKIP: " + (why or "TANDEMIX_NODE and TANDEMIX_MONITOR are not set"))
        return lan_lab.SKIP
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(LinkFaults)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

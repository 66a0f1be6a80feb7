#!/usr/bin/env python3
"""The real server .gau under Wine with BroadcastAddress=* on a master PC with three cards, the
third down, each on a bridge of its own; a native client on each of the first two bridges.

The master's Wine gets a wineserver of its own inside the master's namespace
(tandemix_nodes.NamespaceWineServer); only then is its host let out of loopback.

Needs the Windows build (TANDEMIX_WINDOWS_BUILD, default build/windows), Wine and xvfb-run.
Exits 77 (skipped) when they or the namespaces are missing.
"""
import os
import shutil
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tandemix_nodes as tn  # noqa: E402
from cards_masters_test import Lab, client_settings, SOCKET_ID  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
WINDOWS_BUILD = os.environ.get("TANDEMIX_WINDOWS_BUILD", os.path.join(tn.SOURCE, "build",
                                                                       "windows"))
HOST_EXE = os.path.join(WINDOWS_BUILD, "tandemix-host.exe")
SERVER_GAU = os.path.join(WINDOWS_BUILD, "tandemix_server.gau")
PREFIX = os.environ.get("WINEPREFIX", os.path.join(tn.SOURCE, "build", "wineprefix"))


class WineMasterOnEveryCard(unittest.TestCase):
    def setUp(self):
        self.lab = Lab("tmw%d" % (os.getpid() % 100000))
        self.wineserver = None
        try:
            for b in ("br1", "br2"):
                self.lab.bridge(b)
            self.master_ns = self.lab.pc("master")
            self.lab.card("master", "eth0", "10.84.1.1/24", "br0", default_route=True)
            self.lab.card("master", "eth1", "10.84.2.1/24", "br1")
            self.lab.card("master", "eth2", "10.84.3.1/24", "br2", up=False)
            for i, name in enumerate(("pc1", "pc2", "pc3"), start=1):
                self.lab.pc(name)
                self.lab.card(name, "eth0", "10.84.%d.2/24" % i, "br%d" % (i - 1))
            self.clients = [self.lab.node(n, "client", client_settings()) for n in ("pc1", "pc2")]
            for c in self.clients:
                c.command("left")
            self.start_wineserver()
        except Exception:
            self.tearDown()
            raise

    def start_wineserver(self):
        self.wineserver = tn.NamespaceWineServer(PREFIX, self.master_ns, self.lab.net.tag)

    def tearDown(self):
        for n in self.lab.nodes:
            n.close()
        self.lab.nodes = []
        if self.wineserver:
            self.wineserver.close()
        self.lab.close()

    def wine_master(self):
        folder = os.path.join(self.lab.work, "master")
        # No UdpTransport (Wine has no IPX: UDP) and no BroadcastAddress: every card.
        tn.write_settings(folder, {"SocketID": SOCKET_ID, "NonBlockingMode": 0, "Interval": 5})
        env = self.wineserver.env(allow_lan=True)  # it was seen inside the namespace
        argv = ["ip", "netns", "exec", self.master_ns, "xvfb-run", "-a",
                os.path.join(tn.SOURCE, "scripts", "wine-run"), HOST_EXE, "--module",
                tn.windows_path(SERVER_GAU), "--chdir", tn.windows_path(folder), "--fly"]
        node = tn.Node("wine-master", argv, env=env, log_dir=self.lab.work)
        self.lab.nodes.append(node)
        return node

    def test_the_clients_of_both_cards_that_are_up_follow(self):
        master = self.wine_master()
        master.wait_line(0, 180)
        s = master.command("left")
        self.assertEqual((s["run_state"], s["message_boxes"]), (1.0, 0), s)
        for c in self.clients:
            c.wait_for(lambda s: s["applied"] >= 20, timeout=60,
                       what="positions from the Wine master over its own LAN")
        # The LAN of the card that is down hears nothing.
        monitor = tn.start_monitor(MONITOR, SOCKET_ID, 2, netns=self.lab.net.pcs["pc3"],
                                   summary=True)
        lines = tn.finish_monitor(monitor, 20)
        self.assertEqual(lines[-1], "0 datagrams", lines)
        s = master.state()
        self.assertEqual(s["blocked_sends"], 0)
        self.assertGreater(s["sent"].get("10", 0), 0)


def main():
    missing = [p for p in (HOST_EXE, SERVER_GAU, NODE, MONITOR) if not p or not os.path.exists(p)]
    if missing or shutil.which("wine") is None or shutil.which("xvfb-run") is None:
        print("SKIP: the Windows build, Wine or xvfb-run is missing: %s" %
              ", ".join(missing or ["wine or xvfb-run"]))
        return 77
    ok, why = tn.NetLab.available()
    if not ok:
        print("SKIP: " + why)
        return 77
    if not os.path.exists(os.path.join(PREFIX, "system.reg")):
        tn.prepare_wine_prefix(PREFIX)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(WineMasterOnEveryCard)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

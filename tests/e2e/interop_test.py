#!/usr/bin/env python3
"""Interoperation over loopback UDP: the real Windows .gau server under Wine (tandemix-host)
feeding a natively built client, and a native server feeding the real .gau client under Wine.
Both builds speak the same wire.

Needs the Windows build (TANDEMIX_WINDOWS_BUILD, default build/windows), Wine and a display
(run under xvfb-run -a); the case without a settings file runs its PC in network namespaces
(root, xvfb-run). Exits 77 (skipped) when the Windows build or Wine is missing.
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
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
DEFAULT_SOCKET_ID = 8000
WINDOWS_BUILD = os.environ.get("TANDEMIX_WINDOWS_BUILD", os.path.join(tn.SOURCE, "build",
                                                                       "windows"))
HOST_EXE = os.path.join(WINDOWS_BUILD, "tandemix-host.exe")
SERVER_GAU = os.path.join(WINDOWS_BUILD, "tandemix_server.gau")
CLIENT_GAU = os.path.join(WINDOWS_BUILD, "tandemix_client.gau")
PREFIX = os.environ.get("WINEPREFIX", os.path.join(tn.SOURCE, "build", "wineprefix"))
IDC_REMOTE_SYSTEM_TIME = 1010
IDD_REMOTE_OPTIONS = 102
IDD_PARAMETERS = 101
RIGHT_CLICK_WAIT = 20  # Wine's first dialog can take a while to appear


def dialog(state, template):
    for d in state["dialogs"]:
        if d["template"] == template:
            return d
    return None


def item(d, ident):
    for i in d["items"]:
        if i["id"] == ident:
            return i
    return None


class Interop(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tandemix-interop-")
        self.socket_id = random.randint(40000, 59999)  # loopback e2e: 20000-39999
        self.nodes = []
        self.drive = None

    def tearDown(self):
        tn.close_all(self.nodes, [self.drive], self.work)

    def settings(self, name, **extra):
        """A settings file without UdpTransport, as a new user's: Wine has no IPX, so the real
        .gau opens UDP (the native stand-in always does)."""
        folder = os.path.join(self.work, name)
        tn.write_settings(folder, dict({"SocketID": self.socket_id,
                                        "BroadcastAddress": "127.255.255.255"}, **extra))
        return folder

    def assert_follows(self, server, client):
        state = client.wait_for(lambda s: s["run_state"] == 1.0 and s["distinct_samples"] >= 40,
                                timeout=60, what="40 samples applied")
        self.assertEqual(state["update_argument_faults"], 0)
        master = server.state()
        self.assertLess(abs(master["position"]["lat"] - client.state()["position"]["lat"]), 0.01)
        self.assertLess(state["lag_ms"]["p95"], 1000.0, state["lag_ms"])

    def test_windows_server_feeds_native_client(self):
        server_dir = self.settings("server", Interval=5)
        client_dir = self.settings("client", Interval=1)
        client = tn.native_node("native-client", NODE, "client", client_dir, log_dir=self.work)
        self.nodes.append(client)
        server = tn.wine_host("wine-server", HOST_EXE, SERVER_GAU, tn.windows_path(server_dir),
                              ["--fly"], log_dir=self.work)
        self.nodes.append(server)
        server.wait_line(0, 180)  # Wine's first start can be slow
        client.command("left")
        self.assertEqual(server.command("left")["run_state"], 1.0)
        self.assert_follows(server, client)
        # The remote options dialog of the running server: keep FS time, add System time, OK.
        server.command("clock 7 45 30 61 2004")
        server.command("right")
        opened = server.wait_for(lambda s: dialog(s, IDD_REMOTE_OPTIONS) is not None,
                                 timeout=RIGHT_CLICK_WAIT, what="remote options dialog")
        d = dialog(opened, IDD_REMOTE_OPTIONS)
        self.assertEqual(d["owner_is_main"], 1)
        if not item(d, IDC_REMOTE_SYSTEM_TIME)["checked"]:
            server.command("check %d %d" % (IDC_REMOTE_SYSTEM_TIME, IDD_REMOTE_OPTIONS))
        before = client.state()
        self.assertEqual(server.command("ok %d" % IDD_REMOTE_OPTIONS)["error"], "")
        s = client.wait_for(lambda s: s["system_clock_sets"] > before["system_clock_sets"] and
                            s["clock"]["hour"] == 7, timeout=15, what="both clocks set")
        t = s["last_system_clock"]
        self.assertEqual((t["year"], t["month"], t["day"], t["hour"], t["minute"]),
                         (2004, 3, 1, 7, 45))
        # Lower the system-clock request again: uncheck the box and OK.
        server.command("right")
        server.wait_for(lambda s: dialog(s, IDD_REMOTE_OPTIONS) is not None,
                        timeout=RIGHT_CLICK_WAIT, what="remote options dialog again")
        server.command("check %d %d" % (IDC_REMOTE_SYSTEM_TIME, IDD_REMOTE_OPTIONS))
        server.command("ok %d" % IDD_REMOTE_OPTIONS)
        sent = server.state()["sent"]
        self.assertGreater(sent.get("14", 0), 0)  # the BothClocks burst went out

    def test_without_a_settings_file_the_windows_server_opens_udp_and_nothing_leaves(self):
        # No file: no UdpTransport (Wine refuses IPX with 10047, so UDP) and BroadcastAddress
        # "*", every card of its PC. The PC is a namespace with one card that can broadcast, its
        # own wineserver inside, and a second PC on its LAN listens on the default port. The
        # host is not let out of loopback: its guard refuses every send to that card, so the
        # other PC hears nothing, on any machine.
        ok, why = tn.NetLab.available() if os.geteuid() == 0 else (False, "namespaces need root")
        if not ok:
            self.skipTest(why)
        lab = tn.NetLab(tag="tmo%d" % (os.getpid() % 100000)).open()
        wineserver = None
        try:
            master_ns = lab.add_pc("master", "10.87.0.1/24")
            listener_ns = lab.add_pc("pc1", "10.87.0.2/24")
            wineserver = tn.NamespaceWineServer(PREFIX, master_ns, lab.tag)
            folder = os.path.join(self.work, "no-file")
            os.makedirs(folder)
            argv = ["ip", "netns", "exec", master_ns, "xvfb-run", "-a",
                    os.path.join(tn.SOURCE, "scripts", "wine-run"), HOST_EXE, "--module",
                    tn.windows_path(SERVER_GAU), "--chdir", tn.windows_path(folder)]
            server = tn.Node("wine-no-file", argv, env=wineserver.env(allow_lan=False),
                             log_dir=self.work)
            self.nodes.append(server)
            server.wait_line(0, 180)
            monitor = tn.start_monitor(MONITOR, DEFAULT_SOCKET_ID, 5, netns=listener_ns,
                                       summary=True)
            s = server.command("left")
            # UDP and its listener for the clients' Reports (Wine has no IPX to open beside).
            self.assertEqual((s["run_state"], s["message_boxes"], s["sockets_opened"]),
                             (1.0, 0, 2))
            s = server.wait_for(lambda s: s["blocked_sends"] >= 20, timeout=20,
                                what="20 sends to the card refused")
            self.assertEqual(s["sent"], {}, "nothing left this PC")
            self.assertEqual(server.command("left")["run_state"], 0.0)
            lines = tn.finish_monitor(monitor, 30)
            self.assertEqual(lines[-1] if lines else None, "0 datagrams", lines)
        finally:
            for node in self.nodes:
                node.close()
            self.nodes = []
            if wineserver:
                wineserver.close()
            lab.close()

    def test_ipx_only_without_ipx_the_windows_server_reports_once_and_stays_stopped(self):
        # UdpTransport=0 by hand: IPX only, which this PC does not have.
        folder = os.path.join(self.work, "no-ipx")
        tn.write_settings(folder, {"UdpTransport": 0, "BroadcastAddress": "127.255.255.255"})
        server = tn.wine_host("wine-no-ipx", HOST_EXE, SERVER_GAU, tn.windows_path(folder),
                              log_dir=self.work)
        self.nodes.append(server)
        server.wait_line(0, 180)
        s = server.command("left")
        self.assertEqual(s["run_state"], 0.0)
        self.assertEqual(s["message_boxes"], 1)
        self.assertIn("Network error 10047 on socket() in routine AssignSocket().",
                      s["last_message"])
        self.assertEqual(s["last_message_caption"], "Tandemix 2004 Server")
        self.assertEqual(s["last_message_style"], 0x30)
        self.assertEqual(s["sent"], {})
        # The next click tries again, and reports again.
        self.assertEqual(server.command("left")["message_boxes"], 2)

    def test_windows_client_without_an_entry_point_shows_one_message_and_opens_nothing(self):
        client_dir = self.settings("client", Interval=1)
        self.drive = tn.WineDrive(PREFIX, client_dir)
        for entry in ("fetch", "update"):
            with self.subTest(entry=entry):
                client = tn.wine_host("wine-no-" + entry, HOST_EXE, CLIENT_GAU, self.drive.root,
                                      ["--unmapped-entry", entry], log_dir=self.work)
                self.nodes.append(client)
                self.assertEqual(client.wait_line(0, 180)["entry_points_fixed"], 0)
                s = client.command("left")
                self.assertEqual(s["run_state"], 0.0)
                self.assertEqual(s["message_boxes"], 1)
                self.assertEqual(s["last_message"],
                                 "This simulator has no Tandemix entry points at 0x20E77F00 "
                                 "and 0x20E37070.\nThe Tandemix client works only in "
                                 "Microsoft Flight Simulator 2004.")
                self.assertEqual(s["last_message_caption"], "Tandemix 2004 Client")
                self.assertEqual(s["last_message_style"], 0x10)
                self.assertEqual(s["sockets_opened"], 0)
                final = client.close()
                self.assertIsNotNone(final, "the host ends with its last state: no crash")
                self.assertEqual(client.proc.returncode, 0)
                self.assertEqual(final["applied"], 0)

    def test_host_commands_drive_the_client_settings_dialog(self):
        client_dir = self.settings("client", Interval=1)
        self.drive = tn.WineDrive(PREFIX, client_dir)
        client = tn.wine_host("wine-client-dialog", HOST_EXE, CLIENT_GAU, self.drive.root,
                              log_dir=self.work)
        self.nodes.append(client)
        client.wait_line(0, 180)
        d = dialog(client.command("right"), IDD_PARAMETERS)
        self.assertIsNotNone(d)
        self.assertEqual(d["owner_is_main"], 1)
        self.assertEqual(item(d, 1005)["text"], str(self.socket_id))
        before = item(d, 1009)["checked"]  # Autostart
        self.assertEqual(client.command("set 1005 4660 %d" % IDD_PARAMETERS)["error"], "")
        d = dialog(client.command("check 1009 %d" % IDD_PARAMETERS), IDD_PARAMETERS)
        self.assertNotEqual(item(d, 1009)["checked"], before)
        s = client.command("ok %d" % IDD_PARAMETERS)
        self.assertIsNone(dialog(s, IDD_PARAMETERS))
        with open(os.path.join(client_dir, "tandemix.ini")) as f:
            text = f.read()
        self.assertIn("SocketID=4660", text)
        self.assertIn("Autostart=%d" % (0 if before else 1), text)
        # Commands for a dialog that is not open change nothing and say so.
        self.assertIn("no open dialog", client.command("ok %d" % IDD_PARAMETERS)["error"])
        self.assertIn("no control", client.command("check 1009")["error"])

    def test_native_server_feeds_windows_client(self):
        server_dir = self.settings("server", Interval=5)
        client_dir = self.settings("client", Interval=1, Autostart=1)
        self.drive = tn.WineDrive(PREFIX, client_dir)
        server = tn.native_node("native-server", NODE, "server", server_dir, ["--fly"],
                                log_dir=self.work)
        self.nodes.append(server)
        client = tn.wine_host("wine-client", HOST_EXE, CLIENT_GAU, self.drive.root,
                              log_dir=self.work)
        self.nodes.append(client)
        client.wait_line(0, 180)
        server.command("left")
        # Autostart: the client starts its Receiver by itself 2 s after setup.
        self.assert_follows(server, client)
        before = client.state()
        server.command("clock 21 5 0 200 2004")
        server.command("request 1 1 0")
        s = client.wait_for(lambda s: s["shutdowns"] > before["shutdowns"] and
                            s["clock"]["hour"] == 21, timeout=15, what="shutdown and clock")
        self.assertEqual(s["shutdown_flags"], 1)
        self.assertEqual(s["system_clock_sets"], before["system_clock_sets"])
        self.assertEqual((s["clock"]["minute"], s["clock"]["day"]), (5, 200))
        self.assertEqual(s["received"].get("11", 0), s["shutdowns"])  # once per copy received
        self.assertEqual(s["blocked_sends"], 0)
        # The module's own imports of the calls that would touch this PC were redirected.
        for name in ("SetLocalTime", "ExitWindowsEx"):
            self.assertGreaterEqual(s["redirected"].get(name, 0), 1, name)


def main():
    return tn.run_wine_tests(Interop, PREFIX, (HOST_EXE, SERVER_GAU, CLIENT_GAU, NODE, MONITOR))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The monitor's link check (`tandemix-monitor --check`): its verdict, the lines that explain
it, and its exit status, for each state of a LAN it names.

  link_check_test.py namespaces   a client PC (10.79.0.2/24) on a bridge with masters on its
                                  subnet, a sender off it (10.89.0.5/24) and a sender that stalls
  link_check_test.py wine         the Windows monitor under Wine on this machine's loopback

Both also send the monitor's probes (--probe) and look at their send guard in this machine's
own network namespace, where a probe may only go to a loopback address.

Exits 77 (skipped) when namespaces cannot be made, or when the Windows build or Wine is missing.
TANDEMIX_NODE and TANDEMIX_MONITOR name the native programs; TANDEMIX_WINDOWS_BUILD the Windows
build (default build/windows).
"""
import os
import random
import shutil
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
WINDOWS_BUILD = os.environ.get("TANDEMIX_WINDOWS_BUILD", os.path.join(tn.SOURCE, "build",
                                                                       "windows"))
MONITOR_EXE = os.path.join(WINDOWS_BUILD, "tandemix-monitor.exe")
CHECK_SECONDS = 3
CLIENT_PC = "10.79.0.2"
MASTERS = {"pc1": "10.79.0.1", "pc3": "10.79.0.3"}
STALLER = "10.79.0.4"
OUTSIDER = "10.89.0.5"
NOTHING_CAUSES = ("the master's switch is off", "a firewall on this PC",
                  "the master is on IPX alone (UdpTransport=0 in its tandemix.ini): remove "
                  "that line, or leave the UdpTransport key out on every PC", "another SocketID",
                  "another network card")

# A sender of Position datagrams, 100 a second, with one pause: the stalling master.
STALLING_SENDER = """
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
port, pause_at, pause, total = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), \
    float(sys.argv[4])
start = time.monotonic()
paused = False
while time.monotonic() - start < total:
    if not paused and time.monotonic() - start >= pause_at:
        time.sleep(pause)
        paused = True
    s.sendto(bytes([10]) + bytes(39), ("255.255.255.255", port))
    time.sleep(0.01)
"""


def probe_line(address):
    return "probe from %s: this LAN and this PC's firewall let the port through" % address


def own_address():
    """A non-loopback address of this machine: a datagram to it stays on the machine even
    when nothing guards the send."""
    r = subprocess.run(["ip", "-4", "-o", "addr", "show", "scope", "global"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in r.stdout.splitlines():
        fields = line.split()
        if "inet" in fields:
            return fields[fields.index("inet") + 1].split("/")[0]
    return None


def without_lan_permission():
    env = dict(os.environ)
    env.pop("TANDEMIX_ALLOW_LAN", None)
    return env


def finish(proc, timeout):
    """The rest of the output of a process whose first line was read already: read through the
    same buffered reader (communicate with a time limit reads the pipe past that buffer)."""
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return proc.stdout.read()


def parse_check(out):
    """The verdict line and the lines after it."""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("verdict: "):
            return line, lines[i + 1:], lines[:i]
    raise AssertionError("no verdict line in:\n" + out)


class Checks:
    """What every case asserts, the same on each network."""

    def assert_nothing_arrives(self, code, out):
        verdict, body, _ = parse_check(out)
        self.assertEqual(code, 1, out)
        self.assertEqual(verdict, "verdict: PROBLEM: nothing arrives")
        self.assertIn("no datagram on UDP port %d" % tn.udp_port_of(self.socket_id), body[0])
        # The causes, the likeliest first, each on its own numbered line.
        for n, cause in enumerate(NOTHING_CAUSES, 1):
            self.assertTrue(body[n].startswith("  %d. " % n) and cause in body[n], (n, body))

    def assert_probe_named(self, code, out, address):
        """Probes alone: no master, but the probe line, once as it comes and once after the
        verdict, and no datagram of an unknown type."""
        verdict, body, before = parse_check(out)
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: no master"), out)
        self.assertEqual(before.count(probe_line(address)), 1, out)
        self.assertEqual(body.count("  " + probe_line(address)), 1, out)
        self.assertNotIn("unknown type", out)

    def assert_guard_refuses(self, code, out, target):
        self.assertEqual(code, 1, out)
        self.assertIn("no probe sent to %s:" % target, out)
        self.assertNotIn("probe 1 to", out)

    def assert_guard_holds_here(self, run_probe, run_check_here):
        """A probe to this machine's own address, from this machine's own namespace: refused,
        and a check listening on the port hears nothing (a datagram to the machine's own
        address would have stayed on the machine, had the guard let it go)."""
        address = own_address()
        if not address:
            self.skipTest("this machine has no address off loopback")
        check = run_check_here()
        try:
            code, out = run_probe(address)
        finally:
            check_out = finish(check, CHECK_SECONDS + 60)
        self.assert_guard_refuses(code, out, address)
        self.assertIn("verdict: PROBLEM: nothing arrives", check_out)


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class LinkCheckInNamespaces(Checks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tandemix-check-")
        cls.socket_id = random.randint(20000, 60000)
        cls.lab = tn.NetLab().open()
        try:
            cls.lab.add_pc("pc2", CLIENT_PC + "/24")
            for name, address in MASTERS.items():
                cls.lab.add_pc(name, address + "/24")
            cls.lab.add_pc("pc4", STALLER + "/24")
            cls.lab.add_pc("outsider", OUTSIDER + "/24")
        except Exception:
            cls.lab.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.lab.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.nodes = []

    def tearDown(self):
        for n in self.nodes:
            n.close()

    def start_master(self, pc):
        """A native server engine on `pc`, broadcasting to 255.255.255.255 inside the lab."""
        folder = os.path.join(self.work, "%s-%d" % (pc, len(self.nodes)))
        tn.write_settings(folder, {"UdpTransport": 1, "SocketID": self.socket_id,
                                   "BroadcastAddress": "255.255.255.255", "Interval": 5})
        node = tn.native_node(pc, NODE, "server", folder, netns=self.lab.pcs[pc],
                              log_dir=self.work)
        self.nodes.append(node)
        node.wait_for(lambda s: s["run_state"] == 0.0, what="the host up")
        node.command("left")
        node.wait_for(lambda s: s["run_state"] == 1.0, what="the server running")
        return node

    def run_check(self, *extra):
        argv = ["ip", "netns", "exec", self.lab.pcs["pc2"], MONITOR, "--check", "--socket-id",
                str(self.socket_id), "--seconds", str(CHECK_SECONDS)] + list(extra)
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=CHECK_SECONDS + 30)
        return r.returncode, r.stdout

    def start_probe(self, pc, *extra, folder=None):
        argv = ["ip", "netns", "exec", self.lab.pcs[pc], MONITOR, "--probe", "--seconds",
                str(CHECK_SECONDS + 2)] + list(extra)
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, cwd=folder, start_new_session=True)
        first = proc.stdout.readline()
        if not first.startswith("probing: "):
            proc.kill()
            self.fail("the probe did not start: %s %s" % (first, proc.communicate()[0]))
        return proc, first

    def test_a_probe_is_named_by_the_check_on_a_client_pc(self):
        port = tn.udp_port_of(self.socket_id)
        folder = os.path.join(self.work, "probe-settings")
        # The server's reading of its file: SocketID with its low 16 bits.
        tn.write_settings(folder, {"SocketID": self.socket_id + 0x10000,
                                   "BroadcastAddress": "10.79.0.255"})
        cases = [  # what the probe is told, where it sends
            ((), folder, "10.79.0.255"),
            (("--broadcast", "255.255.255.255", "--socket-id", str(self.socket_id)), None,
             "255.255.255.255"),
        ]
        for extra, cwd, target in cases:
            with self.subTest(target=target):
                probe, first = self.start_probe("pc1", *extra, folder=cwd)
                try:
                    code, out = self.run_check()
                finally:
                    probe_out = finish(probe, CHECK_SECONDS + 30)
                self.assertIn("UDP port %d (SocketID %d)" % (port, self.socket_id), first)
                self.assertEqual(probe.returncode, 0, probe_out)
                sent = [l for l in probe_out.splitlines() if l.startswith("probe ")]
                self.assertGreaterEqual(len(sent), CHECK_SECONDS, probe_out)
                for n, line in enumerate(sent, 1):
                    self.assertEqual(line, "probe %d to %s:%d" % (n, target, port), probe_out)
                self.assert_probe_named(code, out, MASTERS["pc1"])

    def test_a_probe_beside_a_master_leaves_the_link_ok(self):
        self.start_master("pc1")
        probe, _ = self.start_probe("pc3", "--broadcast", "10.79.0.255", "--socket-id",
                                    str(self.socket_id))
        try:
            code, out = self.run_check()
        finally:
            finish(probe, CHECK_SECONDS + 30)
        verdict, body, _ = parse_check(out)
        self.assertEqual((code, verdict), (0, "verdict: OK"), out)
        self.assertIn("  " + probe_line(MASTERS["pc3"]), body)
        self.assertEqual(len([l for l in body if l.startswith("  master ")]), 1, out)

    def test_the_probe_guard_holds_in_this_machines_namespace(self):
        def run_probe(address):
            r = subprocess.run([MONITOR, "--probe", "--broadcast", address, "--socket-id",
                                str(self.socket_id), "--seconds", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               timeout=60)
            return r.returncode, r.stdout

        def run_check_here():
            return tn.start_monitor(MONITOR, self.socket_id, CHECK_SECONDS, extra=("--check",))
        self.assert_guard_holds_here(run_probe, run_check_here)
        # The limited broadcast, tried only where it cannot leave even if the guard failed: a
        # namespace of its own with loopback alone, which `ip netns` did not pin.
        if shutil.which("unshare"):
            r = subprocess.run(["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"',
                                "sh", MONITOR, "--probe", "--broadcast", "255.255.255.255",
                                "--seconds", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               timeout=60)
            self.assert_guard_refuses(r.returncode, r.stdout, "255.255.255.255")

    def test_the_socket_id_keeps_its_low_16_bits(self):
        cases = [("73536", 8000), ("0x11F40", 8000), ("65535", 65535), ("4294967295", 65535),
                 ("0", 0)]
        for text, kept in cases:
            r = subprocess.run([MONITOR, "--socket-id", text, "--seconds", "0.2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               timeout=60)
            self.assertEqual(r.returncode, 0, (text, r.stderr))
            self.assertIn("listening on UDP port %d (SocketID %d)" % (tn.udp_port_of(kept), kept),
                          r.stdout, text)
        for text in ("-1", "4294967296", "", "8000x"):
            r = subprocess.run([MONITOR, "--socket-id", text, "--seconds", "0.2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               timeout=60)
            self.assertEqual(r.returncode, 2, text)
            self.assertIn("usage:", r.stderr)

    def test_a_good_link_is_ok(self):
        self.start_master("pc1")
        code, out = self.run_check()
        verdict, body, _ = parse_check(out)
        self.assertEqual((code, verdict), (0, "verdict: OK"), out)
        masters = [l for l in body if l.startswith("  master ")]
        self.assertEqual(len(masters), 1, out)
        self.assertIn("master %s:" % MASTERS["pc1"], masters[0])
        rate = float(masters[0].split(", ")[1].split("/s")[0])
        self.assertTrue(50 <= rate <= 400, masters[0])  # Interval 5: some 200 a second
        gap = float(masters[0].split("longest gap ")[1].split(" ms")[0])
        self.assertLess(gap, 1000.0, masters[0])
        self.assertIn("  commands seen: Shutdown 0, SimClock 0, SystemClock 0, BothClocks 0",
                      body)

    def test_silence_names_the_likely_causes(self):
        code, out = self.run_check()
        self.assert_nothing_arrives(code, out)

    def test_two_masters_are_named_on_the_verdict_and_on_each_second(self):
        self.start_master("pc1")
        self.start_master("pc3")
        code, out = self.run_check("--summary")
        verdict, body, before = parse_check(out)
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: more than one master"), out)
        listed = [l for l in body if l.startswith("  more than one master at once:")]
        self.assertEqual(len(listed), 1, out)
        for address in MASTERS.values():
            self.assertIn(address + ":", listed[0])
        seconds = [l for l in before if " s " in l and "/s" in l]
        self.assertGreaterEqual(len(seconds), CHECK_SECONDS - 1, out)
        for line in seconds:
            self.assertTrue(line.endswith("PROBLEM: more than one master"), line)

    def test_a_sender_off_the_subnet_is_named(self):
        self.start_master("pc1")
        self.start_master("outsider")
        code, out = self.run_check("--summary")
        verdict, body, before = parse_check(out)
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: senders off this PC's subnets"),
                         out)
        listed = [l for l in body if l.startswith("  off this PC's subnets")]
        self.assertEqual(len(listed), 1, out)
        self.assertIn(OUTSIDER + ":", listed[0])
        self.assertNotIn(MASTERS["pc1"] + ":", listed[0])
        # The master on the subnet is still the one master.
        self.assertEqual(len([l for l in body if l.startswith("  master %s:" % MASTERS["pc1"])]),
                         1, out)
        self.assertTrue(any(l.endswith("PROBLEM: senders off this PC's subnets") for l in before),
                        out)

    def test_a_stalling_sender_is_named_with_its_gap(self):
        pause = 1.6
        argv = ["ip", "netns", "exec", self.lab.pcs["pc4"], sys.executable, "-c",
                STALLING_SENDER, str(tn.udp_port_of(self.socket_id)), "0.5", str(pause),
                str(CHECK_SECONDS + 1)]
        sender = subprocess.Popen(argv, start_new_session=True)
        try:
            code, out = self.run_check("--summary")
        finally:
            sender.wait(timeout=CHECK_SECONDS + 20)
        verdict, body, before = parse_check(out)
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: the link stalls"), out)
        gap_lines = [l for l in body if l.startswith("    %s:" % STALLER)]
        self.assertEqual(len(gap_lines), 1, out)
        longest = float(gap_lines[0].split("longest gap ")[1].split(" s")[0])
        self.assertTrue(pause <= longest < pause + 0.5, gap_lines[0])
        self.assertIn(", 1 over 1 s", gap_lines[0])
        stalled = [l for l in before if "the link stalls" in l]
        self.assertTrue(1 <= len(stalled) <= 2, out)  # the seconds of the pause, not the others


@unittest.skipUnless(NODE, "TANDEMIX_NODE is not set")
class LinkCheckUnderWine(Checks, unittest.TestCase):
    """The Windows monitor in the release archive, on loopback, fed by a native master."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tandemix-check-wine-")
        self.socket_id = random.randint(40000, 59999)
        self.nodes = []

    def tearDown(self):
        for n in self.nodes:
            n.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    def run_check(self):
        argv = [os.path.join(tn.SOURCE, "scripts", "wine-run"), MONITOR_EXE, "--check",
                "--socket-id", str(self.socket_id), "--seconds", str(CHECK_SECONDS)]
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=300, stdin=subprocess.DEVNULL)
        return r.returncode, r.stdout.replace("\r\n", "\n")

    def wine_probe(self, address, seconds, wait=True):
        argv = [os.path.join(tn.SOURCE, "scripts", "wine-run"), MONITOR_EXE, "--probe",
                "--broadcast", address, "--socket-id", str(self.socket_id), "--seconds",
                str(seconds)]
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, stdin=subprocess.DEVNULL, env=without_lan_permission(),
                                start_new_session=True)
        if not wait:
            return proc
        out, _ = proc.communicate(timeout=300)
        return proc.returncode, out.replace("\r\n", "\n")

    def test_a_probe_from_the_windows_monitor_is_named(self):
        # Wine starts slowly: the check starts once the probe sends, and the probe ends itself.
        probe = self.wine_probe("127.255.255.255", CHECK_SECONDS + 5, wait=False)
        try:
            first = probe.stdout.readline()
            self.assertTrue(first.startswith("probing: "), first)
            check = tn.start_monitor(MONITOR, self.socket_id, CHECK_SECONDS, extra=("--check",))
            out = finish(check, 60)
        finally:
            rest = finish(probe, 120).replace("\r\n", "\n")
        self.assert_probe_named(check.returncode, out, "127.0.0.1")
        self.assertEqual(probe.returncode, 0, rest)
        self.assertIn("probe 2 to 127.255.255.255:%d" % tn.udp_port_of(self.socket_id), rest)

    def test_the_windows_check_names_a_probe(self):
        probe = subprocess.Popen([MONITOR, "--probe", "--broadcast", "127.255.255.255",
                                  "--socket-id", str(self.socket_id), "--seconds", "300"],
                                 stdout=subprocess.DEVNULL, start_new_session=True)
        try:
            code, out = self.run_check()
        finally:
            probe.kill()
            probe.wait(timeout=60)
        self.assert_probe_named(code, out, "127.0.0.1")

    def test_the_probe_guard_holds_under_wine(self):
        self.assert_guard_holds_here(
            lambda address: self.wine_probe(address, 2),
            lambda: tn.start_monitor(MONITOR, self.socket_id, CHECK_SECONDS + 20,
                                     extra=("--check",)))

    def test_a_good_link_is_ok(self):
        folder = os.path.join(self.work, "master")
        tn.write_settings(folder, {"UdpTransport": 1, "SocketID": self.socket_id,
                                   "BroadcastAddress": "127.255.255.255", "Interval": 5})
        master = tn.native_node("master", NODE, "server", folder, log_dir=self.work)
        self.nodes.append(master)
        master.command("left")
        master.wait_for(lambda s: s["run_state"] == 1.0, what="the server running")
        code, out = self.run_check()
        verdict, body, _ = parse_check(out)
        self.assertEqual((code, verdict), (0, "verdict: OK"), out)
        masters = [l for l in body if l.startswith("  master 127.0.0.1:")]
        self.assertEqual(len(masters), 1, out)

    def test_silence_names_the_likely_causes(self):
        code, out = self.run_check()
        self.assert_nothing_arrives(code, out)

    def test_the_windows_monitor_reads_the_file_the_setup_recorded(self):
        """Started as the Start menu starts it, in the program folder, without --socket-id: the
        setup's record there names this PC's tandemix.ini, whose SocketID it listens on."""
        folder = os.path.join(self.work, "program")
        settings = tn.write_settings(os.path.join(self.work, "drive"),
                                     {"SocketID": self.socket_id, "UdpTransport": 1})
        os.makedirs(folder)
        with open(os.path.join(folder, "tandemix-setup.ini"), "w", newline="\r\n") as f:
            f.write("[Install]\nRole=client\n[Settings]\nFile=%s\n" % tn.windows_path(settings))
        r = subprocess.run([os.path.join(tn.SOURCE, "scripts", "wine-run"), MONITOR_EXE,
                            "--check", "--seconds", "1"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=300,
                           stdin=subprocess.DEVNULL, cwd=folder)
        lines = r.stdout.replace("\r\n", "\n").splitlines()
        self.assertEqual(lines[0], "listening on UDP port %d (SocketID %d) for 1 s" %
                         (tn.udp_port_of(self.socket_id), self.socket_id), r.stdout)
        self.assertEqual(lines[1], "settings: %s (the client's, as the setup recorded it): "
                         "SocketID %d, UDP, BroadcastAddress *" %
                         (tn.windows_path(settings), self.socket_id), r.stdout)


def main():
    # A time-out's SIGTERM still takes the namespaces down (through the exit handlers).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    which = sys.argv[1] if len(sys.argv) > 1 else "namespaces"
    if not (NODE and MONITOR and os.path.exists(NODE) and os.path.exists(MONITOR)):
        print("SKIP: TANDEMIX_NODE and TANDEMIX_MONITOR must name the built programs")
        return 77
    if which == "namespaces":
        ok, why = tn.NetLab.available()
        if not ok:
            print("SKIP: " + why)
            return 77
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(LinkCheckInNamespaces)
    elif which == "wine":
        if not os.path.exists(MONITOR_EXE) or shutil.which("wine") is None:
            print("SKIP: %s or Wine is missing" % MONITOR_EXE)
            return 77
        tn.prepare_wine_prefix(os.environ.get("WINEPREFIX",
                                              os.path.join(tn.SOURCE, "build", "wineprefix")))
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(LinkCheckUnderWine)
    else:
        print(__doc__)
        return 2
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

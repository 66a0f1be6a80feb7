#!/usr/bin/env python3
"""The monitor's roll call (`tandemix-monitor --clients`, and `--clients --check`) on a cockpit of
network namespaces: a master PC (10.79.0.1) and three client PCs, native tandemix-nodes, each
with a computer name of its own (TANDEMIX_COMPUTER_NAME):

  LEFT-SEAT  (10.79.0.2) follows the master; its SetLocalTime is refused with error 1314
                         (TANDEMIX_REFUSE_CLOCK, through the stand-in's recorder: never the
                         real SetLocalTime) while SystemClocks arrive, and it follows plainly
                         again once they stop
  RIGHT-SEAT (10.79.0.3) its data port is blocked inbound with nftables: it hears nothing
  INSTRUCTOR (10.79.0.4) follows a second master (10.79.0.5), which sends to it alone and ran
                         before the first

The monitor runs in the master's namespace. Before any client runs, `--clients --check` says
"no client reports" with its causes; then the roll call names each PC with its state, and the
check gives each that does not follow a PROBLEM line of its own. A client stopped by its switch
shows "stopped at", one whose process dies "silent for".

Exits 77 (skipped) without root, namespaces or nft. TANDEMIX_NODE and TANDEMIX_MONITOR name the
native programs.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lan"))
import tandemix_nodes as tn  # noqa: E402
import lan_lab  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
MASTER, SECOND_MASTER = "10.79.0.1", "10.79.0.5"
CLIENTS = {"pc2": ("LEFT-SEAT", "10.79.0.2"), "pc3": ("RIGHT-SEAT", "10.79.0.3"),
           "pc4": ("INSTRUCTOR", "10.79.0.4")}
CHECK_SECONDS = 3
FOLLOWS = "follows " + MASTER
HEARS_NOTHING = "switched on, hears nothing"
OTHER_MASTER = "follows %s, not the master this PC hears" % SECOND_MASTER
CLOCK = "its clock cannot be set: run its simulator as an administrator"


def roll_call_view(netns, socket_id, work):
    """tandemix-monitor --clients in `netns`, until closed."""
    return tn.RollCallView(["ip", "netns", "exec", netns, MONITOR, "--clients", "--socket-id",
                            str(socket_id)],
                           os.path.join(work, "roll-call-%d.txt" % int(time.monotonic() * 1000)))


@unittest.skipUnless(NODE and MONITOR, "TANDEMIX_NODE and TANDEMIX_MONITOR are not set")
class RollCallInNamespaces(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work, cls.socket_id, cls.port = tn.fresh_run("tandemix-roll-call-")
        cls.nodes = {}
        cls.lab = tn.NetLab().open()
        try:
            cls.lab.add_pc("pc1", MASTER + "/24")
            for pc, (_, address) in CLIENTS.items():
                cls.lab.add_pc(pc, address + "/24")
            cls.lab.add_pc("pc5", SECOND_MASTER + "/24")
            lan_lab.block_input(cls.lab.pcs["pc3"], cls.port)
        except Exception:
            cls.lab.close()
            raise

    @classmethod
    def tearDownClass(cls):
        for n in cls.nodes.values():
            n.close()
        cls.lab.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def start_master(cls, pc, broadcast):
        folder = os.path.join(cls.work, pc)
        tn.write_settings(folder, {"UdpTransport": 1, "SocketID": cls.socket_id,
                                   "BroadcastAddress": broadcast, "Interval": 5})
        node = tn.native_node(pc, NODE, "server", folder, netns=cls.lab.pcs[pc],
                              log_dir=cls.work)
        cls.nodes[pc] = node
        node.command("left")
        node.wait_for(lambda s: s["run_state"] == 1.0, what="the server running")
        return node

    @classmethod
    def start_client(cls, pc, **env_extra):
        name, _ = CLIENTS[pc]
        folder = os.path.join(cls.work, pc)
        tn.write_settings(folder, {"UdpTransport": 1, "SocketID": cls.socket_id, "Interval": 1})
        env = dict(os.environ, TANDEMIX_COMPUTER_NAME=name, **env_extra)
        node = tn.native_node(pc, NODE, "client", folder, netns=cls.lab.pcs[pc],
                              log_dir=cls.work, env=env)
        cls.nodes[pc] = node
        node.command("left")
        node.wait_for(lambda s: s["run_state"] == 1.0, what="the Receiver running")
        return node

    def run_check(self):
        r = subprocess.run(["ip", "netns", "exec", self.lab.pcs["pc1"], MONITOR, "--clients",
                            "--check", "--socket-id", str(self.socket_id), "--seconds",
                            str(CHECK_SECONDS)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=CHECK_SECONDS + 30)
        verdict = [l for l in r.stdout.splitlines() if l.startswith("verdict: ")]
        self.assertEqual(len(verdict), 1, r.stdout + r.stderr)
        return r.returncode, verdict[0], r.stdout

    def problem_lines(self, out, name):
        return [l for l in out.splitlines() if l.startswith("  PROBLEM: %s (" % name)]

    def test_a_quiet_lan_and_refused_arguments(self):
        """Before anything runs: a block a second with no PC, and --seconds ends it; the roll
        call is a view of its own."""
        r = subprocess.run(["ip", "netns", "exec", self.lab.pcs["pc1"], MONITOR, "--clients",
                            "--socket-id", str(self.socket_id), "--seconds", "2.5"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], "listening on UDP port %d (SocketID %d) and for Reports on UDP "
                         "port %d for 2.5 s" % (self.port, self.socket_id, self.port + 1))
        titles = [l for l in lines if l.startswith("roll call at ")]
        self.assertGreaterEqual(len(titles), 3, r.stdout)  # two seconds and the end
        for t in titles:
            self.assertRegex(t, r"^roll call at \d s: 0 client PCs report on UDP port %d; this "
                             r"PC hears no master$" % (self.port + 1))
        for extra in (["--summary"], ["--count", "5"], ["--probe"], ["--bind", "127.0.0.1"]):
            r = subprocess.run([MONITOR, "--clients", "--seconds", "1"] + extra,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               timeout=60)
            self.assertEqual(r.returncode, 2, extra)
            self.assertIn("usage:", r.stderr)

    def test_the_roll_call_names_each_pc_that_does_not_follow(self):
        # The master alone, no client yet: said as such, with IPX among the causes (this PC
        # has none).
        master = self.start_master("pc1", "255.255.255.255")
        code, verdict, out = self.run_check()
        self.assertEqual((code, verdict), (1, "verdict: PROBLEM: no client reports"), out)
        self.assertIn("  no client reports on UDP port %d in " % (self.port + 1), out)
        self.assertIn("the clients are on IPX alone, which this PC does not have: remove the "
                      "line UdpTransport=0 from their tandemix.ini", out)
        master.command("left")
        master.wait_for(lambda s: s["run_state"] == 0.0, what="the master stopped")

        # The second master sends to INSTRUCTOR's PC alone, and runs first: INSTRUCTOR keeps it.
        self.start_master("pc5", CLIENTS["pc4"][1])
        instructor = self.start_client("pc4")
        instructor.wait_for(lambda s: s["applied"] > 0, what="the second master followed")
        master.command("left")
        master.wait_for(lambda s: s["run_state"] == 1.0, what="the master running again")
        # LEFT-SEAT's stand-in refuses every SetLocalTime with 1314, as Windows does to a
        # simulator without the right to set the clock; nothing shows until a SystemClock comes.
        left = self.start_client("pc2", TANDEMIX_REFUSE_CLOCK="1314")
        self.start_client("pc3")
        left.wait_for(lambda s: s["applied"] > 0, what="the master followed")

        view = roll_call_view(self.lab.pcs["pc1"], self.socket_id, self.work)
        try:
            pcs = view.wait_for({"LEFT-SEAT": FOLLOWS, "RIGHT-SEAT": HEARS_NOTHING,
                                 "INSTRUCTOR": OTHER_MASTER}, "each PC's state")
            # The columns, by the heading line's names.
            line = pcs["LEFT-SEAT"][2]
            self.assertEqual([line[k] for k in ("address", "via", "follows")],
                             [CLIENTS["pc2"][1], "UDP", MASTER], line)
            self.assertGreater(int(line["recv/s"]), 50)  # Interval 5: some 200 a second
            self.assertEqual(line["recv/s"], line["appl/s"])  # all of them applied
            self.assertEqual(line["refu/s"], "0")
            deaf = pcs["RIGHT-SEAT"][2]
            self.assertEqual([deaf[k] for k in ("address", "via", "follows", "recv/s", "appl/s",
                                                "refu/s", "last Position")],
                             [CLIENTS["pc3"][1], "UDP", "-", "0", "0", "0", "none"])
            astray = pcs["INSTRUCTOR"][2]
            self.assertEqual(astray["follows"], SECOND_MASTER)
            self.assertIn("this PC hears the master %s over UDP" % MASTER,
                          view.last()[1].splitlines()[0])
            self.assertEqual(len(pcs), 3, pcs)

            code, verdict, out = self.run_check()
            self.assertEqual((code, verdict), (1, "verdict: PROBLEM: a client PC does not follow"),
                             out)
            deaf_lines = self.problem_lines(out, "RIGHT-SEAT")
            self.assertEqual(len(deaf_lines), 1, out)
            self.assertIn(HEARS_NOTHING + ": its firewall blocks the simulator (let fs9.exe "
                          "receive UDP port %d), or it is on the other transport" % self.port,
                          deaf_lines[0])
            astray_lines = self.problem_lines(out, "INSTRUCTOR")
            self.assertEqual(len(astray_lines), 1, out)
            self.assertIn(OTHER_MASTER + ": a second master runs; switch every server but %s "
                          "off" % MASTER, astray_lines[0])
            self.assertEqual(self.problem_lines(out, "LEFT-SEAT"), [], out)

            # SystemClock commands, one burst a pass while the request stays raised, whose
            # SetLocalTime LEFT-SEAT's PC refuses with 1314.
            master.command("request 0 0 1")
            left.wait_for(lambda s: s["system_clock_sets"] > 0, what="a refused clock")
            view.wait_for({"LEFT-SEAT": CLOCK}, "the refused clock named")
            code, verdict, out = self.run_check()
            self.assertEqual((code, verdict), (1, "verdict: PROBLEM: a client PC does not follow; "
                                                  "a client PC cannot set its clock"), out)
            clock_lines = self.problem_lines(out, "LEFT-SEAT")
            self.assertEqual(len(clock_lines), 1, out)
            self.assertIn(CLOCK + ": SetLocalTime was refused with error 1314", clock_lines[0])
            # Once the commands stop, a Report tells the refusal no more: the PC follows.
            master.command("request 0 0 0")
            view.wait_for({"LEFT-SEAT": FOLLOWS}, "the refused clock no longer named")
            code, verdict, out = self.run_check()
            self.assertEqual((code, verdict), (1, "verdict: PROBLEM: a client PC does not follow"),
                             out)
            self.assertEqual(self.problem_lines(out, "LEFT-SEAT"), [], out)

            # A switch clicked off sends a last Report; a PC that dies falls silent.
            left.command("left")
            pcs = view.wait_for({"LEFT-SEAT": "stopped at "}, "the stop named")
            self.assertRegex(pcs["LEFT-SEAT"][1], r"^stopped at \d\d:\d\d:\d\d$")
            self.nodes.pop("pc3").kill()
            pcs = view.wait_for({"RIGHT-SEAT": "silent for "}, "the silence named")
            self.assertRegex(pcs["RIGHT-SEAT"][1], r"^silent for [3-9] s$")
        finally:
            view.close()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if not (NODE and MONITOR and os.path.exists(NODE) and os.path.exists(MONITOR)):
        print("SKIP: TANDEMIX_NODE and TANDEMIX_MONITOR must name the built programs")
        return 77
    ok, why = lan_lab.lab_or_skip("nft")
    if not ok:
        print("SKIP: " + why)
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(RollCallInNamespaces)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

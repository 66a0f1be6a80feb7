#!/usr/bin/env python3
"""End-to-end on a LAN of network namespaces: a master with BroadcastAddress=clients.

  Two clients that report follow by unicast, every Position; a third with Report=0 follows by
  the once-a-second broadcast alone (a Position a second: it follows, in jumps); a PC of the LAN
  that runs no client (a listener on the data port) hears that broadcast and nothing more, so
  the copies the reporting clients get are unicasts. A client whose Reports stop (its node
  killed, so no last Report) gets no copy 3 s after its last Report: a listener in its place
  hears the broadcast alone then. And BroadcastAddress with 33 entries refuses the start.

Exits 77 (skipped) when the namespaces cannot be made. TANDEMIX_NODE names the native node.
"""
import os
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
SOCKET_ID = 8000
DATA_PORT = tn.udp_port_of(SOCKET_ID)
LAN = "10.84.0.%d"


def client_settings(report=True):
    settings = {"UdpTransport": 1, "SocketID": SOCKET_ID, "NonBlockingMode": 0, "Interval": 1,
                "Stutters": 0, "Autostart": 0}
    if not report:
        settings["Report"] = 0
    return settings


def server_settings(broadcast):
    return {"UdpTransport": 1, "SocketID": SOCKET_ID, "NonBlockingMode": 0, "Interval": 5,
            "BroadcastAddress": broadcast}


# Counts the 40-byte Positions (type 10) that reach the data port in `seconds`, from `skip`
# seconds on, and prints the count: a PC of the LAN without a client.
LISTENER = r"""
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", int(sys.argv[1])))
s.settimeout(0.05)
print("listening", flush=True)
skip, seconds = float(sys.argv[2]), float(sys.argv[3])
start = time.monotonic()
count = 0
while time.monotonic() - start < skip + seconds:
    try:
        data, _ = s.recvfrom(100)
    except socket.timeout:
        continue
    if time.monotonic() - start >= skip and len(data) == 40 and data[0] == 10:
        count += 1
print(count, flush=True)
"""


def listen(netns, skip, seconds):
    proc = subprocess.Popen(["ip", "netns", "exec", netns, "python3", "-c", LISTENER,
                             str(DATA_PORT), str(skip), str(seconds)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    if proc.stdout.readline().strip() != "listening":
        proc.kill()
        raise RuntimeError("the listener did not start: " + proc.stderr.read())
    return proc


def count_of(proc, timeout):
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        raise
    return int(out.strip().splitlines()[-1])


def applied(node):
    return node.state()["applied"]


@unittest.skipUnless(NODE, "TANDEMIX_NODE is not set")
class ClientsDestination(unittest.TestCase):
    def setUp(self):
        self.net = tn.NetLab(tag="tcl%d" % (os.getpid() % 100000)).open()
        self.work = tempfile.mkdtemp(prefix="tandemix-clients-")
        self.nodes = []
        try:
            for i, name in enumerate(("master", "pc1", "pc2", "pc3", "pc4"), start=1):
                self.net.add_pc(name, (LAN % i) + "/24")
        except Exception:
            self.tearDown()
            raise

    def tearDown(self):
        tn.close_all(self.nodes, [self.net], self.work)

    def node(self, name, side, settings):
        folder = os.path.join(self.work, name)
        tn.write_settings(folder, settings)
        n = tn.native_node(name, NODE, side, folder, netns=self.net.pcs[name],
                           log_dir=self.work)
        self.nodes.append(n)
        return n

    def test_reporting_clients_get_every_position_by_unicast(self):
        pc1 = self.node("pc1", "client", client_settings())
        pc2 = self.node("pc2", "client", client_settings())
        pc3 = self.node("pc3", "client", client_settings(report=False))
        for c in (pc1, pc2, pc3):
            c.command("left")
        server = self.node("master", "server", server_settings("clients"))
        server.command("left")
        self.assertEqual(server.state()["run_state"], 1.0)
        # The reporting clients report within a second of their start; then the copies come.
        for c in (pc1, pc2):
            c.wait_for(lambda s: s["applied"] >= 200, timeout=20, what="unicast Positions")
        pc3.wait_for(lambda s: s["applied"] >= 1, timeout=10, what="the broadcast Position")

        window = 3.0
        observer = listen(self.net.pcs["pc4"], 0.0, window)
        before = [applied(c) for c in (pc1, pc2, pc3)]
        time.sleep(window)
        after = [applied(c) for c in (pc1, pc2, pc3)]
        heard_by_observer = count_of(observer, 20)
        gained = [a - b for a, b in zip(after, before)]
        print("in %.0f s: pc1 %d, pc2 %d, pc3 (Report=0) %d Positions applied; a PC without a "
              "client heard %d" % (window, gained[0], gained[1], gained[2], heard_by_observer))
        # Interval 5: about 200 a second; a loaded machine keeps well above a third of it.
        for name, n in (("pc1", gained[0]), ("pc2", gained[1])):
            self.assertGreater(n, 200, "%s follows every Position" % name)
        # The broadcast once a second: about three in the window, never the stream.
        self.assertGreaterEqual(gained[2], 1, "pc3 follows by the broadcast")
        self.assertLessEqual(gained[2], 8, "pc3 gets the broadcast alone")
        self.assertGreaterEqual(heard_by_observer, 1)
        self.assertLessEqual(heard_by_observer, 8, "the copies of the others are unicasts")

        # pc2's Reports stop without a last one: 3 s after its last Report, no more copies.
        pc2.kill()
        stand_in = listen(self.net.pcs["pc2"], 4.5, 3.0)
        heard_in_its_place = count_of(stand_in, 30)
        print("pc2's place, 4.5 s to 7.5 s after its node ended: %d Positions" %
              heard_in_its_place)
        self.assertLessEqual(heard_in_its_place, 8, "pc2 is dropped from the copies")
        self.assertGreaterEqual(heard_in_its_place, 1, "the broadcast still reaches it")
        self.assertTrue(pc1.alive())
        b = applied(pc1)
        pc1.wait_for(lambda s: s["applied"] >= b + 100, timeout=10, what="pc1 goes on")

    def test_more_than_32_destinations_refuse_the_start(self):
        addresses = ",".join(LAN % (10 + i) for i in range(33))
        server = self.node("master", "server", server_settings(addresses))
        server.command("left")
        state = server.state()
        self.assertEqual(state["run_state"], 0.0, "the engine stays stopped")
        self.assertEqual(state["message_boxes"], 1)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if not (NODE and os.path.exists(NODE)):
        print("SKIP: TANDEMIX_NODE must name the built node")
        return 77
    ok, why = tn.NetLab.available()
    if not ok:
        print("SKIP: " + why)
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ClientsDestination)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""ICMP errors on a client's LAN cost it nothing. In network namespaces a server PC flies and
three client PCs follow it, side by side in one run:

  quiet        reports to every card's broadcast (and to the master it follows): no ICMP comes
               back while the server flies (the run's measure);
  closed port  reports to the unicast address of a neighbour PC where nothing listens on the
               report port: that PC's kernel answers each Report with an ICMP port unreachable;
  forged       reports to the broadcast, and the neighbour forges 20 ICMP port unreachables a
               second at it, each quoting a datagram of the client's report socket.

The POSIX stand-in fails one receive with WSAECONNRESET for each such ICMP, as Windows 2000 and
later do. Checked for every client: the ICMP errors reached its receives (none for the quiet
one), its worker never rested, no receive failed otherwise, and it applied every Position the
server sent. The lag p99 of the two others beside the quiet one's is printed as a figure with
its target (within 1.1x + 1 ms); being a measurement, it is the benchmarks' to judge.

Exits 77 (skipped) without root or namespaces. TANDEMIX_NODE names the binary.
"""
import functools
import os
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tandemix_nodes as tn  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
NET = "10.86.0"
SERVER, NEIGHBOUR = NET + ".1", NET + ".9"
CLIENTS = (("quiet", NET + ".11", "*"), ("closed", NET + ".12", NEIGHBOUR),
           ("forged", NET + ".13", "*"))
FLY_SECONDS = 10
FORGED_PER_SECOND = 20
SETTLE_S = 1.0  # for the last datagrams to arrive after the server's stop

write_figure = functools.partial(tn.write_figure, file_name="icmp.txt")


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def port_unreachable(client, client_port, destination, destination_port):
    """An ICMP port unreachable (type 3, code 3) as `destination` would answer a 64-byte UDP
    datagram from `client`:`client_port` to `destination`:`destination_port`: the quoted IP
    header and the first 8 bytes of the datagram, its UDP header."""
    length = 20 + 8 + 64
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, length, 0x1234, 0, 64, socket.IPPROTO_UDP, 0,
                     socket.inet_aton(client), socket.inet_aton(destination))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    udp = struct.pack("!HHHH", client_port, destination_port, 8 + 64, 0)
    body = struct.pack("!BBHI", 3, 3, 0, 0) + ip + udp
    return body[:2] + struct.pack("!H", checksum(body)) + body[4:]


# Run inside the neighbour's namespace: sends the ICMP given in hex to the address given, at
# the rate given, until it is ended.
FORGER = """
import socket, sys, time
icmp, target, rate = bytes.fromhex(sys.argv[1]), sys.argv[2], float(sys.argv[3])
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
print("forging", flush=True)
next_at = time.monotonic()
while True:
    s.sendto(icmp, (target, 0))
    next_at += 1.0 / rate
    time.sleep(max(0.0, next_at - time.monotonic()))
"""


def fly_with_icmp(node, seconds, tag):
    """The run: the LAN, the three clients, the neighbour's forger and the server flying for
    `seconds`. Returns each client's state while the server still flies ("running"), after its
    stop and the last datagrams ("settled"), and the server's last state ("server"). Shared with
    the benchmarks, which judge the lag."""
    work, socket_id, port = tn.fresh_run("tandemix-icmp-")
    report_port = port + 1 if port != 65535 else 65534
    lab = tn.NetLab(tag=tag).open()
    nodes, forger = [], None
    try:
        lab.add_pc("server", SERVER + "/24")
        lab.add_pc("neighbour", NEIGHBOUR + "/24")
        common = {"UdpTransport": 1, "SocketID": socket_id, "NonBlockingMode": 0}
        clients = {}
        for name, address, reports_to in CLIENTS:
            ns = lab.add_pc(name, address + "/24")
            folder = os.path.join(work, name)
            tn.write_settings(folder, dict(common, Interval=1, Stutters=0,
                                           BroadcastAddress=reports_to))
            clients[name] = tn.native_node(name, node, "client", folder, netns=ns, log_dir=work)
            nodes.append(clients[name])
        folder = os.path.join(work, "server")
        tn.write_settings(folder, dict(common, Interval=5, BroadcastAddress=NET + ".255"))
        # A new sample every 5 ms: each datagram carries one, and a rest would show.
        server = tn.native_node("server", node, "server", folder, ["--fly", "--step-ms", "5"],
                                netns=lab.pcs["server"], log_dir=work)
        nodes.append(server)
        for name, client in clients.items():
            if client.command("left")["run_state"] != 1.0:
                raise RuntimeError("the %s client did not start" % name)
        forged_address = dict((n, a) for n, a, _ in CLIENTS)["forged"]
        icmp = port_unreachable(forged_address, port, NEIGHBOUR, report_port)
        forger = subprocess.Popen(
            ["ip", "netns", "exec", lab.pcs["neighbour"], "python3", "-c", FORGER, icmp.hex(),
             forged_address, str(FORGED_PER_SECOND)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        if "forging" not in forger.stdout.readline():
            raise RuntimeError("the forger did not start: " + forger.stderr.read())
        if server.command("left")["run_state"] != 1.0:
            raise RuntimeError("the server did not start")
        time.sleep(1.0)
        for client in clients.values():
            client.command("lag")  # the figures of the steady flight alone
        time.sleep(seconds)
        running = dict((n, c.state()) for n, c in clients.items())
        server_final = server.command("left")
        time.sleep(SETTLE_S)
        settled = dict((n, c.state()) for n, c in clients.items())
        return {"running": running, "settled": settled, "server": server_final}
    finally:
        if forger:
            forger.kill()
            forger.wait(timeout=10)
        tn.close_all(nodes, [lab], work)


class StrayIcmp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        run = fly_with_icmp(NODE, FLY_SECONDS, "tmi%d" % (os.getpid() % 100000))
        cls.running, cls.settled, cls.server_final = run["running"], run["settled"], run["server"]

    def test_icmp_errors_reach_the_receives_of_the_two_clients_it_is_meant_for(self):
        icmp = dict((n, s["icmp_receives"]) for n, s in self.settled.items())
        write_figure("ICMP at the client, %d s of flight: %d receives failed for an ICMP on the "
                     "client reporting to a closed port, %d on the one forged at, %d on the "
                     "quiet one" % (FLY_SECONDS, icmp["closed"], icmp["forged"], icmp["quiet"]))
        # While the server flies none reaches the quiet one. After its stop the quiet client
        # still follows for a second, and the copy of its Report that goes straight to the
        # master may find the master's report port closed: one ICMP, two at the most.
        self.assertEqual(self.running["quiet"]["icmp_receives"], 0)
        self.assertLessEqual(icmp["quiet"], 2)
        # One Report a second, each answered; the forger at 20 a second. Half of either proves
        # that the errors arrive; a loaded machine may delay some.
        self.assertGreaterEqual(icmp["closed"], FLY_SECONDS // 2)
        self.assertGreaterEqual(icmp["forged"], FORGED_PER_SECOND * FLY_SECONDS // 2)

    def test_no_client_rests_and_no_receive_fails_otherwise(self):
        for name, state in self.running.items():
            with self.subTest(name):
                self.assertEqual(state["worker_rests"], 0,
                                 "rests of %d ms in all" % state["worker_rest_ms"])
                self.assertEqual(state["failed_receives"], 0)
                self.assertEqual(state["run_state"], 1.0)
                self.assertEqual(state["message_boxes"], 0)

    def test_every_client_applies_every_position_the_server_sent(self):
        sent = self.server_final["sends"]
        self.assertGreater(sent, FLY_SECONDS * 100, "the server sent all along")
        for name, state in self.settled.items():
            with self.subTest(name):
                self.assertEqual(state["applied"], sent, "none lost, none twice")

    def test_the_lag_figures(self):
        quiet = self.running["quiet"]["lag_ms"]
        bound = 1.1 * quiet["p99"] + 1.0
        for name in ("closed", "forged"):
            lag = self.running[name]["lag_ms"]
            self.assertGreater(lag["count"], FLY_SECONDS * 50, name)
            write_figure("ICMP at the client, %s: lag p99 %.3f ms vs. %.3f ms without ICMP "
                         "(target <= 1.1 x + 1 ms = %.3f ms: %s), max %.3f ms" %
                         (name, lag["p99"], quiet["p99"], bound,
                          "met" if lag["p99"] <= bound else "missed", lag["max"]))


def main():
    if os.geteuid() != 0:
        print("SKIP: network namespaces need root")
        return 77
    ok, why = tn.NetLab.available()
    if not ok or not NODE:
        print("SKIP: " + (why or "TANDEMIX_NODE is not set"))
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(StrayIcmp)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

"""Faults on the LAN of the end-to-end namespaces: datagrams dropped at a PC's input by nftables,
and a PC's link delayed with jitter through a VDE hub and wirefilter (this kernel has no netem).
Everything made here lives inside the namespaces of a NetLab and goes with its close().
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import tandemix_nodes as tn  # noqa: E402,F401  (re-exported for the tests)

SKIP = 77


def missing_tools(*tools):
    return [t for t in tools if shutil.which(t) is None]


def lab_or_skip(*tools):
    """(True, "") when namespaces can be made here and the tools exist; else (False, why)."""
    if os.geteuid() != 0:
        return False, "network namespaces need root"
    missing = missing_tools("ip", *tools)
    if missing:
        return False, "missing: " + ", ".join(missing)
    return tn.NetLab.available()


def run(argv, timeout=30):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=timeout)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(argv), r.stderr.strip()))
    return r.stdout


def drop_input(netns, udp_port, percent):
    """Drops `percent` % of the UDP datagrams to `udp_port` that reach the namespace's PC."""
    rules = ("table inet tandemix_loss {\n"
             "  chain input {\n"
             "    type filter hook input priority 0; policy accept;\n"
             "    udp dport %d numgen random mod 100 < %d counter drop\n"
             "  }\n"
             "}\n") % (udp_port, percent)
    path = tempfile.mktemp(prefix="tandemix-nft-", suffix=".nft")
    with open(path, "w") as f:
        f.write(rules)
    try:
        run(["ip", "netns", "exec", netns, "nft", "-f", path])
    finally:
        os.unlink(path)


def block_input(netns, udp_port):
    """Drops every datagram to `udp_port` at the PC's input, as a firewall that keeps the
    simulator out would."""
    rules = ("table inet tandemix_block {\n"
             "  chain input {\n"
             "    type filter hook input priority 0; policy accept;\n"
             "    udp dport %d counter drop\n"
             "  }\n"
             "}\n") % udp_port
    path = tempfile.mktemp(prefix="tandemix-nft-", suffix=".nft")
    with open(path, "w") as f:
        f.write(rules)
    try:
        run(["ip", "netns", "exec", netns, "nft", "-f", path])
    finally:
        os.unlink(path)


def dropped_count(netns):
    """How many datagrams the loss rule has dropped so far."""
    out = run(["ip", "netns", "exec", netns, "nft", "list", "table", "inet", "tandemix_loss"])
    for word_index, word in enumerate(out.split()):
        if word == "packets":
            return int(out.split()[word_index + 1])
    return 0


def delay_link(lab, pc_index, delay_ms, jitter_ms, work):
    """Puts a VDE hub and wirefilter on the link of the lab's `pc_index`-th PC (its bridge port
    p<N>), delaying both directions by delay_ms + up to jitter_ms."""
    ns = lab.bridge_ns
    port = "p%d" % pc_index
    side_bridge, tap_a, tap_b = "bd%d" % pc_index, "ta%d" % pc_index, "tb%d" % pc_index
    run(["ip", "-n", ns, "link", "add", side_bridge, "type", "bridge"])
    run(["ip", "-n", ns, "link", "set", port, "nomaster"])
    run(["ip", "-n", ns, "link", "set", port, "master", side_bridge])
    for tap, bridge in ((tap_a, side_bridge), (tap_b, "br0")):
        run(["ip", "-n", ns, "tuntap", "add", "dev", tap, "mode", "tap"])
        run(["ip", "-n", ns, "link", "set", tap, "master", bridge, "up"])
    run(["ip", "-n", ns, "link", "set", side_bridge, "up"])
    sock = os.path.join(work, "vde-%d" % pc_index)
    log = os.path.join(work, "vde-%d.log" % pc_index)
    with open(log, "w") as out:
        subprocess.run(["ip", "netns", "exec", ns, "vde_switch", "--daemon", "--hub", "--tap",
                        tap_a, "--sock", sock], stdin=subprocess.DEVNULL, stdout=out,
                       stderr=out, timeout=30, check=True)
    deadline = time.monotonic() + 10
    while not os.path.exists(os.path.join(sock, "ctl")) and time.monotonic() < deadline:
        time.sleep(0.1)
    wire_log = os.path.join(work, "wirefilter-%d.log" % pc_index)
    filter_cmd = "sleep infinity | wirefilter -v %s:tap://%s -d %d+%d" % (sock, tap_b, delay_ms,
                                                                         jitter_ms)
    with open(wire_log, "w") as out:
        subprocess.run(["ip", "netns", "exec", ns, "setsid", "-f", "sh", "-c", filter_cmd],
                       stdin=subprocess.DEVNULL, stdout=out, stderr=out, timeout=30, check=True)


def record_stamp(hex_record):
    """The sample stamp that the stand-in host keeps in the position record (bytes 8-11)."""
    b = bytes.fromhex(hex_record)
    return int.from_bytes(b[8:12], "little")


def stamps_in_arrival_order(monitor_lines):
    """The stamps of the Position datagrams a monitor printed, in the order they arrived."""
    stamps = []
    for line in monitor_lines:
        if " Position" not in line or "record=" not in line:
            continue
        record = line.split("record=")[1].split()[0]
        stamps.append(record_stamp(record))
    return stamps


def older_than_previous(stamps):
    """How many stamps are older than the one before (modulo 2^32, as the stamps are)."""
    older = 0
    for previous, current in zip(stamps, stamps[1:]):
        if current != previous and ((current - previous) & 0xFFFFFFFF) >= 0x80000000:
            older += 1
    return older


class FileMonitor:
    """tandemix-monitor with its output in a file: a pipe left unread would fill up, stall the
    monitor and make the kernel drop what it has not read."""

    def __init__(self, monitor_binary, socket_id, seconds, netns, work, name):
        self.path = os.path.join(work, "monitor-%s-%d.txt" % (name, int(time.monotonic() * 1000)))
        argv = [monitor_binary, "--socket-id", str(socket_id), "--seconds", str(seconds)]
        if netns:
            argv = ["ip", "netns", "exec", netns] + argv
        self.out = open(self.path, "w")
        self.proc = subprocess.Popen(argv, stdout=self.out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(self.path) as f:
                if "listening" in f.read():
                    return
            time.sleep(0.02)
        self.proc.kill()
        raise RuntimeError("the monitor did not start; see " + self.path)

    def finish(self, timeout):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        with open(self.path) as f:
            return f.read().splitlines()


def within(stamps, window):
    """The stamps that lie from the first to the last of `window` (modulo 2^32)."""
    if not window:
        return []
    first, span = window[0], (window[-1] - window[0]) & 0xFFFFFFFF
    return [s for s in stamps if (s - first) & 0xFFFFFFFF <= span]

"""A Wi-Fi LAN of PCs for the tests and the benchmark: each PC a network namespace whose one
interface is a TAP device, joined to a station of ns-3's 802.11g channel by tandemix-wifi-bed
(itself in a namespace of its own). The master is the first station, at the origin; the clients
are stations at their distances from it. run_flight() flies the real master and clients
(tandemix-node) over it for a number of seconds with the server's BroadcastAddress as given and
measures, for each client, the Positions lost and the lag, and from ns-3 the airtime used.

Namespaces are named tmw<pid>-..., so parallel runs do not collide; close() removes all of them
(the TAPs go with them), and a later run removes what a killed one left behind.
"""
import atexit
import ipaddress
import json
import os
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lan"))
import lan_lab  # noqa: E402
from lan_lab import SKIP, run, tn  # noqa: E402,F401  (SKIP and tn re-exported for the tests)
SUBNET = "10.83.%d"
# Where the clients stand, in metres from the master, and why: with a log-distance loss of
# exponent 3 and Rayleigh fading, 20 m loses a few broadcast frames in a hundred and 40 m about
# a third (the far edge of a room's coverage through walls).
CLIENTS = (("near", 20.0), ("far", 40.0))
WINDOW_SECONDS = 2.0
# A window in which the simulator ran later than this behind the wall clock measures the bed,
# not the link: its lag is shown but kept out of the figure "where the bed kept up".
BED_BEHIND_MS = 5.0
# The bed's start (TapBridge forks its TAP opener once per station inside the simulation's first
# events) leaves the simulator behind for up to a second: the master starts after it.
SETTLE_SECONDS = 2.0


def available(bed_binary, node_binary):
    """(True, "") when this machine can run the bed; else (False, why)."""
    if not bed_binary or not os.path.exists(bed_binary):
        return False, "the Wi-Fi bed is not built (ns-3's libns3-dev is missing: scripts/bootstrap)"
    if not node_binary or not os.path.exists(node_binary):
        return False, "TANDEMIX_NODE is not built"
    if not os.path.exists("/dev/net/tun"):
        return False, "/dev/net/tun is missing"
    return lan_lab.lab_or_skip()


def addressed_clients(broadcast_address, clients):
    """The names of the clients the server's BroadcastAddress reaches: every client for `*`,
    `clients`, a broadcast address or a list holding one; else those whose address is listed.
    `clients` is [(name, ip, prefix length)]."""
    value = broadcast_address.strip()
    if value in ("*", "clients"):
        return [name for name, _, _ in clients]
    reached = set()
    for item in (v.strip() for v in value.split(",")):
        for name, ip, prefix in clients:
            network = ipaddress.ip_network("%s/%d" % (ip, prefix), strict=False)
            if item in (ip, str(network.broadcast_address), "255.255.255.255"):
                reached.add(name)
    return [name for name, _, _ in clients if name in reached]


class WifiLab:
    """The namespaces, their TAPs and the bed. open() makes them and starts the bed; the PCs'
    addresses and MACs are set from what the bed says before its simulation runs."""

    def __init__(self, bed_binary, work, port, seed=1, rng_run=1, tag=None, subnet=0):
        self.bed_binary = bed_binary
        self.work = work
        self.port = port
        self.seed = seed
        self.rng_run = rng_run
        self.tag = tag or "tmw%d" % os.getpid()
        self.net = SUBNET % subnet
        self.made = []
        self.pcs = {}  # name -> {"ns", "tap", "ip", "x", "mac"}
        self.bed = None
        self.bed_lines = []
        self._bed_log = None

    @staticmethod
    def remove_stale():
        for line in tn.run_quiet(["ip", "netns", "list"]).stdout.split("\n"):
            m = re.match(r"^(tmw(\d+)\S*)", line)
            if m and not os.path.exists("/proc/%s" % m.group(2)):
                tn.run_quiet(["ip", "netns", "del", m.group(1)])

    def _namespace(self, suffix):
        ns = "%s-%s" % (self.tag, suffix)
        run(["ip", "netns", "add", ns])
        self.made.append(ns)
        run(["ip", "-n", ns, "link", "set", "lo", "up"])
        # No IPv6: its router and listener solicitations would take airtime of their own.
        for key in ("all", "default"):
            run(["ip", "netns", "exec", ns, "sysctl", "-qw",
                 "net.ipv6.conf.%s.disable_ipv6=1" % key])
        return ns

    def add_pc(self, name, x):
        index = len(self.pcs)
        ns = self._namespace(name)
        tap = "wl%d" % index
        run(["ip", "-n", ns, "tuntap", "add", "dev", tap, "mode", "tap"])
        self.pcs[name] = {"ns": ns, "tap": tap, "ip": "%s.%d" % (self.net, index + 1), "x": x}
        return self.pcs[name]

    def open(self, names_and_distances):
        """Makes the master's PC at the origin and the clients' at their distances, then starts
        the bed and waits until every TAP carries frames."""
        self.remove_stale()
        atexit.register(self.close)
        air = self._namespace("air")
        self.add_pc("master", 0.0)
        for name, x in names_and_distances:
            self.add_pc(name, x)
        argv = ["ip", "netns", "exec", air, self.bed_binary, "--port", str(self.port),
                "--seed", str(self.seed), "--run", str(self.rng_run)]
        for name, pc in self.pcs.items():
            argv += ["--station", "%s,/run/netns/%s,%s,%g" % (name, pc["ns"], pc["tap"], pc["x"])]
        self._bed_log = open(os.path.join(self.work, "wifi-bed.stderr.log"), "w")
        self.bed = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=self._bed_log, text=True, bufsize=1,
                                    start_new_session=True)
        for line in self.bed.stdout:
            line = line.strip()
            self.bed_lines.append(line)
            m = re.match(r"^station (\S+) mac (\S+)$", line)
            if m:
                self.pcs[m.group(1)]["mac"] = m.group(2)
            if line == "ready":
                break
        missing = [n for n, pc in self.pcs.items() if "mac" not in pc]
        if missing:
            raise RuntimeError("the bed did not start (no MAC for %s); see %s" %
                               (", ".join(missing), self._bed_log.name))
        for pc in self.pcs.values():
            ns, tap = pc["ns"], pc["tap"]
            # UseLocal mode rewrites no ARP payload: the PC's interface carries its station's MAC.
            run(["ip", "-n", ns, "link", "set", tap, "address", pc["mac"]])
            run(["ip", "-n", ns, "addr", "add", pc["ip"] + "/24", "dev", tap])
            run(["ip", "-n", ns, "link", "set", tap, "up"])
            run(["ip", "-n", ns, "route", "add", "default", "dev", tap])
            # Known neighbours: an ARP exchange lost on the air would stall the first unicast
            # datagrams, which is a matter of the PCs' stacks, not of this system.
            for other in self.pcs.values():
                if other is not pc:
                    run(["ip", "-n", ns, "neigh", "replace", other["ip"], "lladdr",
                         other["mac"], "dev", tap, "nud", "permanent"])
        self.bed.stdin.write("go\n")
        self.bed.stdin.flush()
        self.go_time = time.monotonic()  # about when the simulated clock starts
        self._reader = threading.Thread(target=self._read_bed, daemon=True)
        self._reader.start()
        deadline = time.monotonic() + 20
        for pc in self.pcs.values():
            while "LOWER_UP" not in run(["ip", "-n", pc["ns"], "-o", "link", "show", pc["tap"]]):
                if time.monotonic() > deadline or self.bed.poll() is not None:
                    raise RuntimeError("the bed did not take the TAP %s of %s; see %s" %
                                       (pc["tap"], pc["ns"], self._bed_log.name))
                time.sleep(0.05)
        return self

    def _read_bed(self):
        for line in self.bed.stdout:
            self.bed_lines.append(line.strip())

    def stop_bed(self, timeout=30):
        """Ends the simulation and returns the bed's figures (its JSON line)."""
        if self.bed.poll() is None:
            try:
                self.bed.stdin.write("stop\n")
                self.bed.stdin.flush()
            except OSError:
                pass
        try:
            self.bed.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.bed.kill()
            self.bed.wait()
        self._reader.join(timeout=5)
        for line in self.bed_lines:
            if line.startswith("figures "):
                return json.loads(line[len("figures "):])
        raise RuntimeError("the bed printed no figures (exit %s); see %s" %
                           (self.bed.returncode, self._bed_log.name))

    def close(self):
        if self.bed and self.bed.poll() is None:
            self.bed.kill()
            self.bed.wait()
        if self._bed_log:
            self._bed_log.close()
            self._bed_log = None
        for ns in reversed(self.made):
            for pid in tn.run_quiet(["ip", "netns", "pids", ns]).stdout.split():
                try:
                    os.kill(int(pid), 9)
                except (OSError, ValueError):
                    pass
            tn.run_quiet(["ip", "netns", "del", ns])
        self.made = []


def lag_window(node):
    """The lag figures of the samples since the last call, then starts a new window."""
    state = node.state()
    node.command("lag")
    return state


def merged_percentile(windows, fraction):
    """The `fraction` percentile of every sample of the windows, in ms: the upper edge of the
    bin it falls in (the node's bins: a quarter millisecond below 10 ms, a whole one above), so
    a bound on the run's own percentile within a bin's width. None without samples."""
    bins = {}
    for w in windows:
        for edge, count in w.get("bins", []):
            bins[edge] = bins.get(edge, 0) + count
    total = sum(bins.values())
    if not total:
        return None
    need, seen = fraction * total, 0
    for edge in sorted(bins):
        seen += bins[edge]
        if seen >= need:
            return edge / 1000.0
    return max(bins) / 1000.0


def run_flight(bed_binary, node_binary, broadcast_address, seconds, work, seed=1, rng_run=1,
               subnet=0, clients=CLIENTS, window=WINDOW_SECONDS, progress=None,
               server_settings=None):
    """Flies the master over a fresh Wi-Fi LAN for `seconds` with the server's BroadcastAddress
    as given and the other settings at their defaults. In `broadcast_address` a client's name
    in braces stands for its address and {net} for the first three bytes of the LAN's
    ("{far}", "{net}.255", "{near},{far}"; "*" and "clients" as they are). Returns the figures:
    for each client whether it was addressed, Positions sent to it on the air (first
    transmissions), delivered by its station, applied by its client, lost, and its lag per
    window; the airtime of every station by kind; the real-time simulator's lag and CPU.
    `server_settings` adds to or overrides the server's defaults (an Interval, say)."""
    template = broadcast_address
    socket_id = 20000 + (os.getpid() * 7 + subnet * 131) % 40000
    port = tn.udp_port_of(socket_id)
    lab = WifiLab(bed_binary, work, port, seed, rng_run, tag="tmw%d-%d" % (os.getpid(), subnet),
                  subnet=subnet)
    nodes = {}
    try:
        lab.open(clients)
        common = {"UdpTransport": 1, "SocketID": socket_id}
        for name, _ in clients:
            folder = os.path.join(work, name)
            tn.write_settings(folder, common)
            nodes[name] = tn.native_node(name, node_binary, "client", folder,
                                         netns=lab.pcs[name]["ns"], log_dir=work)
            nodes[name].command("left")
        folder = os.path.join(work, "master")
        ips = {name: lab.pcs[name]["ip"] for name, _ in clients}
        broadcast_address = broadcast_address.format(net=lab.net, **ips)
        tn.write_settings(folder, dict(common, BroadcastAddress=broadcast_address,
                                       **(server_settings or {})))
        # A fresh sample every millisecond: each datagram of the 5 ms passes carries its own.
        master = tn.native_node("master", node_binary, "server", folder,
                                ["--fly", "--step-ms", "1"], netns=lab.pcs["master"]["ns"],
                                log_dir=work)
        nodes["master"] = master
        listed = [(name, lab.pcs[name]["ip"], 24) for name, _ in clients]
        addressed = addressed_clients(broadcast_address, listed)
        time.sleep(max(0.0, lab.go_time + SETTLE_SECONDS - time.monotonic()))
        master.command("left")
        started = time.monotonic()
        windows = {name: [] for name in addressed}
        next_window = started + window
        while time.monotonic() - started < seconds:
            time.sleep(max(0.0, next_window - time.monotonic()))
            next_window += window
            for name in addressed:
                s = lag_window(nodes[name])
                windows[name].append({"t": round(time.monotonic() - started, 2),
                                      "applied": s["applied"], "lag_ms": s["lag_ms"]})
            if progress:
                progress(time.monotonic() - started)
        master.command("left")
        flown = time.monotonic() - started
        time.sleep(1.0)  # what is still in the air lands
        finals = {name: nodes[name].state() for name, _ in clients}
        master_state = master.state()
        bed = lab.stop_bed()
    finally:
        tn.close_all(list(nodes.values()))
        lab.close()
    stations = {s["name"]: s for s in bed["stations"]}
    # The bed's lag second by second of simulated time, which began at its "go".
    by_second = bed["realtime_lag_ms"].get("max_by_second", [])
    offset = started - lab.go_time
    for name in windows:
        for w in windows[name]:
            first = max(0, int(offset + w["t"] - window))
            last = int(offset + w["t"]) + 1
            w["bed_lag_max_ms"] = max(by_second[first:last + 1], default=0.0)
    result = {"mode": template, "broadcast_address": broadcast_address,
              "server_settings": server_settings or {}, "seconds": round(flown, 2),
              "bed_started_before_s": round(offset, 3),
              "seed": seed, "run": rng_run, "bed": bed, "clients": {},
              "master_run_state": master_state["run_state"],
              "master_messages": master_state["message_boxes"]}
    for name, distance in clients:
        st = stations[name]
        # Per Position, not per frame: "clients" sends about one a second both as the broadcast
        # and as a unicast copy, and the client applies each copy that arrives. Sent is every
        # Position the master put on the air: one it sent no copy of to this client (whose
        # Reports it had not heard for 3 s) is lost to this client all the same.
        frames_sent = bed["sent_group"] + st["sent_to_port"]
        sent_to_it = frames_sent - st.get("sent_repeats", 0)
        sent = max(sent_to_it, bed.get("sent_positions", 0))
        applied = max(0, finals[name]["applied"] - st.get("delivered_repeats", 0))
        counted = [w for w in windows.get(name, []) if w["lag_ms"]["count"]]
        lags = [w["lag_ms"] for w in counted]
        kept_up = [w["lag_ms"] for w in counted if w["bed_lag_max_ms"] <= BED_BEHIND_MS]
        result["clients"][name] = {
            "distance_m": distance, "addressed": name in addressed, "sent": sent,
            "sent_to_it": sent_to_it, "frames_sent": frames_sent,
            "delivered_frames": st["delivered_to_port"],
            "delivered": st["delivered_to_port"] - st.get("delivered_repeats", 0),
            "applied": applied,
            "lost": max(0, sent - applied),
            "lost_percent": 100.0 * max(0, sent - applied) / sent if sent else None,
            # Each window's p99 bounds the whole run's: no more than 1 % of any window lies
            # above the largest of them, so no more than 1 % of all samples.
            # The run's p99, from the windows' bins, and the worst window's beside it.
            "lag_p99_ms": merged_percentile(lags, 0.99),
            "lag_p99_kept_up_ms": merged_percentile(kept_up, 0.99),
            "lag_p99_worst_window_ms": max([w["p99"] for w in lags], default=None),
            "windows_bed_behind": len(lags) - len(kept_up),
            "lag_p50_ms": sorted(w["p50"] for w in lags)[len(lags) // 2] if lags else None,
            "lag_max_ms": max([w["max"] for w in lags], default=None),
            "windows": windows.get(name, [])}
    total_us = 0.0
    for st in bed["stations"]:
        for kind in ("group_data", "unicast_data", "retries", "acks", "other"):
            total_us += st[kind]["airtime_us"]
    result["airtime_us"] = total_us
    result["airtime_percent"] = 100.0 * total_us / (bed["seconds"] * 1e6)
    result["bed_cpu_percent"] = 100.0 * bed["cpu_seconds"] / bed["seconds"]
    return result


def describe(result):
    """One line per client and one for the air, for the tests' and the benchmark's output."""
    lines = []
    mode = result["broadcast_address"] + "".join(
        ", %s=%s" % kv for kv in sorted(result.get("server_settings", {}).items()))
    for name, c in result["clients"].items():
        if not c["addressed"]:
            lines.append("802.11g, BroadcastAddress=%s: %s (%g m): not addressed" %
                         (mode, name, c["distance_m"]))
            continue
        lines.append("802.11g, BroadcastAddress=%s: %s (%g m): %d positions sent (%d to it), %d "
                     "applied (%.2f %% lost), lag p50 %.2f ms, p99 %.2f ms (%.2f ms where the bed kept "
                     "up, %d windows behind; worst %g s window's p99 %.2f ms), max %.1f ms" % (
                         mode, name, c["distance_m"], c["sent"], c["sent_to_it"], c["applied"],
                         c["lost_percent"] or 0.0, c["lag_p50_ms"] or 0.0,
                         c["lag_p99_ms"] or 0.0, c["lag_p99_kept_up_ms"] or 0.0,
                         c["windows_bed_behind"], WINDOW_SECONDS,
                         c["lag_p99_worst_window_ms"] or 0.0, c["lag_max_ms"] or 0.0))
    lag = result["bed"]["realtime_lag_ms"]
    lines.append("802.11g, BroadcastAddress=%s: airtime %.2f %% of %.0f s; ns-3 %.1f %% of a core, "
                 "real-time lag mean %.2f ms, p99 %.2f ms, max %.1f ms" % (
                     mode, result["airtime_percent"], result["bed"]["seconds"],
                     result["bed_cpu_percent"], lag["mean"], lag["p99"], lag["max"]))
    return lines

#!/usr/bin/env python3
"""Runs every benchmark of one `./run bench` and writes their records to OUT/results.json.

The floor (a plain UDP pair) and the engines run side by side on the same paths: loopback,
a veth pair between two network namespaces made here, and a bridge with one server and 1, 4
and 16 clients. Every namespace made here is removed again, whatever happens; without root
the namespace runs are skipped with a note. Every process and wait is bounded in time.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from tandemix_nodes import NetLab  # noqa: E402  (the e2e tests' LAN of namespaces)
from stray_icmp_test import fly_with_icmp  # noqa: E402  (its run of ICMP at the clients)

# The configurations: (server Interval, client Interval, pace of the floor's sender in us).
DEFAULTS = (5, 1)
SLOW = (10, 10)
FLAT_OUT = (0, 0)
# Clients slower than their server: each pass must take what waits, or the lag grows.
SLOW_CLIENTS = [(5, 10), (5, 20)]
CLOCK_WINDOW_MS = 500  # the SystemClock request raised for this long in the run at the defaults
# The client engines each run takes side by side, each with a server and a port of its own
# (sockets sharing a port would share the kernel's delivery of each broadcast, which the floor's
# one receiver does not): (side, NonBlockingMode, loop). "reference" is the loop as it was
# before a datagram was taken as it arrives (bench/reference_receiver.cpp), in the same run.
CLIENTS = [("client", 0, "new"), ("client-nb", 1, "new"),
           ("client-ref", 0, "reference"), ("client-nb-ref", 1, "reference")]
SAMPLE_KIND = {"client": "engine", "client-nb": "engine-nb", "client-ref": "engine-ref",
               "client-nb-ref": "engine-nb-ref", "client-noreport": "engine-noreport"}
# At the defaults one more client beside them: blocking, without Reports (Report=0), so the
# Reports' cost is read in the same run. (side, NonBlockingMode, loop, Report)
REPORT_OFF = [("client-noreport", 0, "new", 0)]
# A client refusing every second datagram: one master through two cards, at Interval 10.
TWIN_CONFIG = (5, 10)
# Both transports (a PC with IPX and no UdpTransport key) against the UDP-only pair, at the
# defaults, blocking, side by side on loopback; IPX is the POSIX stand-in's emulation.
DUAL_CONFIG = DEFAULTS
EMULATED_IPX = "127.255.255.255"
QUIET_INTERVALS = (0, 1, 10, 20)
QUIET_ROUNDS = 3
UDP_RECEIVE_BUFFER = 1 << 20  # what the client endpoint asks for on UDP (link/endpoint.h)
MACHINE_NETNS = os.readlink("/proc/self/ns/net")


class Bench:
    def __init__(self, build, out, samples, quick):
        # Absolute: the engine benchmark works in a settings folder of its own.
        self.build = os.path.abspath(build)
        self.out = os.path.abspath(out)
        self.samples = samples
        self.quick = quick
        self.records = []
        self.children = []
        self.notes = []
        self.port = 32100 + (os.getpid() % 300) * 100
        os.makedirs(os.path.join(out, "samples"), exist_ok=True)
        self.env = dict(os.environ, TANDEMIX_MACHINE_NETNS=MACHINE_NETNS)

    def next_port(self):
        # Two numbers each: an engine's report port is its data port + 1. Handed out one after
        # the other, the next run's data port would be this one's report port, and every Report
        # sent to it would land on another engine's data socket (or a floor's), a refused
        # datagram there with its wait and receive.
        self.port += 2
        return self.port

    def binary(self, name):
        return os.path.join(self.build, "bench", name)

    def sample_file(self, name):
        return os.path.join(self.out, "samples", name + ".txt")

    def start(self, argv, netns=None):
        if netns:
            argv = ["ip", "netns", "exec", netns] + argv
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=self.env, start_new_session=True)
        self.children.append(proc)
        return proc

    def end_children(self):
        for proc in self.children:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def finish(self, proc, timeout, tags):
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.notes.append("timed out: %s" % " ".join(proc.args))
        if err.strip():
            sys.stderr.write(err)
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("{"):
                record = json.loads(line)
                record.update(tags)
                self.records.append(record)

    # ---- One configuration on one path: the floor pair and the engines, side by side ----
    def pair_jobs(self, path, config, count, sender_ns=None, receiver_ns=None, dest=None,
                  kinds=("floor", "engines"), round_no=0, idle_ms=1500, clock_window_ms=0,
                  clients=CLIENTS):
        server_ms, client_ms = config
        name = "%s-%d-%d" % (path, server_ms, client_ms)
        if clock_window_ms:
            name += "-clock"
        suffix = "-r%d" % round_no if round_no else ""
        dest = dest or "127.255.255.255"
        tags = {"path": path, "server_interval": server_ms, "client_interval": client_ms,
                "config": name}
        if round_no:
            tags["round"] = round_no
        floor_port = self.next_port()
        engine_ports = [self.next_port() for _ in clients]
        idle = str(idle_ms)
        receivers, senders = [], []
        if "floor" in kinds:
            receivers.append((self.start(
                [self.binary("tandemix-bench-floor"), "--role", "recv", "--port",
                 str(floor_port), "--count", str(count), "--idle-ms", idle,
                 "--rcvbuf", str(UDP_RECEIVE_BUFFER), "--label", name,
                 "--samples-out", self.sample_file("floor-" + name + suffix)], receiver_ns),
                dict(tags, side="floor-recv")))
        if "engines" in kinds:
            for (side, non_blocking, loop, *report), engine_port in zip(clients, engine_ports):
                receivers.append((self.start(
                    [self.binary("tandemix-bench-engines"), "--role", "client", "--port",
                     str(engine_port), "--interval", str(client_ms), "--idle-ms", idle,
                     "--non-blocking", str(non_blocking), "--loop", loop,
                     "--report", str(report[0] if report else 1),
                     "--label", name, "--samples-out",
                     self.sample_file(SAMPLE_KIND[side] + "-" + name + suffix)], receiver_ns),
                    dict(tags, side=side)))
        time.sleep(0.5)  # the receivers are blocked in their receive before anything is sent
        pace_us = server_ms * 1000
        if "floor" in kinds:
            senders.append((self.start(
                [self.binary("tandemix-bench-floor"), "--role", "send", "--port",
                 str(floor_port), "--dest", dest, "--count", str(count), "--pace-us",
                 str(pace_us), "--label", name], sender_ns),
                dict(tags, side="floor-send")))
        if "engines" in kinds:
            for (side, *_), engine_port in zip(clients, engine_ports):
                senders.append((self.start(
                    [self.binary("tandemix-bench-engines"), "--role", "server", "--port",
                     str(engine_port), "--dest", dest, "--interval", str(server_ms),
                     "--passes", str(count), "--label", name]
                    + (["--clock-window-ms", str(clock_window_ms)] if clock_window_ms else []),
                    sender_ns),
                    dict(tags, side="server" if side == "client" else "server-for-" + side)))
        return senders + receivers

    def run_jobs(self, jobs, timeout):
        deadline = time.time() + timeout
        for proc, tags in jobs:
            self.finish(proc, max(5, deadline - time.time()), tags)

    # ---- Namespaces ----
    def make_veth_pair(self):
        """Two namespaces joined by one veth pair, 10.213.1.1 and 10.213.1.2."""
        tag = "tmxb%d" % (os.getpid() % 100000)
        a, b = tag + "-a", tag + "-b"
        made = []
        try:
            for ns in (a, b):
                run(["ip", "netns", "add", ns])
                made.append(ns)
            run(["ip", "-n", a, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0",
                 "netns", b])
            for ns, address in ((a, "10.213.1.1/24"), (b, "10.213.1.2/24")):
                run(["ip", "-n", ns, "link", "set", "lo", "up"])
                run(["ip", "-n", ns, "addr", "add", address, "dev", "eth0"])
                run(["ip", "-n", ns, "link", "set", "eth0", "up"])
        except Exception:
            remove_namespaces(made)
            raise
        return made

    # ---- The phases ----
    def steady_runs(self, veth):
        """Defaults, 10/10, the slow clients and the SystemClock window at the defaults, on
        every path at once: each run sleeps most of its time."""
        jobs = []
        n = self.samples
        paths = [("loopback", None, None, None)]
        if veth:
            paths.append(("veth", veth[0], veth[1], "10.213.1.255"))
        for path, a, b, dest in paths:
            for config in [DEFAULTS, SLOW] + SLOW_CLIENTS:
                jobs += self.pair_jobs(path, config, n, a, b, dest,
                                       clients=CLIENTS + (REPORT_OFF if config == DEFAULTS
                                                          else []))
            jobs += self.pair_jobs(path, DEFAULTS, n, a, b, dest,
                                   clock_window_ms=CLOCK_WINDOW_MS, clients=CLIENTS[:2])
        jobs += self.twin_jobs(max(2000, n // 4))
        longest = n * SLOW[0] / 1000.0
        self.run_jobs(jobs, longest * 1.5 + 60)

    def twin_jobs(self, count):
        """Each Position from two source addresses (127.0.0.1, then 127.0.0.2) every 5 ms: the
        client follows the first and refuses every datagram of the second, at Interval 10."""
        name = "twin-%d-%d" % TWIN_CONFIG
        tags = {"path": "loopback", "server_interval": TWIN_CONFIG[0],
                "client_interval": TWIN_CONFIG[1], "config": name}
        jobs, senders = [], []
        for side, non_blocking, loop in CLIENTS:
            port = self.next_port()
            jobs.append((self.start(
                [self.binary("tandemix-bench-engines"), "--role", "client", "--port", str(port),
                 "--interval", str(TWIN_CONFIG[1]), "--idle-ms", "3000",
                 "--non-blocking", str(non_blocking), "--loop", loop, "--label", name,
                 "--samples-out", self.sample_file(SAMPLE_KIND[side] + "-" + name)]),
                dict(tags, side=side)))
            senders.append(port)
        time.sleep(0.5)
        started = [(self.start([self.binary("tandemix-bench-engines"), "--role", "twin-sender",
                                "--port", str(port), "--passes", str(count), "--pace-us",
                                str(TWIN_CONFIG[0] * 1000), "--label", name]),
                    dict(tags, side="twin-sender-for-" + side))
                   for port, (side, _, _) in zip(senders, CLIENTS)]
        return started + jobs

    def dual_runs(self):
        """A server and a client with both transports (each Datagram over UDP and IPX, the
        client waiting on both and taking one copy) beside a UDP-only pair, in one run."""
        count = 2000 if self.quick else max(4000, self.samples // 2)
        server_ms, client_ms = DUAL_CONFIG
        jobs, senders = [], []
        env = dict(self.env, TANDEMIX_EMULATED_IPX=EMULATED_IPX)
        for dual in (0, 1):
            name = "both-%d-%d" % DUAL_CONFIG if dual else "udp-%d-%d" % DUAL_CONFIG
            tags = {"path": "loopback", "server_interval": server_ms,
                    "client_interval": client_ms, "config": name, "dual": dual}
            port = self.next_port()
            client = subprocess.Popen(
                [self.binary("tandemix-bench-engines"), "--role", "client", "--port", str(port),
                 "--interval", str(client_ms), "--idle-ms", "1500", "--dual", str(dual),
                 "--label", name, "--samples-out", self.sample_file("engine-" + name)],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                start_new_session=True)
            self.children.append(client)
            jobs.append((client, dict(tags, side="client")))
            senders.append((port, name, dual, tags))
        time.sleep(0.5)
        for port, name, dual, tags in senders:
            server = subprocess.Popen(
                [self.binary("tandemix-bench-engines"), "--role", "server", "--port", str(port),
                 "--interval", str(server_ms), "--passes", str(count), "--dual", str(dual),
                 "--label", name], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                env=env, start_new_session=True)
            self.children.append(server)
            jobs.insert(0, (server, dict(tags, side="server")))
        self.run_jobs(jobs, count * server_ms / 1000.0 * 1.5 + 60)

    def report_listen_runs(self):
        """The server's pass without its report listener (the port held by another socket, as
        before the master heard its clients), and with it while 0, 4 and 16 PCs report once a
        second, one after the other in rounds, so that a drift of the machine falls on all."""
        passes = 600 if self.quick else 1500
        configs = [("listen-none", ["--hold-report-port", "1"], 0, 0),
                   ("listen-0", [], 1, 0), ("listen-4", ["--reporters", "4"], 1, 4),
                   ("listen-16", ["--reporters", "16"], 1, 16)]
        for round_ in range(3):
            for name, extra, listener, reporters in configs:
                tags = {"path": "loopback", "side": "report-listen", "config": name,
                        "round": round_, "listener": listener, "reporting": reporters}
                port = self.next_port()
                server = self.start([self.binary("tandemix-bench-engines"), "--role", "server",
                                     "--port", str(port), "--interval", str(DEFAULTS[0]),
                                     "--passes", str(passes), "--label", name] + extra)
                self.run_jobs([(server, tags)], passes * DEFAULTS[0] / 1000.0 * 1.5 + 30)
        self.report_listen_instructions(configs, 400 if self.quick else 1000)

    def report_listen_instructions(self, configs, passes):
        """The same four passes under callgrind: the worker's instructions a pass, which the
        machine's load does not change (the system calls, which callgrind does not count inside
        the kernel, are the records' own counts a pass)."""
        if not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
            self.notes.append("valgrind is missing: no instruction counts of the report listener")
            return
        for name, extra, listener, reporters in configs:
            out = os.path.join(self.out, "callgrind.report-listen-%s" % name)
            argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                    "--toggle-collect=*BroadcastLoop*", self.binary("tandemix-bench-engines"),
                    "--role", "server", "--port", str(self.next_port()), "--interval",
                    str(DEFAULTS[0]), "--passes", str(passes), "--label", name] + extra
            proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  timeout=passes * DEFAULTS[0] / 1000.0 * 4 + 120, env=self.env)
            runs = [json.loads(l) for l in proc.stdout.splitlines() if l.startswith("{")]
            if proc.returncode != 0 or not runs:
                self.notes.append("callgrind run %s failed: %s" % (name, proc.stderr[-300:]))
                continue
            counts = inclusive_counts(out)
            hook = server_host_instructions(counts)
            sent = max(1, runs[0]["sent"])
            self.records.append({
                "kind": "report-listen-instructions", "label": name, "config": name,
                "listener": listener, "reporting": reporters, "file": out, "passes": sent,
                "per_pass": (counts.get("BroadcastLoop", 0) - hook) / sent,
                "host_per_pass": hook / sent, "reports_sent": runs[0].get("reports_sent"),
                "reports_taken": runs[0].get("reports_taken")})

    def quiet_runs(self):
        """Clients with no server at every client Interval, both modes, both loops, side by
        side; QUIET_ROUNDS rounds, each figure the median of its rounds."""
        ms = 1000 if self.quick else 3000
        found = {}
        for _ in range(QUIET_ROUNDS):
            jobs = []
            for interval in QUIET_INTERVALS:
                for side, non_blocking, loop in CLIENTS:
                    tags = {"client_interval": interval, "side": side}
                    jobs.append((self.start(
                        [self.binary("tandemix-bench-engines"), "--role", "quiet", "--port",
                         str(self.next_port()), "--interval", str(interval), "--ms", str(ms),
                         "--non-blocking", str(non_blocking), "--loop", loop,
                         "--label", "quiet-%d-%s" % (interval, side)]), tags))
            first = len(self.records)
            self.run_jobs(jobs, ms / 1000.0 + 60)
            for r in self.records[first:]:
                found.setdefault((r["client_interval"], r["side"]), []).append(r)
            del self.records[first:]
        for (interval, side), parts in sorted(found.items()):
            merged = dict(parts[0])
            merged["rounds"] = len(parts)
            for key in ("cpu_percent", "cpu_us_per_s", "calls_per_s", "waits_per_s",
                        "receives_per_s", "sleeps_per_s"):
                values = sorted(p[key] for p in parts)
                merged[key] = values[len(values) // 2]
                merged[key + "_rounds"] = [p[key] for p in parts]
            merged["worker_allocations"] = sum(p.get("worker_allocations", 0) for p in parts)
            self.records.append(merged)

    def flat_out_runs(self, veth):
        """Interval 0 on both sides keeps the sending and the receiving CPU busy, and one stall
        of a few milliseconds queues hundreds of datagrams. So the floor and the engines run one
        after the other, never together, in rounds that alternate; each side's samples of all
        rounds are pooled."""
        n = 20000 if self.quick else 100000
        rounds = 1 if self.quick else 6
        for path, ns_pair, dest in (("loopback", (None, None), None),
                                    ("veth", veth, "10.213.1.255")):
            if ns_pair is None:
                continue
            name = "%s-%d-%d" % (path, FLAT_OUT[0], FLAT_OUT[1])
            first = len(self.records)
            for r in range(1, rounds + 1):
                for kinds, clients in ((("floor",), ()), (("engines",), CLIENTS[:1]),
                                       (("engines",), CLIENTS[1:2]),
                                       (("engines",), CLIENTS[2:3])):
                    self.run_jobs(self.pair_jobs(path, FLAT_OUT, n, ns_pair[0], ns_pair[1], dest,
                                                 kinds, r, idle_ms=600, clients=clients), 120)
            rounds_records = self.records[first:]
            del self.records[first:]
            for side in ("floor-send", "floor-recv", "server") + tuple(
                    "server-for-" + s for s in SAMPLE_KIND if s != "client") + tuple(SAMPLE_KIND):
                kind = SAMPLE_KIND.get(side, "floor")
                parts = [x for x in rounds_records if x.get("side") == side]
                files = [self.sample_file("%s-%s-r%d" % (kind, name, x["round"])) for x in parts]
                if parts:
                    self.records.append(merge_rounds(parts, files, self.sample_file(
                        "%s-%s" % (kind, name)) if side in ("floor-recv",) + tuple(SAMPLE_KIND)
                        else None))

    def scale_runs(self):
        """One server and 1, 4 and 16 clients, each PC a namespace on one bridge."""
        passes = 1000 if self.quick else 6000
        for clients in (1, 4, 16):
            lab = NetLab("tmxs%d" % (os.getpid() % 100000))
            try:
                lab.open()
                server_ns = lab.add_pc("s", "10.214.0.1/24")
                client_ns = [lab.add_pc("c%d" % i, "10.214.0.%d/24" % (10 + i))
                             for i in range(clients)]
                port = self.next_port()
                name = "bridge-%d" % clients
                tags = {"path": "bridge", "clients": clients, "config": name,
                        "server_interval": DEFAULTS[0], "client_interval": DEFAULTS[1]}
                jobs = []
                for i, ns in enumerate(client_ns):
                    jobs.append((self.start(
                        [self.binary("tandemix-bench-engines"), "--role", "client", "--port",
                         str(port), "--interval", str(DEFAULTS[1]), "--idle-ms", "1500",
                         "--non-blocking", "0", "--loop", "new",
                         "--label", "%s-c%d" % (name, i),
                         "--samples-out", self.sample_file("engine-%s-c%d" % (name, i))], ns),
                        dict(tags, side="client", client=i)))
                floor_port = self.next_port()
                for i, ns in enumerate(client_ns):
                    jobs.append((self.start(
                        [self.binary("tandemix-bench-floor"), "--role", "recv", "--port",
                         str(floor_port), "--count", str(passes), "--idle-ms", "1500",
                         "--rcvbuf", str(UDP_RECEIVE_BUFFER), "--label", "%s-c%d" % (name, i)],
                        ns), dict(tags, side="floor-recv", client=i)))
                time.sleep(0.8)
                jobs.append((self.start(
                    [self.binary("tandemix-bench-floor"), "--role", "send", "--port",
                     str(floor_port), "--dest", "10.214.0.255", "--count", str(passes),
                     "--pace-us", str(DEFAULTS[0] * 1000), "--label", name], server_ns),
                    dict(tags, side="floor-send")))
                server = self.start([self.binary("tandemix-bench-engines"), "--role", "server",
                                     "--port", str(port), "--dest", "10.214.0.255", "--interval",
                                     str(DEFAULTS[0]), "--passes", str(passes),
                                     "--label", name], server_ns)
                self.run_jobs([(server, dict(tags, side="server"))] + jobs,
                              passes * DEFAULTS[0] / 1000.0 * 1.5 + 60)
            finally:
                lab.close()

    def callgrind_runs(self):
        if not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
            self.notes.append("valgrind is missing: no instruction counts")
            return
        n = 20000
        runs = [
            ("server-pass", "*BroadcastLoop*",
             [self.binary("tandemix-bench-engines"), "--role", "instr-server", "--port",
              str(self.next_port()), "--passes", str(n)]),
            ("client-pass", "*client_module::ReceiveLoop*",
             [self.binary("tandemix-bench-engines"), "--role", "instr-client", "--port",
              str(self.next_port()), "--passes", str(n)]),
            ("client-pass-reference", "*ReferenceReceiveLoop*",
             [self.binary("tandemix-bench-engines"), "--role", "instr-client", "--port",
              str(self.next_port()), "--passes", str(n), "--loop", "reference"]),
            ("floor", "*Floor*Loop*",
             [self.binary("tandemix-bench-floor"), "--role", "both", "--port",
              str(self.next_port()), "--count", str(n), "--pace-us", "20", "--idle-ms", "500"]),
        ]
        for name, toggle, argv in runs:
            out = os.path.join(self.out, "callgrind.%s" % name)
            proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                                   "--toggle-collect=" + toggle] + argv, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, timeout=300, env=self.env)
            runs_json = [json.loads(l) for l in proc.stdout.splitlines() if l.startswith("{")]
            counts = inclusive_counts(out)
            record = {"kind": "instructions", "label": name, "file": out}
            if name == "floor":
                got = runs_json[0]["received"] if runs_json else n
                send = counts.get("FloorSendLoop", 0) - counts.get("SleepMicroseconds", 0)
                # The receive loop's CPU reading per datagram is the benchmark's, not the floor's.
                recv = counts.get("FloorReceiveLoop", 0) - counts.get("OwnThreadCpuNs", 0)
                record.update(send_per_datagram=send / n, recv_per_datagram=recv / max(1, got))
            elif name == "server-pass":
                hook = server_host_instructions(counts)
                record.update(per_pass=(counts.get("BroadcastLoop", 0) - hook) / n,
                              host_per_pass=hook / n)
            else:
                loop = "ReferenceReceiveLoop" if name.endswith("reference") else "ReceiveLoop"
                hook = counts.get("BenchFetch", 0) + counts.get("BenchUpdate", 0)
                record.update(per_pass=(counts.get(loop, 0) - hook) / n,
                              host_per_pass=hook / n)
            if runs_json and "worker_allocations" in runs_json[0]:
                record["worker_allocations"] = runs_json[0]["worker_allocations"]
            self.records.append(record)

    def icmp_runs(self):
        """Clients that take ICMP port unreachables (Reports to a closed port, 20 forged a
        second) beside a quiet one, each a namespace on one bridge: tests/e2e/stray_icmp_test's
        run, whose lag the benchmark judges against the quiet client's of the same run."""
        seconds = 5 if self.quick else 20
        run = fly_with_icmp(os.path.join(self.build, "tandemix-node"), seconds,
                            "tmxi%d" % (os.getpid() % 100000))
        sent = run["server"]["sends"]
        quiet = run["running"]["quiet"]["lag_ms"]
        for name in ("closed", "forged"):
            running, settled = run["running"][name], run["settled"][name]
            self.records.append({
                "kind": "icmp", "label": name, "seconds": seconds,
                "lag_p99_ms": running["lag_ms"]["p99"], "lag_max_ms": running["lag_ms"]["max"],
                "quiet_lag_p99_ms": quiet["p99"], "icmp_receives": settled["icmp_receives"],
                "rests": running["worker_rests"], "lost": sent - settled["applied"],
                "sent": sent})

    def stop_runs(self):
        proc = self.start([self.binary("tandemix-bench-engines"), "--role", "stop", "--port",
                           str(self.next_port()), "--reps", "8" if self.quick else "20"])
        self.finish(proc, 240, {})

    def micro_runs(self):
        out = os.path.join(self.out, "micro.json")
        subprocess.run([self.binary("tandemix-bench-micro"), "--benchmark_min_time=0.2",
                        "--benchmark_format=console", "--benchmark_out_format=json",
                        "--benchmark_out=" + out], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        try:
            with open(out) as f:
                data = json.load(f)
        except (OSError, ValueError):
            self.notes.append("micro benchmarks gave no results")
            return
        for b in data.get("benchmarks", []):
            self.records.append({"kind": "micro", "label": b["name"],
                                 "ns": b["cpu_time"] if b.get("time_unit") == "ns"
                                 else b["cpu_time"] * {"us": 1e3, "ms": 1e6}.get(
                                     b.get("time_unit"), 1),
                                 "note": b.get("label", "")})

    def wine_run(self, windows_build):
        seconds = 10 if self.quick else 40
        proc = subprocess.run([sys.executable, os.path.join(HERE, "wine_lag.py"),
                               "--windows-build", os.path.abspath(windows_build),
                               "--seconds", str(seconds)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=seconds + 240, env=self.env)
        for line in proc.stdout.splitlines():
            if line.startswith("{"):
                record = json.loads(line)
                if record.get("error"):
                    self.notes.append("Wine run: " + record["error"])
                self.records.append(record)

    def machine_record(self):
        cpu = ""
        try:
            with open("/proc/cpuinfo") as f:
                m = re.search(r"model name\s*:\s*(.*)", f.read())
                cpu = m.group(1).strip() if m else ""
        except OSError:
            pass
        self.records.append({"kind": "machine", "label": "machine", "cpus": os.cpu_count(),
                             "cpu": cpu, "kernel": os.uname().release,
                             "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())})


def rank(sorted_values, q):
    """Nearest rank, as the benchmark programs take it."""
    n = len(sorted_values)
    i = min(n, max(1, int(q * n + 0.999999)))
    return sorted_values[i - 1]


def merge_rounds(parts, sample_files, pooled_file):
    """One record for the rounds of one side: counts added, CPU weighted by datagrams, lag
    figures from the pooled samples (written to pooled_file for the plot)."""
    merged = dict(parts[0])
    merged.pop("round", None)
    merged["rounds"] = len(parts)
    for key in ("sent", "received", "applied", "gaps", "out_of_order", "duplicates",
                "window_datagrams", "worker_allocations", "blocked_sends", "failed_sends"):
        if key in merged:
            merged[key] = sum(p.get(key, 0) for p in parts)
    for key, weight in (("send_cpu_ns_per_datagram", "sent"),
                        ("recv_cpu_ns_per_datagram", "received"),
                        ("cpu_ns_per_datagram", "window_datagrams")):
        if key in merged:
            total = sum(p.get(weight, 0) for p in parts)
            merged[key] = sum(p[key] * p.get(weight, 0) for p in parts) / max(1, total)
    for key in ("send_cpu_percent", "recv_cpu_percent", "cpu_percent"):
        if key in merged:
            merged[key] = sum(p[key] for p in parts) / len(parts)
    if "stop_ms" in merged:
        merged["stop_ms"] = max(p["stop_ms"] for p in parts)
    if pooled_file:
        values = []
        for path in sample_files:
            try:
                with open(path) as f:
                    values += [float(l) for l in f if l.strip()]
            except OSError:
                pass
        with open(pooled_file, "w") as f:
            f.write("".join("%.3f\n" % v for v in values))
        values.sort()
        if values:
            merged.update(lag_count=len(values), lag_min_us=values[0],
                          lag_p50_us=rank(values, 0.5), lag_p99_us=rank(values, 0.99),
                          lag_p999_us=rank(values, 0.999), lag_max_us=values[-1],
                          lag_mean_us=sum(values) / len(values))
    return merged


def run(argv):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=30)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(argv), r.stderr.strip()))
    return r.stdout


def remove_namespaces(names):
    for ns in reversed(names):
        pids = subprocess.run(["ip", "netns", "pids", ns], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), 9)
            except (OSError, ValueError):
                pass
        subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)


# The bench host's wrappers around the server worker's platform calls (the stamp, the call
# counts), each with the platform call it forwards to: not the module's instructions.
SERVER_HOST_WRAPPERS = (("StampingSendTo", "PosixSendTo"), ("StampingSleep", "PosixSleep"),
                        ("CountingServerRecvFrom", "PosixRecvFrom"),
                        ("CountingServerTickCount", "PosixGetTickCount"))


def server_host_instructions(counts):
    return sum(counts.get(w, 0) - counts.get(f, 0) for w, f in SERVER_HOST_WRAPPERS)


def inclusive_counts(path):
    """Inclusive instruction counts by bare function name, from callgrind_annotate."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    counts = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+\S*?:(.*?)(\s+\[.*\])?$", line)
        if not m:
            continue
        value = int(m.group(1).replace(",", ""))
        function = m.group(2)
        function = function.replace("(anonymous namespace)::", "")
        bare = re.sub(r"\(.*$", "", function).split("::")[-1]
        counts[bare] = max(counts.get(bare, 0), value)
    return counts


def end_on_signal(signum, frame):
    raise SystemExit("bench: ended by signal %d" % signum)


def main():
    signal.signal(signal.SIGTERM, end_on_signal)
    signal.signal(signal.SIGHUP, end_on_signal)
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the native build folder")
    parser.add_argument("--out", required=True, help="where records and samples go")
    parser.add_argument("--samples", type=int, default=20000,
                        help="lag samples per configuration at 5/1 and 10/10")
    parser.add_argument("--windows-build", help="the Windows build folder, for the Wine run")
    parser.add_argument("--quick", action="store_true", help="short runs, for a try-out")
    parser.add_argument("--only", choices=["both-transports", "report-listen", "scale",
                                           "instructions", "quiet", "steady"],
                        help="run this part alone (its records only; docs are not written)")
    args = parser.parse_args()
    bench = Bench(args.build, args.out, args.samples, args.quick)
    started = time.time()
    bench.machine_record()

    veth, made = None, []
    if args.only:
        bench.notes.append("one part alone: %s" % args.only)
    if args.only not in (None, "scale"):
        pass  # the part runs on loopback alone
    elif os.geteuid() != 0:
        bench.notes.append("not root: no network namespaces, loopback only")
    else:
        ok, why = NetLab.available()
        if not ok:
            bench.notes.append("no network namespaces here (%s): loopback only" % why)
        else:
            try:
                made = bench.make_veth_pair()
                veth = tuple(made)
            except Exception as e:  # noqa: BLE001  (reported, then loopback only)
                bench.notes.append("veth pair failed (%s): loopback only" % e)
    try:
        phases = [("steady runs: Interval 5/1, 10/10, 5/10, 5/20, the SystemClock window, "
                   "a client refusing every second datagram",
                   lambda: bench.steady_runs(veth)),
                  ("Interval 0/0", lambda: bench.flat_out_runs(veth)),
                  ("both transports beside UDP alone, 5/1", bench.dual_runs),
                  ("the master's pass with 0, 4 and 16 reporting clients",
                   bench.report_listen_runs),
                  ("quiet lines: clients with no server", bench.quiet_runs)]
        if veth:
            phases.append(("scale: 1, 4 and 16 clients on a bridge", bench.scale_runs))
            phases.append(("ICMP at the clients: a closed report port, 20 forged a second",
                           bench.icmp_runs))
        if args.windows_build:
            phases.append(("the .gau files under Wine", lambda: bench.wine_run(args.windows_build)))
        phases += [("instruction counts (callgrind)", bench.callgrind_runs),
                   ("stop times", bench.stop_runs),
                   ("micro benchmarks", bench.micro_runs)]
        if args.only == "both-transports":
            phases = [p for p in phases if p[1] == bench.dual_runs]
        if args.only == "report-listen":
            phases = [p for p in phases if p[1] == bench.report_listen_runs]
        if args.only == "scale":
            phases = [p for p in phases if p[1] == bench.scale_runs]
        if args.only == "instructions":
            phases = [p for p in phases if p[1] == bench.callgrind_runs]
        if args.only == "quiet":
            phases = [p for p in phases if p[1] == bench.quiet_runs]
        if args.only == "steady":
            phases = phases[:1]  # loopback alone
        for title, phase in phases:
            t0 = time.time()
            print("bench: %s ..." % title, flush=True)
            phase()
            print("bench:   %.0f s" % (time.time() - t0), flush=True)
    finally:
        bench.end_children()
        remove_namespaces(made)
    bench.records.append({"kind": "notes", "label": "notes", "notes": bench.notes,
                          "seconds": time.time() - started})
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(bench.records, f, indent=1)
    print("bench: records in %s (%.0f s)" % (os.path.join(args.out, "results.json"),
                                             time.time() - started))


if __name__ == "__main__":
    main()

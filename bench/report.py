#!/usr/bin/env python3
"""Turns OUT/results.json of bench/run_bench.py into docs/benchmarks.md and docs/lag.png, and
prints the key figures. Every figure is set beside the floor measured in the same run."""
import argparse
import json
import os
import shutil
import subprocess
import sys

CONFIG_TITLES = {(5, 1): "5 / 1 (defaults)", (5, 10): "5 / 10", (5, 20): "5 / 20",
                 (10, 10): "10 / 10", (0, 0): "0 / 0"}
CONFIG_ORDER = [(5, 1), (5, 10), (5, 20), (10, 10), (0, 0)]
LAG_CEILING_US = 4294967.0  # a sample kept at 2^32 ns: the real lag was larger
CLOCK_TAIL_SAMPLES = 10     # samples after the window's last SystemClock datagram still counted
PATH_TITLES = {"loopback": "loopback", "veth": "veth pair", "bridge": "bridge"}
# The client engines of each run: (side, sample kind, title). "today's" is the reference loop,
# the receive loop as it was before a datagram was taken as it arrives, in the same run.
CLIENTS = [("client", "engine", "engines, blocking"),
           ("client-nb", "engine-nb", "engines, non-blocking"),
           ("client-ref", "engine-ref", "today's loop, blocking"),
           ("client-nb-ref", "engine-nb-ref", "today's loop, non-blocking")]
NEW_CLIENTS = CLIENTS[:2]
MODE_OF = {"client": "blocking", "client-nb": "non-blocking", "client-ref": "blocking",
           "client-nb-ref": "non-blocking"}
REFERENCE_OF = {"client": "client-ref", "client-nb": "client-nb-ref"}
TWIN = "twin-5-10"


def lag_bound(floor_p99):
    """The lag target: p99 within 1.1 x the floor's p99 + 50 us."""
    return 1.1 * floor_p99 + 50


def fmt(value, digits=1):
    if value is None:
        return "-"
    if abs(value) >= 100:
        return "{:,.0f}".format(value)
    return "{:.{d}f}".format(value, d=digits)


def ratio(value, floor):
    if value is None or not floor:
        return "-"
    return "{:.2f}x".format(value / floor)


def with_ratio(value, floor, digits=1):
    if value is None:
        return "-"
    return "%s (%s)" % (fmt(value, digits), ratio(value, floor))


class Results:
    def __init__(self, records):
        self.records = records

    def find(self, **want):
        return [r for r in self.records if all(r.get(k) == v for k, v in want.items())]

    def one(self, **want):
        found = self.find(**want)
        return found[0] if found else None

    def config(self, path, config):
        name = "%s-%d-%d" % (path, config[0], config[1])
        return {side: self.one(config=name, side=side)
                for side in ("server", "floor-send", "floor-recv") + tuple(s for s, _, _ in
                                                                            CLIENTS)}


def lag(value, record, digits=1):
    """A lag figure, or the plain word that it overflowed the samples' 2^32 ns."""
    if value is not None and record and record.get("lag_overflowed") and \
            value >= LAG_CEILING_US:
        return "overflowed (> 4.29 s)"
    return fmt(value, digits)


def lag_with_ratio(value, record, floor):
    text = lag(value, record)
    if text.startswith("overflowed") or value is None:
        return text
    return "%s (%s)" % (text, ratio(value, floor))


def read_samples(path):
    try:
        with open(path) as f:
            return [float(l) for l in f if l.strip()]
    except OSError:
        return []


def p99_of(values):
    if not values:
        return None
    values = sorted(values)
    n = len(values)
    return values[min(n, max(1, int(0.99 * n + 0.999999))) - 1]


def growth(samples_dir, kind, name):
    """The lag p99 of the first and of the last tenth of the run, samples in the order taken."""
    values = read_samples(os.path.join(samples_dir, "%s-%s.txt" % (kind, name)))
    tenth = len(values) // 10
    if tenth < 10:
        return None, None
    return p99_of(values[:tenth]), p99_of(values[-tenth:])


def growth_text(first, last):
    if first is None or last is None:
        return "-"
    return "%s / %s (%s)" % (fmt(first), fmt(last), ratio(last, first))


def lost_of(sent, applied):
    if not sent or not applied:
        return None
    return max(0, sent.get("sent", 0) - applied)


# ---- The sections ----

def server_for(res, path, config, side):
    """The server whose datagrams a client took: each client has one of its own."""
    if side != "client":
        return res.one(config="%s-%d-%d" % ((path,) + config), side="server-for-" + side)
    return res.config(path, config)["server"]


def lag_table(res, paths, samples_dir):
    rows = ["| Path | Interval server / client | | Samples | p50 us | p99 us | p99.9 us | max us "
            "| Lost | Out of order | p99 first / last tenth us |",
            "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---|"]
    for path in paths:
        for config in CONFIG_ORDER:
            c = res.config(path, config)
            floor = c["floor-recv"]
            if not floor:
                continue
            name = "%s-%d-%d" % (path, config[0], config[1])
            floor_lost = lost_of(c["floor-send"], floor.get("received"))
            title = "%s | %s" % (PATH_TITLES[path], CONFIG_TITLES[config])
            rows.append("| %s | floor | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                title, fmt(floor["lag_count"], 0), fmt(floor["lag_p50_us"]),
                fmt(floor["lag_p99_us"]), fmt(floor["lag_p999_us"]), fmt(floor["lag_max_us"]),
                fmt(floor_lost, 0), fmt(floor["out_of_order"] + floor["duplicates"], 0),
                growth_text(*growth(samples_dir, "floor", name))))
            for side, kind, what in CLIENTS:
                client = c[side]
                if not client:
                    continue
                lost = lost_of(server_for(res, path, config, side), client.get("applied"))
                rows.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                    title, what, fmt(client["lag_count"], 0),
                    lag_with_ratio(client["lag_p50_us"], client, floor["lag_p50_us"]),
                    lag_with_ratio(client["lag_p99_us"], client, floor["lag_p99_us"]),
                    lag_with_ratio(client["lag_p999_us"], client, floor["lag_p999_us"]),
                    lag_with_ratio(client["lag_max_us"], client, floor["lag_max_us"]),
                    fmt(lost, 0), fmt(client["out_of_order"] + client["duplicates"], 0),
                    growth_text(*growth(samples_dir, kind, name))))
    return rows


def twin_rows(res, samples_dir):
    """The client that refuses every second datagram, beside the floor of the same pace."""
    floor = res.config("loopback", (5, 10))["floor-recv"]
    if not res.find(config=TWIN):
        return []
    rows = ["| Client at Interval 10 | Applied of sent | p50 us | p99 us | max us "
            "| p99 first / last tenth us | Calls per applied datagram (two received) |",
            "|---|---:|---:|---:|---:|---|---:|"]
    for side, kind, what in CLIENTS:
        client = res.one(config=TWIN, side=side)
        sender = res.one(config=TWIN, side="twin-sender-for-" + side)
        if not client or not sender:
            continue
        fp50 = floor["lag_p50_us"] if floor else None
        fp99 = floor["lag_p99_us"] if floor else None
        rows.append("| %s | %s of %s | %s | %s | %s | %s | %s |" % (
            what, fmt(client.get("applied"), 0), fmt(sender.get("sent"), 0),
            lag_with_ratio(client["lag_p50_us"], client, fp50),
            lag_with_ratio(client["lag_p99_us"], client, fp99),
            lag(client["lag_max_us"], client),
            growth_text(*growth(samples_dir, kind, TWIN)),
            fmt(client.get("calls_per_datagram"), 2)))
    return rows


def calls_table(res, paths):
    rows = ["| Path | Interval server / client | Client | Calls per applied datagram "
            "| waits / receives / looks / sleeps | without the waits that ran out "
            "| waits that ran out a second |",
            "|---|---|---|---:|---|---:|---:|"]
    for path in paths:
        for config in CONFIG_ORDER:
            c = res.config(path, config)
            for side, kind, what in CLIENTS:
                cl = c[side]
                if not cl or "calls_per_datagram" not in cl:
                    continue
                rows.append("| %s | %s | %s | %s | %s / %s / %s / %s | %s | %s |" % (
                    PATH_TITLES[path], CONFIG_TITLES[config], what,
                    fmt(cl["calls_per_datagram"], 2), fmt(cl["waits_per_datagram"], 2),
                    fmt(cl["receives_per_datagram"], 2), fmt(cl["looks_per_datagram"], 2),
                    fmt(cl["sleeps_per_datagram"], 2),
                    fmt(cl["calls_per_datagram_without_run_out_waits"], 2),
                    fmt(cl["run_out_waits_per_s"], 0)))
    return rows


def quiet_table(res):
    rows = ["| Client Interval | Client | CPU us a second (median of rounds) | rounds "
            "| today's loop, us a second | ratio | calls a second | today's calls a second |",
            "|---:|---|---:|---|---:|---:|---:|---:|"]
    for interval in (0, 1, 10, 20):
        for side, _, what in NEW_CLIENTS:
            q = res.one(kind="quiet", client_interval=interval, side=side)
            ref = res.one(kind="quiet", client_interval=interval, side=REFERENCE_OF[side])
            if not q or not ref:
                continue
            rows.append("| %d | %s | %s | %s | %s | %s | %s | %s |" % (
                interval, what, fmt(q["cpu_us_per_s"]),
                ", ".join(fmt(v) for v in q.get("cpu_us_per_s_rounds", [])),
                fmt(ref["cpu_us_per_s"]), ratio(q["cpu_us_per_s"], ref["cpu_us_per_s"]),
                fmt(q["calls_per_s"]), fmt(ref["calls_per_s"])))
    return rows


def clock_window(res, path, samples_dir):
    """The run at the defaults with the SystemClock request raised for a while: the samples
    applied from the first SystemClock datagram to a few after the last."""
    name = "%s-5-1-clock" % path
    client = res.one(config=name, side="client")
    floor = res.one(config=name, side="floor-recv")
    server = res.one(config=name, side="server")
    if not client or client.get("clock_first_sample", -1) < 0:
        return None
    values = read_samples(os.path.join(samples_dir, "engine-%s.txt" % name))
    first = client["clock_first_sample"]
    last = min(len(values), client["clock_last_sample"] + CLOCK_TAIL_SAMPLES)
    window = values[first:last]
    if not window:
        return None
    return {"client": client, "floor": floor, "server": server, "samples": len(window),
            "max": max(window), "p99": p99_of(window),
            # The server counts every send: the SystemClock datagrams are applied, not lost.
            "lost": lost_of(server, client.get("applied", 0) + client.get("clock_sets", 0))}


def clock_rows(res, paths, samples_dir):
    rows = ["| Path | Window ms | SystemClock datagrams applied | Samples in the window "
            "| lag p99 us | lag max us | Floor max us, same run | Run: lag p99 us | Lost |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for path in paths:
        w = clock_window(res, path, samples_dir)
        if not w:
            continue
        rows.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            PATH_TITLES[path], fmt((w["server"] or {}).get("clock_window_ms"), 0),
            fmt(w["client"]["clock_sets"], 0), fmt(w["samples"], 0), lag(w["p99"], w["client"]),
            lag(w["max"], w["client"]), fmt((w["floor"] or {}).get("lag_max_us")),
            lag(w["client"]["lag_p99_us"], w["client"]), fmt(w["lost"], 0)))
    return rows


def cpu_table(res, paths):
    rows = ["| Path | Interval server / client | Server us per datagram | Server % of a core "
            "| Client | Client us per datagram | Client % of a core |",
            "|---|---|---:|---:|---|---:|---:|"]
    for path in paths:
        for config in CONFIG_ORDER:
            c = res.config(path, config)
            s, fs, fr = c["server"], c["floor-send"], c["floor-recv"]
            if not s or not fs or not fr:
                continue
            for side, _, what in CLIENTS:
                cl = c[side]
                if not cl:
                    continue
                rows.append("| %s | %s | %s | %s | %s | %s | %s |" % (
                    PATH_TITLES[path], CONFIG_TITLES[config],
                    with_ratio(s.get("cpu_ns_per_datagram", 0) / 1000,
                               fs["send_cpu_ns_per_datagram"] / 1000, 2),
                    with_ratio(s.get("cpu_percent"), fs["send_cpu_percent"], 2), what,
                    with_ratio(cl.get("cpu_ns_per_datagram", 0) / 1000,
                               fr["recv_cpu_ns_per_datagram"] / 1000, 2),
                    with_ratio(cl.get("cpu_percent"), fr["recv_cpu_percent"], 2)))
    return rows


def instruction_rows(res):
    floor = res.one(kind="instructions", label="floor")
    server = res.one(kind="instructions", label="server-pass")
    client = res.one(kind="instructions", label="client-pass")
    reference = res.one(kind="instructions", label="client-pass-reference")
    if not floor or not server or not client:
        return [], None
    rows = ["| Pass | Instructions per pass | Floor, per datagram | Ratio |",
            "|---|---:|---:|---:|",
            "| server pass (Interval 0) vs. floor sender | %s | %s | %s |" % (
                fmt(server["per_pass"], 0), fmt(floor["send_per_datagram"], 0),
                ratio(server["per_pass"], floor["send_per_datagram"])),
            "| client pass (Interval 0) vs. floor receiver | %s | %s | %s |" % (
                fmt(client["per_pass"], 0), fmt(floor["recv_per_datagram"], 0),
                ratio(client["per_pass"], floor["recv_per_datagram"])),
            "| client pass of today's loop (Interval 0) vs. floor receiver | %s | %s | %s |" % (
                fmt((reference or {}).get("per_pass"), 0), fmt(floor["recv_per_datagram"], 0),
                ratio((reference or {}).get("per_pass"), floor["recv_per_datagram"])),
            "| both passes vs. the floor pair | %s | %s | %s |" % (
                fmt(server["per_pass"] + client["per_pass"], 0),
                fmt(floor["send_per_datagram"] + floor["recv_per_datagram"], 0),
                ratio(server["per_pass"] + client["per_pass"],
                      floor["send_per_datagram"] + floor["recv_per_datagram"]))]
    return rows, (server, client, floor)


def stop_rows(res):
    rows = ["| Engine, mode | Stops | min ms | median ms | max ms | bound ms |",
            "|---|---:|---:|---:|---:|---:|"]
    for r in res.find(kind="stop"):
        rows.append("| %s | %d | %s | %s | %s | %s |" % (
            r["label"], r["reps"], fmt(r["min_ms"]), fmt(r["median_ms"]), fmt(r["max_ms"]),
            fmt(r["bound_ms"], 0)))
    return rows


def scale_summary(res):
    out = []
    for n in (1, 4, 16):
        server = res.one(config="bridge-%d" % n, side="server")
        floor_send = res.one(config="bridge-%d" % n, side="floor-send")
        clients = res.find(config="bridge-%d" % n, side="client")
        floors = res.find(config="bridge-%d" % n, side="floor-recv")
        if not server or not clients:
            continue
        lost = sum(lost_of(server, c.get("applied")) or 0 for c in clients)
        out.append({
            "n": n, "server": server, "floor_send": floor_send, "clients": clients,
            "floors": floors, "lost": lost,
            "worst_p99": max(c["lag_p99_us"] for c in clients),
            "worst_max": max(c["lag_max_us"] for c in clients),
            "worst_p50": max(c["lag_p50_us"] for c in clients),
            "floor_worst_p99": max((f["lag_p99_us"] for f in floors), default=None),
            "floor_worst_p50": max((f["lag_p50_us"] for f in floors), default=None),
            "out_of_order": sum(c["out_of_order"] + c["duplicates"] for c in clients),
                "client_cpu_max": max(c.get("cpu_percent", 0) for c in clients),
        })
    return out


def scale_rows(scale):
    rows = ["| Clients | Server us per datagram | Server % of a core | Worst client p50 us "
            "| Worst client p99 us | Worst client max us | Lost | Out of order "
            "| Busiest client % of a core |",
            "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for s in scale:
        fs = s["floor_send"] or {}
        rows.append("| %d | %s | %s | %s | %s | %s | %d | %d | %s |" % (
            s["n"],
            with_ratio(s["server"].get("cpu_ns_per_datagram", 0) / 1000,
                       fs.get("send_cpu_ns_per_datagram", 0) / 1000, 2),
            fmt(s["server"].get("cpu_percent"), 2),
            with_ratio(s["worst_p50"], s["floor_worst_p50"]),
            with_ratio(s["worst_p99"], s["floor_worst_p99"]),
            fmt(s["worst_max"]), s["lost"], s["out_of_order"], fmt(s["client_cpu_max"], 2)))
    return rows


def micro_rows(res):
    rows = ["| Micro benchmark | ns per call | |", "|---|---:|---|"]
    for r in res.find(kind="micro"):
        rows.append("| %s | %s | %s |" % (r["label"], fmt(r["ns"], 1), r.get("note", "")))
    return rows


def report_rows(res, paths):
    """The client at the defaults with its Reports (as shipped) and without (Report=0), side by
    side in one run, each against the floor's receiver of that run."""
    rows = ["| Path | Client at 5 / 1 | lag p99 us | CPU us per datagram | CPU % of a core "
            "| heap allocations in the loop |", "|---|---|---:|---:|---:|---:|"]
    for path in paths:
        name = "%s-5-1" % path
        floor = res.one(config=name, side="floor-recv")
        for side, what in (("client", "Reports on (default)"), ("client-noreport", "Report=0")):
            cl = res.one(config=name, side=side)
            if not cl or not floor:
                continue
            rows.append("| %s | %s | %s | %s | %s | %s |" % (
                PATH_TITLES[path], what,
                lag_with_ratio(cl["lag_p99_us"], cl, floor["lag_p99_us"]),
                with_ratio(cl.get("cpu_ns_per_datagram", 0) / 1000,
                           floor["recv_cpu_ns_per_datagram"] / 1000, 2),
                with_ratio(cl.get("cpu_percent"), floor["recv_cpu_percent"], 2),
                fmt(cl.get("worker_allocations"), 0)))
    return rows if len(rows) > 2 else []


def listen_rows(res):
    """The server's worker CPU a pass without its report listener and with it, 0, 4 and 16 PCs
    reporting: the median of the rounds, and its ratio to the pass without the listener."""
    medians = {}
    for name in ("listen-none", "listen-0", "listen-4", "listen-16"):
        values = sorted(r["cpu_ns_per_datagram"] for r in res.find(side="report-listen",
                                                                   config=name)
                        if r.get("cpu_ns_per_datagram"))
        if values:
            medians[name] = (values[len(values) // 2], values[0], values[-1], len(values))
    if "listen-none" not in medians:
        return []
    floor = medians["listen-none"][0] / 1000
    rows = ["| Server pass at Interval 5 (loopback) | us CPU per pass, median | lowest | highest "
            "| rounds |", "|---|---:|---:|---:|---:|"]
    for name, what in (("listen-none", "without the report listener (the port held)"),
                       ("listen-0", "listening, no client reports"),
                       ("listen-4", "listening, 4 PCs reporting once a second"),
                       ("listen-16", "listening, 16 PCs reporting once a second")):
        if name not in medians:
            continue
        median, low, high, rounds = medians[name]
        rows.append("| %s | %s | %s | %s | %d |" % (what, with_ratio(median / 1000, floor, 2),
                                                    fmt(low / 1000, 2), fmt(high / 1000, 2),
                                                    rounds))
    return rows


LISTEN_CONFIGS = (("listen-none", "without the report listener (the port held)"),
                  ("listen-0", "listening, no client reports"),
                  ("listen-4", "listening, 4 PCs reporting once a second"),
                  ("listen-16", "listening, 16 PCs reporting once a second"))


def listen_count_rows(res):
    """The figures of the same passes that the machine's load does not move: the worker's
    system calls a pass (the median of the rounds; sends, receives, pauses), its instructions a
    pass under callgrind, and the Reports sent and taken, each with its ratio to the pass without
    the listener."""
    calls = {}
    for name, _ in LISTEN_CONFIGS:
        found = [r for r in res.find(side="report-listen", config=name)
                 if r.get("syscalls_per_pass") is not None]
        if found:
            found.sort(key=lambda r: r["syscalls_per_pass"])
            calls[name] = found[len(found) // 2]
    instr = {name: res.one(kind="report-listen-instructions", config=name)
             for name, _ in LISTEN_CONFIGS}
    if "listen-none" not in calls:
        return []
    floor_calls = calls["listen-none"]["syscalls_per_pass"]
    floor_instr = (instr["listen-none"] or {}).get("per_pass")
    rows = ["| Server pass at Interval 5 (loopback) | system calls a pass | of them receives "
            "| instructions a pass (callgrind) | Reports sent / taken |",
            "|---|---:|---:|---:|---:|"]
    for name, what in LISTEN_CONFIGS:
        c = calls.get(name)
        if not c:
            continue
        i = instr.get(name) or {}
        per = i.get("per_pass")
        rows.append("| %s | %s | %s | %s | %s / %s |" % (
            what, with_ratio(c["syscalls_per_pass"], floor_calls, 3),
            fmt(c.get("receives_per_pass"), 3),
            with_ratio(per, floor_instr, 0) if per and floor_instr else "-",
            fmt(c.get("reports_sent"), 0), fmt(c.get("reports_taken"), 0)))
    return rows


def dual_pair(res):
    """The pair with both transports and the UDP-only pair of the same run, or (None, None)."""
    both = {s: res.one(config="both-5-1", side=s) for s in ("server", "client")}
    udp = {s: res.one(config="udp-5-1", side=s) for s in ("server", "client")}
    if not all(both.values()) or not all(udp.values()):
        return None, None
    return both, udp


def dual_rows(res):
    both, udp = dual_pair(res)
    if not both:
        return []
    rows = ["| Pair at 5 / 1, blocking | lag p50 us | lag p99 us | lost | server us per "
            "Datagram | client us per Datagram | client receives per Datagram |",
            "|---|---:|---:|---:|---:|---:|---:|"]
    for what, pair in (("UDP alone (`UdpTransport=1`)", udp),
                       ("both transports (no key, IPX emulated)", both)):
        s, c = pair["server"], pair["client"]
        per_pass = s.get("cpu_ns_per_datagram", 0) * s.get("sends_per_datagram", 1) / 1000
        udp_pass = udp["server"].get("cpu_ns_per_datagram", 0) / 1000
        rows.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            what, lag_with_ratio(c["lag_p50_us"], c, udp["client"]["lag_p50_us"]),
            lag_with_ratio(c["lag_p99_us"], c, udp["client"]["lag_p99_us"]),
            fmt(max(0, s["sent"] // s.get("sends_per_datagram", 1) - c["applied"]), 0),
            with_ratio(per_pass, udp_pass, 2),
            with_ratio(c.get("cpu_ns_per_datagram", 0) / 1000,
                       udp["client"].get("cpu_ns_per_datagram", 0) / 1000, 2),
            fmt(c.get("receives_per_datagram"), 2)))
    return rows


# ---- Targets ----

def targets(res, paths, instr, scale, samples_dir):
    t = []  # (target, measured, met)

    def add(name, measured, met):
        t.append((name, measured, "met" if met else "**missed**"))

    both, udp = dual_pair(res)
    if both:
        p99, floor = both["client"]["lag_p99_us"], udp["client"]["lag_p99_us"]
        add("loopback, 5/1, blocking, both transports: lag p99 <= 1.1 x the UDP-only pair's "
            "p99 + 50 us (same run)", "%s us vs. %s us" % (
                lag(p99, both["client"]), fmt(lag_bound(floor))), p99 <= lag_bound(floor))
        new = both["client"].get("cpu_ns_per_datagram", 0)
        old = udp["client"].get("cpu_ns_per_datagram", 0)
        # Each Datagram comes twice and is received twice: the copy's wait and receive.
        add("loopback, 5/1, blocking, both transports: client CPU per Datagram <= 2.2 x the "
            "UDP-only client's (each Datagram received twice)", "%s us vs. %s us (%s)" % (
                fmt(new / 1000, 2), fmt(old / 1000, 2), ratio(new, old)),
            bool(old) and new <= 2.2 * old)
        sent = both["server"]["sent"] // both["server"].get("sends_per_datagram", 1)
        add("loopback, 5/1, both transports: every Datagram applied once, no copy applied",
            "%s of %s applied, %s duplicates" % (
                fmt(both["client"]["applied"], 0), fmt(sent, 0),
                fmt(both["client"].get("duplicates"), 0)),
            both["client"]["applied"] == sent and both["client"].get("duplicates") == 0)

    for path in paths:
        c = res.config(path, (0, 0))
        if c["client"] and c["floor-recv"]:
            p99, fp99 = c["client"]["lag_p99_us"], c["floor-recv"]["lag_p99_us"]
            if not c["client"]["lag_count"]:
                p99 = float("inf")
            add("%s, 0/0: lag p99 <= 2 x floor p99 + 50 us" % path,
                "%s us vs. %s us" % (fmt(p99), fmt(2 * fp99 + 50)), p99 <= 2 * fp99 + 50)
        for config in CONFIG_ORDER:
            c = res.config(path, config)
            if not c["floor-recv"]:
                continue
            fp99 = c["floor-recv"]["lag_p99_us"]
            for side, kind, _ in NEW_CLIENTS:
                cl = c[side]
                if not cl:
                    continue
                what = "%s, %d/%d, %s" % ((path,) + config + (MODE_OF[side],))
                p99 = cl["lag_p99_us"]
                if not cl["lag_count"] or cl.get("lag_overflowed"):
                    p99 = float("inf")
                add("%s: lag p99 <= 1.1 x floor p99 + 50 us" % what,
                    "%s us vs. %s us" % (lag(cl["lag_p99_us"], cl), fmt(lag_bound(fp99))),
                    p99 <= lag_bound(fp99))
                first, last = growth(samples_dir, kind, "%s-%d-%d" % ((path,) + config))
                if first is not None:
                    add("%s: no growth (last tenth's lag p99 <= 1.5 x the first's)" % what,
                        growth_text(first, last), last <= 1.5 * first)
                if "calls_per_datagram" in cl and not (config[1] == 0 and side == "client-nb"):
                    # Three places: the waits that end at a Report's deadline, one a second,
                    # are some thousandths; beside them the client of the same run without
                    # Reports, where there is one.
                    quiet = res.one(config="%s-%d-%d" % ((path,) + config),
                                    side="client-noreport") if side == "client" else None
                    add("%s: system calls per applied datagram <= 2" % what,
                        "%s (%s without the waits that ran out%s)" % (
                            fmt(cl["calls_per_datagram"], 3),
                            fmt(cl["calls_per_datagram_without_run_out_waits"], 3),
                            "; Report=0: %s" % fmt(quiet["calls_per_datagram"], 3)
                            if quiet and "calls_per_datagram" in quiet else ""),
                        cl["calls_per_datagram"] <= 2.0)
        w = clock_window(res, path, samples_dir)
        if w:
            bound = (2 * 5 + 1) * 1000.0
            add("%s, SystemClock window at 5/1: lag max <= 2 x server Interval + client "
                "Interval" % path, "%s us vs. %s us (floor max %s us)" % (
                    lag(w["max"], w["client"]), fmt(bound),
                    fmt((w["floor"] or {}).get("lag_max_us"))),
                w["max"] <= bound and not w["client"].get("lag_overflowed"))
        c = res.config(path, (5, 1))
        if c["server"] and c["client"]:
            sp = c["server"].get("cpu_percent")
            add("%s, 5/1: server worker < 1%% of a core" % path, "%s %%" % fmt(sp, 2),
                sp is not None and sp < 1)
        for side, _, _ in NEW_CLIENTS:
            cl, ref = c[side], c[REFERENCE_OF[side]]
            if not cl:
                continue
            cp = cl.get("cpu_percent")
            if side == "client":  # the default mode; a non-blocking client at Interval 1 looks
                # at its socket every millisecond whether datagrams come or not
                add("%s, 5/1: client worker < 2%% of a core" % path, "%s %%" % fmt(cp, 2),
                    cp is not None and cp < 2)
            if ref and cl.get("cpu_ns_per_datagram") and ref.get("cpu_ns_per_datagram"):
                new, old = cl["cpu_ns_per_datagram"], ref["cpu_ns_per_datagram"]
                add("%s, 5/1, %s: client CPU per datagram <= 1.2 x today's loop's (same run)"
                    % (path, MODE_OF[side]), "%s us vs. %s us (%s)" % (
                        fmt(new / 1000, 2), fmt(old / 1000, 2), ratio(new, old)),
                    new <= 1.2 * old)
    for side, kind, _ in NEW_CLIENTS:
        sender = res.one(config=TWIN, side="twin-sender-for-" + side)
        cl = res.one(config=TWIN, side=side)
        if not sender or not cl:
            continue
        what = "loopback, refusing every second datagram (two addresses), 5/10, %s" % (
            MODE_OF[side])
        add("%s: every datagram of the followed address applied" % what,
            "%s of %s" % (fmt(cl.get("applied"), 0), fmt(sender.get("sent"), 0)),
            cl.get("applied") == sender.get("sent") and not cl.get("gaps"))
        first, last = growth(samples_dir, kind, TWIN)
        if first is not None:
            add("%s: no growth (last tenth's lag p99 <= 1.5 x the first's)" % what,
                growth_text(first, last), last <= 1.5 * first)
    for interval in (0, 1, 10, 20):
        for side, _, _ in NEW_CLIENTS:
            q = res.one(kind="quiet", client_interval=interval, side=side)
            ref = res.one(kind="quiet", client_interval=interval, side=REFERENCE_OF[side])
            if not q or not ref:
                continue
            what = "quiet line, client Interval %d, %s" % (interval, MODE_OF[side])
            # The medians of three rounds still spread by some per cent on a shared machine.
            add("%s: worker CPU no more than today's loop's (within 10 %%, same run)" % what,
                "%s us a second vs. %s (%s)" % (fmt(q["cpu_us_per_s"]), fmt(ref["cpu_us_per_s"]),
                                                ratio(q["cpu_us_per_s"], ref["cpu_us_per_s"])),
                q["cpu_us_per_s"] <= 1.1 * ref["cpu_us_per_s"])
            if side == "client-nb" and interval == 0:
                continue  # a poll without a wait, busy by design
            per_s = 10.0 if side == "client" else 1000.0 / interval
            add("%s: one wait per %s, nothing else" % (
                what, "100 ms" if side == "client" else "Interval"),
                "%s calls a second (%s waits) vs. %s" % (fmt(q["calls_per_s"]),
                                                         fmt(q["waits_per_s"]), fmt(per_s)),
                q["calls_per_s"] <= per_s * 1.05 and q["calls_per_s"] == q["waits_per_s"])
    disorder = sum(r["out_of_order"] for r in res.find(kind="client"))
    failed = sum(r.get("failed_sends", 0) + r.get("blocked_sends", 0)
                 for r in res.find(kind="server") + res.find(kind="twin-sender"))
    starved = [r["label"] for r in res.find(kind="client") if not r.get("applied")]
    add("every server send went out, every client received", "%d failed sends; %s" % (
        failed, "clients without data: " + ", ".join(starved) if starved else "all received"),
        failed == 0 and not starved)
    add("no sample applied out of order (every run)", "%d" % disorder, disorder == 0)
    for path in paths:
        c = res.config(path, (0, 0))
        for side, _, _ in NEW_CLIENTS:
            server = server_for(res, path, (0, 0), side)
            if c[side] and server:
                lost = lost_of(server, c[side]["applied"])
                add("%s, 0/0, %s: zero loss over >= 100,000 datagrams" % (path, MODE_OF[side]),
                    "%s lost of %s" % (fmt(lost, 0), fmt(server["sent"], 0)),
                    lost == 0 and server["sent"] >= 100000)
    allocations = [r.get("worker_allocations", 0) for r in res.records
                   if r.get("kind") in ("server", "client", "instructions", "quiet")
                   and "worker_allocations" in r]
    add("no heap allocation in the worker loops (counting allocator, every run)",
        "%d allocations in %d runs" % (sum(allocations), len(allocations)),
        sum(allocations) == 0 and allocations)
    if instr:
        server, client, floor = instr
        for name, value, base in (("server", server["per_pass"], floor["send_per_datagram"]),
                                  ("client", client["per_pass"], floor["recv_per_datagram"])):
            add("%s pass: instructions <= 1.5 x the floor's per datagram" % name,
                "%s vs. %s" % (fmt(value, 0), fmt(1.5 * base, 0)), value <= 1.5 * base)
        reference = res.one(kind="instructions", label="client-pass-reference")
        if reference:
            add("client pass: instructions beside today's loop's (reported, no limit)",
                "%s vs. %s today (floor %s)" % (fmt(client["per_pass"], 0),
                                                fmt(reference["per_pass"], 0),
                                                fmt(floor["recv_per_datagram"], 0)), True)
    stops = res.find(kind="stop")
    if stops:
        low = min(r["min_ms"] for r in stops)
        add("stop never under 50 ms", "shortest %s ms" % fmt(low, 2), low >= 50)
        for mode in ("blocking", "non-blocking"):
            quiet = res.one(kind="stop", label="client, %s, no traffic" % mode)
            if quiet:
                add("client stop, %s, no traffic <= 50 ms + Interval + 100 ms" % mode,
                    "longest %s ms vs. %s ms" % (fmt(quiet["max_ms"]),
                                                 fmt(quiet["bound_ms"], 0)),
                    quiet["max_ms"] <= quiet["bound_ms"])
    what = {"closed": "Reports to a closed port", "forged": "20 forged ICMPs a second"}
    for r in res.find(kind="icmp"):
        bound = 1.1 * r["quiet_lag_p99_ms"] + 1.0
        name = "ICMP at the client, %s" % what.get(r["label"], r["label"])
        add("%s: lag p99 <= 1.1 x a quiet client's (same run) + 1 ms" % name,
            "%s ms vs. %s ms (%s ICMP errors received)" % (
                fmt(r["lag_p99_ms"], 2), fmt(bound, 2), fmt(r["icmp_receives"], 0)),
            r["lag_p99_ms"] <= bound)
        add("%s: no rest, nothing lost" % name,
            "%d rests, %d of %s lost" % (r["rests"], r["lost"], fmt(r["sent"], 0)),
            r["rests"] == 0 and r["lost"] == 0)
    if len(scale) >= 2:
        def own_cost(s):
            fs = s["floor_send"]
            if not fs:
                return None
            return s["server"]["cpu_ns_per_datagram"] / fs["send_cpu_ns_per_datagram"]

        costs = [(s["n"], own_cost(s)) for s in scale]
        if all(c for _, c in costs):
            # The kernel floods a broadcast to every bridge port on the sender's CPU: that part
            # grows with the clients for the floor's sender just as for the server.
            add("scale: the server's cost stays with the floor sender's (<= 1.5x) at every size",
                ", ".join("%.2fx with %d" % (c, n) for n, c in costs),
                max(c for _, c in costs) <= 1.5)
        worst = max(s["worst_p99"] - (s["floor_worst_p99"] or 0) for s in scale)
        add("scale: every client's p99 within floor p99 + client Interval + 0.3 ms",
            "worst %s us above the floor" % fmt(worst), worst <= 1300)
    return t


# ---- The plot ----

def ccdf_points(path, points=400):
    try:
        with open(path) as f:
            values = sorted(float(l) for l in f if l.strip())
    except OSError:
        return []
    n = len(values)
    if n == 0:
        return []
    out = []
    step = max(1, n // points)
    indexes = list(range(0, n, step))
    # The tail in full: the last thousand samples are where p99.9 and the maximum live.
    indexes += [i for i in range(max(0, n - 1000), n) if i % step]
    for i in sorted(set(indexes)):
        out.append((values[i], (n - i) / n))
    return out


def write_plot(res, paths, out_dir, samples_dir):
    if not shutil.which("gnuplot"):
        return "gnuplot is missing: no plot"
    data_dir = os.path.join(out_dir, "plot")
    os.makedirs(data_dir, exist_ok=True)
    panels = []
    colours = {(5, 1): "#1f77b4", (5, 10): "#ff7f0e", (5, 20): "#9467bd", (10, 10): "#2ca02c",
               (0, 0): "#d62728"}
    for path in paths:
        curves = []
        for config in CONFIG_ORDER:
            name = "%s-%d-%d" % (path, config[0], config[1])
            for kind, dash in (("engine", 1), ("floor", 2)):
                pts = ccdf_points(os.path.join(samples_dir, "%s-%s.txt" % (kind, name)))
                if not pts:
                    continue
                data = os.path.join(data_dir, "%s-%s.dat" % (kind, name))
                with open(data, "w") as f:
                    for x, y in pts:
                        f.write("%.3f %.8f\n" % (max(x, 0.1), y))
                title = "%s %s" % ("engines" if kind == "engine" else "floor",
                                   CONFIG_TITLES[config])
                curves.append("'%s' using 1:2 with lines lw 2 dt %d lc rgb '%s' title '%s'"
                              % (data, dash, colours[config], title))
        if curves:
            panels.append((PATH_TITLES[path], curves))
    if not panels:
        return "no samples to plot"
    png = os.path.join(out_dir, "lag.png")
    script = ["set terminal pngcairo size %d,560 font 'DejaVu Sans,10'" % (560 * len(panels)),
              "set output '%s'" % png, "set logscale xy", "set grid",
              "set xlabel 'lag from the server''s read to the client''s write (us)'",
              "set ylabel 'fraction of samples above'", "set format y '10^{%L}'",
              "set yrange [1e-5:1.2]", "set key bottom left",
              "set multiplot layout 1,%d title 'Lag distribution, engines (solid) beside the "
              "floor of plain UDP (dashed), same run'" % len(panels)]
    for title, curves in panels:
        script.append("set title '%s'" % title)
        script.append("plot " + ", ".join(curves))
    script.append("unset multiplot")
    gp = os.path.join(data_dir, "lag.gp")
    with open(gp, "w") as f:
        f.write("\n".join(script) + "\n")
    r = subprocess.run(["gnuplot", gp], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        return "gnuplot failed: " + r.stderr.strip()
    return png


# ---- The document ----

HOW_TO_READ = """\
## How to read

- **The floor** is a minimal pair of our own, built of nothing but plain sockets: a sender that
  puts its sequence number and a CLOCK_MONOTONIC stamp into a 40-byte datagram, sends it to the
  same broadcast address the server uses and pauses like the server's Interval, and a receiver
  blocked in `recvfrom` that reads the clock as soon as the datagram is in. It runs on the same
  path as the engines, with the same receive buffer, in the same run. It is the limit of this
  machine for 40-byte UDP datagrams on that path.
- **A ratio** such as `(1.05x)` is the figure divided by the floor's same figure from the same
  run. Ratios hold on a noisy machine where absolute numbers do not.
- **Lag** is the time from the server's read of the position record to the client's write of it.
  The benchmark's stand-in host keeps a sequence number and a stamp in the server's record and
  renews them in the two platform calls that come right before the worker's next read (after
  each send and after each pause); on the client, the first fixed host entry point, called right
  after the record is written, reads the clock. Module code is not touched.
- **Interval 0 / 0** keeps a sending and a receiving CPU busy, and one stall of the machine
  queues hundreds of datagrams behind it. There the floor and the engines run one after the
  other, in six alternating rounds of 100,000 datagrams each, and each side's samples are
  pooled; at every other pair, and in the SystemClock window, they run at the same time.
- **Lost** is what the server sent minus what the client applied; **out of order** counts samples
  that arrived with a sequence number at or below one already applied.
- **CPU** is the worker thread's own CPU time (`/proc/self/task/TID/schedstat`), per datagram and
  as a share of one core over the measured window; the floor's is its threads' own clock.
- **Instructions** are userspace instructions from `valgrind --tool=callgrind`, per pass at
  Interval 0, without the benchmark's stand-in host functions (the fixed entry points, the stamp
  hook). The floor's count leaves out its pause and its own CPU readings. They repeat exactly from
  run to run, unlike times.
- **Heap use** is counted by a replacement of malloc/calloc/realloc (operator new comes through
  malloc) linked into the engine benchmark, on the worker threads from their first pass on.
- The machine is a virtual one shared with other work: its tails (p99.9, max) come from the
  host's scheduling, and the floor shows them as well.
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, help="the folder with results.json")
    parser.add_argument("--docs", required=True, help="where benchmarks.md and lag.png go")
    args = parser.parse_args()
    with open(os.path.join(args.out, "results.json")) as f:
        res = Results(json.load(f))
    paths = [p for p in ("loopback", "veth") if res.find(path=p)]
    machine = res.one(kind="machine") or {}
    notes = (res.one(kind="notes") or {}).get("notes", [])
    seconds = (res.one(kind="notes") or {}).get("seconds", 0)

    instr_rows, instr = instruction_rows(res)
    scale = scale_summary(res)
    target_rows = targets(res, paths, instr, scale, os.path.join(args.out, "samples"))
    plot = write_plot(res, paths, args.out, os.path.join(args.out, "samples"))
    if plot.endswith(".png"):
        shutil.copyfile(plot, os.path.join(args.docs, "lag.png"))
    else:
        notes.append(plot)

    md = ["# Benchmarks", "",
          "Written by `./run bench` (scripts/bench) on %s: %s CPUs (%s), Linux %s; the whole run took %.0f s. "
          "Native build against the POSIX stand-in, UDP transport." % (
              machine.get("date", "?"), machine.get("cpus", "?"), machine.get("cpu", "?"),
              machine.get("kernel", "?"), seconds), "",
          HOW_TO_READ,
          "## Targets", "", "| Target | Measured | |", "|---|---|---|"]
    md += ["| %s | %s | %s |" % row for row in target_rows]
    md += ["", "## Lag", "",
           "![Lag distribution](lag.png)", "",
           "Each engines row shows its figure and, in brackets, its ratio to the floor row above "
           "it. The last column is the growth check: the lag p99 of the first tenth of the run "
           "beside that of the last tenth (and their ratio). Four clients take every run side "
           "by side, each with a server and a port of its own: the Receiver blocking and "
           "non-blocking, and today's loop (the loop as it was before a datagram was taken as "
           "it arrives, kept in bench/reference_receiver.cpp) in both modes. Today's loop "
           "pauses Interval after the pass that leaves nothing waiting, so where the client's "
           "Interval is as long as the server's or longer a datagram waits up to one pause; the "
           "Receiver waits for the next datagram instead and takes it as it arrives. At 0 / 0 "
           "each client has rounds of its own (today's loop blocking only). A lag past 2^32 ns "
           "would show as overflowed.", ""]
    md += lag_table(res, paths, os.path.join(args.out, "samples"))
    twin = twin_rows(res, os.path.join(args.out, "samples"))
    if twin:
        md += ["", "## A client refusing every second datagram (loopback, 5 / 10)", "",
               "One master reaching the client through two cards: each Position datagram goes "
               "out from 127.0.0.1 and right after from 127.0.0.2, every 5 ms (a sender of "
               "plain sockets for each client, on a port of its own); the client follows "
               "the first address and refuses every datagram of the second (another master to "
               "it), at Interval 10. Ratios are to the floor of the loopback 5 / 10 run (the same "
               "pace). Today's loop paused Interval after each refused datagram, 10 ms for every "
               "5 ms of traffic: it falls behind for good.", ""] + twin
    md += ["", "## System calls of the client worker", "",
           "Per applied datagram over the measured window: waits (select), receives, looks "
           "(FIONREAD, today's loop only) and sleeps; and the same without the waits that ran "
           "out, which belong to no datagram (a non-blocking client at Interval 1 against a "
           "server at 5 ms waits five times between two datagrams, by design: Interval is the "
           "longest rest between looks).", ""] + calls_table(res, paths)
    quiet = quiet_table(res)
    if len(quiet) > 2:
        md += ["", "## A quiet line: the client with no server", "",
               "Each client alone on a port nobody sends to, all side by side, in %s rounds; "
               "each figure is the median of the rounds (the rounds' own figures beside it). "
               "Ratios are to today's loop in the same mode." % (
                   (res.one(kind="quiet") or {}).get("rounds", "?")), ""] + quiet
    md += ["", "## The SystemClock window at the defaults (5 / 1)", "",
           "The remote options dialog's SystemClock request raised for %d ms from the middle of "
           "a run at the defaults: every server pass then sends a Position datagram and a burst "
           "of five SystemClock datagrams. The window's samples run from the first SystemClock "
           "datagram applied to %d samples after the last." % (500, CLOCK_TAIL_SAMPLES), ""]
    md += clock_rows(res, paths, os.path.join(args.out, "samples"))
    md += ["", "## Worker CPU", "",
           "Server against the floor's sender, client against the floor's receiver.", ""]
    md += cpu_table(res, paths)
    dual = dual_rows(res)
    if dual:
        md += ["", "## Both transports (loopback, 5 / 1, blocking)", "",
               "A server and a client as a PC with IPX opens them without a `UdpTransport` key, "
               "beside a UDP-only pair, each with a port of its own, in the same run. IPX is the "
               "POSIX stand-in's emulation (IPX records over UDP on a port of their own, "
               "`TANDEMIX_EMULATED_IPX`), so its figures are those of a second UDP socket, not "
               "of a real IPX stack. The dual server sends each Datagram twice (UDP, then IPX; "
               "its cost is per Datagram, both sends); the client waits on both sockets, takes "
               "the copy heard first and receives the other as the master's copy. Ratios are "
               "to the UDP-only pair.", ""] + dual
    listen = listen_rows(res)
    if listen:
        md += ["", "## The master hears its clients (loopback, Interval 5)", "",
               "The server's worker CPU a pass (its Position, the look at the report port that "
               "never waits, the pause) without its report listener, the port held by another "
               "socket so that the listener cannot open (the pass as it was before the master "
               "listened), and with it while 0, 4 and 16 PCs of 127.0.0.x report once a second. "
               "Three rounds of each, one run after the other; ratios are to the pass without "
               "the listener. Goal: the same cost within 10 %.", ""] + listen
        counts = listen_count_rows(res)
        if counts:
            md += ["", "The CPU time of a pass on a shared machine spreads more than the goal's "
                   "10 %; these figures of the same passes do not move with the load: the "
                   "worker's system calls a pass (its sends, its receives at the report port and "
                   "its pauses; the median of the rounds) and its instructions a pass under "
                   "callgrind (one run each; the bench host's wrappers around the calls left "
                   "out). The look comes about every 100 ms (every 100 / Interval passes), and "
                   "at once again after a look that took its full share; each Report is one more "
                   "receive. Callgrind counts user space alone, a small part of a pass whose "
                   "CPU time is mostly the kernel's send and pause: what 4 and 16 reporting PCs "
                   "add there is mostly the reading and keeping of each Report (its roster entry "
                   "and the entry's published copy), a cost per Report, not per pass. Every "
                   "Report sent was taken (the reporters stop first, then the worker has three "
                   "looks' time).", ""] + counts
    reports = report_rows(res, paths)
    if reports:
        md += ["", "## The client's Reports at the defaults", "",
               "A blocking client with its Report a second (the default) and one with "
               "`Report=0`, each with a server and a port of its own, in the same run; ratios "
               "are to the floor's receiver of that run. The Reports add one clock reading a "
               "pass and a 64-byte send a second.", ""] + reports
    if instr_rows:
        md += ["", "## Instructions per pass (callgrind)", ""] + instr_rows
        server, client, floor = instr
        md += ["", "Left out as the stand-in host's: %s instructions a pass on the server (the "
               "stamp and call-count wrappers around its platform calls), %s on the client (the "
               "two fixed entry points)." % (
                   fmt(server.get("host_per_pass"), 0), fmt(client.get("host_per_pass"), 0))]
    if scale:
        md += ["", "## Scale: one server, 1, 4 and 16 clients on one bridge (Interval 5 / 1)", "",
               "Every PC is a network namespace of its own on one bridge; a floor pair runs "
               "beside the engines on the same bridge (its sender in the server's namespace, a "
               "receiver in each client's), so the kernel's cost of flooding a broadcast to every "
               "port shows in both.", ""]
        md += scale_rows(scale)
    wine = res.one(kind="wine")
    if wine and not wine.get("error"):
        native = res.config("loopback", (5, 1))
        nc, nf = native["client"], native["floor-recv"]
        md += ["", "## The .gau files under Wine (loopback, Interval 5 / 1)", "",
               "The real tandemix_server.gau and tandemix_client.gau, each loaded by its own "
               "tandemix-host under Wine, on loopback. What this shows is that the real modules "
               "keep up: every Position datagram sent is applied. The lag figures are the "
               "stand-in host's own and are not comparable with the rest: the host stamps the "
               "master's record from its window timer, which Wine runs about every 10 ms, and "
               "counts from the stamp to the first application of it. The server reads every "
               "5 ms, so each sample holds the stamp's age at the read (spread over 0 to 5 ms) "
               "besides the path; its count keeps the last 8192 samples.", "",
               "| | Samples | p50 us | p95 us | p99 us | max us | Sent | Applied |",
               "|---|---:|---:|---:|---:|---:|---:|---:|",
               "| Wine, stand-in host's count | %s | %s | %s | %s | %s | %s | %s |" % (
                   fmt(wine.get("count"), 0), fmt(wine.get("p50_us")), fmt(wine.get("p95_us")),
                   fmt(wine.get("p99_us")), fmt(wine.get("max_us")), fmt(wine.get("sent"), 0),
                   fmt(wine.get("received"), 0))]
        if nc and nf:
            md.append("| native engines, same run | %s | %s | - | %s | %s | %s | %s |" % (
                fmt(nc["lag_count"], 0), fmt(nc["lag_p50_us"]), fmt(nc["lag_p99_us"]),
                fmt(nc["lag_max_us"]), fmt((native["server"] or {}).get("sent"), 0),
                fmt(nc["applied"], 0)))
            md.append("| floor, same run | %s | %s | - | %s | %s | - | - |" % (
                fmt(nf["lag_count"], 0), fmt(nf["lag_p50_us"]), fmt(nf["lag_p99_us"]),
                fmt(nf["lag_max_us"])))
    md += ["", "## Stop times", ""] + stop_rows(res)
    md += ["", "## Micro benchmarks (Google Benchmark)", ""] + micro_rows(res)
    md += ["", "See [performance-notes.md](performance-notes.md) for what was found and changed."]
    if notes:
        md += ["", "## Notes from this run", ""] + ["- " + n for n in notes]
    with open(os.path.join(args.docs, "benchmarks.md"), "w") as f:
        f.write("\n".join(md) + "\n")

    print("")
    print("Key figures (ratios to the floor of the same run):")
    for path in paths:
        for config in CONFIG_ORDER:
            c = res.config(path, config)
            if not c["client"] or not c["floor-recv"]:
                continue
            cl, fl = c["client"], c["floor-recv"]
            print("  %-9s %-17s lag p50 %8s us (%s)  p99 %8s us (%s)  lost %s" % (
                path, CONFIG_TITLES[config], fmt(cl["lag_p50_us"]),
                ratio(cl["lag_p50_us"], fl["lag_p50_us"]), fmt(cl["lag_p99_us"]),
                ratio(cl["lag_p99_us"], fl["lag_p99_us"]),
                fmt(lost_of(c["server"], cl["applied"]), 0)))
    missed = [row for row in target_rows if row[2] != "met"]
    for name, measured, verdict in target_rows:
        print("  %-10s %s: %s" % ("MISSED" if verdict != "met" else "met", name, measured))
    print("Targets met: %d of %d. Wrote %s and %s." % (
        len(target_rows) - len(missed), len(target_rows),
        os.path.join(args.docs, "benchmarks.md"), os.path.join(args.docs, "lag.png")))
    for n in notes:
        print("  note: " + n)
    return 0


if __name__ == "__main__":
    sys.exit(main())

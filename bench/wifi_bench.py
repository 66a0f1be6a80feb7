#!/usr/bin/env python3
"""The Wi-Fi benchmark: the real master and two clients (tandemix-node) on ns-3's 802.11g
channel (tests/wifi), one run of SECONDS for each destination of the server, at the defaults
otherwise. Writes OUT/wifi.json, OUT/wifi.png (loss and lag per client, every mode) and the
Markdown section OUT/wifi-section.md; --docs DIR splices that section into DIR/benchmarks.md
(in place of the one there, else before its stop times) and copies the picture to
DIR/wifi.png.

A destination is the server's BroadcastAddress, with a client's name in braces for its address:
`*` (the default), `{near}` and `{far}` (a unicast to one client), `clients` (a unicast copy to
each client that reports, and the broadcast once a second); a list such as `{near},{far}` plugs
in as it is. The goal read from the run: with `clients` each client loses no more than 0.1 % of
its Positions where the broadcast loses 1 % or more, and its lag p99 stays within 5 ms. Without root or without the bed (ns-3 missing) nothing is
measured: the section already in DIR/benchmarks.md is kept, with a line saying why.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wifi"))
import wifi_lab  # noqa: E402

TITLE = "## Wi-Fi: the master and two clients on ns-3's 802.11g channel"
FLOOR_TITLE = "unicast to the far client, 20 a second (Interval 50)"
# (BroadcastAddress, title, the server's other settings). The last is the far client's channel
# alone: one unicast Position each 50 ms, so that no frame waits behind another's retries and
# its lag is what 802.11's retries to that client cost one frame.
MODES = (("*", "broadcast `*`", {}), ("{near}", "unicast to the near client", {}),
         ("{far}", "unicast to the far client", {}),
         ("clients", "`clients` (a copy to each client that reports)", {}),
         ("{far}", FLOOR_TITLE, {"Interval": 50}))
# The goal for `clients` against the broadcast, per client.
GOAL_LOST_PERCENT = 0.1
GOAL_WHERE_BROADCAST_LOSES_PERCENT = 1.0
GOAL_LAG_P99_MS = 5.0

ABOUT = """\
The real master and two clients (native `tandemix-node`, the server at its defaults: Interval 5
ms, a Position a pass; the clients at theirs) each in a network namespace whose one interface is
a TAP device, joined by ns-3's TapBridge (UseLocal mode, real-time simulator) to a station of an
802.11g ad hoc network of ns-3 3.37 (`tests/wifi/wifi_bed.cpp`). The master is the station at
the origin, the clients stand at 20 m (near) and 40 m (far). Data, control and broadcast frames
all go at 6 Mbit/s (ERP-OFDM; a constant rate, so that broadcast and unicast differ only in what
802.11 does with them: a broadcast goes once and is never acknowledged, a unicast is
acknowledged and retried, up to ns-3's default limit of 7). The channel is ns-3's log-distance
path loss with exponent 3 (indoors through walls: free space is 2) and Rayleigh fading (Nakagami
with m = 1 at every distance: no line of sight, a fresh fade for each frame, so that frames are
lost one by one at a mean signal that would carry them), the same seed for every mode (`--run`
of the bed varies the losses; the same seed repeats them). Lost is the Positions the master put
on the air (first transmissions, counted by the bed, each Position once however many copies
went) minus what that client applied: `clients` sends about one a second both as the broadcast
and as a unicast copy, and the client's second copy is taken off what it applied (the bed knows
a repeat by its payload); a Position that `clients` sent no copy of to a client (one whose
Reports the master had not heard for 3 s) is lost to it. To it is what went to that client's
address or to the broadcast; lag is
from the master's sample to the client's application of it; its p99 is the whole run's, read
from the nodes' histograms (bins of a quarter millisecond below 10 ms and of a millisecond
above: the figure is the upper edge of its bin), beside it the same over the %s s windows in
which the simulator kept within %s ms of the wall clock, and the worst window's own p99. Airtime is each frame's
duration at its rate (ns-3's own, from the PHY's transmissions), every station's frames summed.
A unicast frame being retried holds the ones behind it: the master's next Positions wait at its
station while it retries (each try after a backoff twice as long as the last), which is where a
unicast's lag tail comes from; a broadcast waits for nothing.
"""


def fmt(value, digits=2):
    if value is None:
        return "-"
    if isinstance(value, int) or digits == 0:
        return "{:,}".format(int(round(value)))
    return "%.*f" % (digits, value)


def airtime_of(result, station, kind):
    return result["bed"]["stations"][station][kind]["airtime_us"]


def frames_of(result, kind):
    return sum(s[kind]["frames"] for s in result["bed"]["stations"])


def goal_lines(results):
    """The goal for `clients` against the broadcast, client by client, as met or missed, with the
    airtime of each mode."""
    by_mode = {r["mode"]: (title, r) for title, r in results if not r.get("server_settings")}
    floor = [r for title, r in results if title == FLOOR_TITLE]
    if "*" not in by_mode or "clients" not in by_mode:
        return ["", "The goal for `clients` is not judged: the run did not fly both `*` and "
                "`clients`."]
    broadcast, clients = by_mode["*"][1], by_mode["clients"][1]
    md = ["", "The goal, client by client: with `clients` no more than %s %% lost where the "
          "broadcast loses %s %% or more, and a lag p99 within %s ms:" % (
              fmt(GOAL_LOST_PERCENT, 1), fmt(GOAL_WHERE_BROADCAST_LOSES_PERCENT, 0),
              fmt(GOAL_LAG_P99_MS, 0)), "",
          "| Client | Broadcast lost | `clients` lost | Loss goal | Broadcast lag p99 ms | "
          "`clients` lag p99 ms | Lag goal |", "|---|---:|---:|---|---:|---:|---|"]
    for name, b in broadcast["clients"].items():
        c = clients["clients"][name]
        if b["lost_percent"] is None or c["lost_percent"] is None:
            continue
        if b["lost_percent"] < GOAL_WHERE_BROADCAST_LOSES_PERCENT:
            loss = "not asked (the broadcast lost under %s %%)" % fmt(
                GOAL_WHERE_BROADCAST_LOSES_PERCENT, 0)
        else:
            loss = "met" if c["lost_percent"] <= GOAL_LOST_PERCENT else "missed"
        p99, kept_up = c["lag_p99_ms"], c["lag_p99_kept_up_ms"]
        lag = "met" if p99 is not None and p99 <= GOAL_LAG_P99_MS else "missed"
        if lag == "missed" and kept_up is not None and kept_up <= GOAL_LAG_P99_MS:
            lag += " (met where the bed kept up)"
        md.append("| %s (%g m) | %s %% | %s %% | %s | %s | %s | %s |" % (
            name, c["distance_m"], fmt(b["lost_percent"]), fmt(c["lost_percent"]), loss,
            fmt(b["lag_p99_ms"]), fmt(p99), lag))
    alone = by_mode.get("{far}")
    far_alone = alone[1]["clients"].get("far") if alone else None
    if far_alone and far_alone["addressed"] and far_alone["lost_percent"] is not None:
        md += ["", "A unicast to the far client alone lost %s %% (%s of %s): what 802.11's tries "
               "(7 at the most) lose on that channel, the floor of any sender that unicasts to it." % (
                   fmt(far_alone["lost_percent"]), fmt(far_alone["lost"], 0),
                   fmt(far_alone["sent"], 0))]
    far = floor[0]["clients"].get("far") if floor else None
    if far and far["addressed"] and far["lag_p99_ms"] is not None:
        md += ["", "The far client's channel alone (%s): lag p50 %s ms, p99 %s ms, %s %% lost. No "
               "frame waits behind another there; each waits only for 802.11's own retries to "
               "that client, so no sender that has its Positions retried can give that client a "
               "lag p99 under this figure." % (
                   FLOOR_TITLE, fmt(far["lag_p50_ms"]), fmt(far["lag_p99_ms"]),
                   fmt(far["lost_percent"]))]
    md += ["", "Airtime of each mode: " + "; ".join(
        "%s %s ms (%s %% of the air)" % (title, fmt(r["airtime_us"] / 1000.0, 1),
                                       fmt(r["airtime_percent"])) for title, r in results) + "."]
    return md


def section(results, seconds, note=None):
    about = ABOUT % (fmt(wifi_lab.WINDOW_SECONDS, 0), fmt(wifi_lab.BED_BEHIND_MS, 0))
    md = [TITLE, ""] + textwrap.wrap(" ".join(about.split()), 96) + [""]
    if note:
        md += [note, ""]
    md += ["![Loss and lag per client on Wi-Fi](wifi.png)", "",
           "| Destination | Client | Sent | To it | Applied | Lost | Lag p50 ms | Lag p99 ms | "
           "where the bed kept up | worst %s s window's p99 ms | Lag max ms |" %
           fmt(wifi_lab.WINDOW_SECONDS, 0),
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for title, r in results:
        for name, c in r["clients"].items():
            label = "%s (%g m)" % (name, c["distance_m"])
            if not c["addressed"]:
                md.append("| %s | %s | not addressed | | | | | | | | |" % (title, label))
                continue
            behind = c["windows_bed_behind"]
            md.append("| %s | %s | %s | %s | %s | %s (%s %%) | %s | %s | %s%s | %s | %s |" % (
                title, label, fmt(c["sent"], 0), fmt(c.get("sent_to_it", c["sent"]), 0),
                fmt(c["applied"], 0), fmt(c["lost"], 0),
                fmt(c["lost_percent"]), fmt(c["lag_p50_ms"]), fmt(c["lag_p99_ms"]),
                fmt(c["lag_p99_kept_up_ms"]),
                " (%d of %d windows left out)" % (behind, len(c["windows"])) if behind else "",
                fmt(c.get("lag_p99_worst_window_ms")), fmt(c["lag_max_ms"], 1)))
    md += goal_lines(results)
    md += ["", "The air over each run (every station's frames; the clients' Reports are the "
           "rest of the broadcast frames):", "",
           "| Destination | Broadcast frames | Unicast frames | Retries | Acks | Airtime ms | "
           "Share of the air | Airtime per Position applied us |",
           "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for title, r in results:
        applied = sum(c["applied"] for c in r["clients"].values())
        md.append("| %s | %s | %s | %s | %s | %s | %s %% | %s |" % (
            title, fmt(frames_of(r, "group_data"), 0), fmt(frames_of(r, "unicast_data"), 0),
            fmt(frames_of(r, "retries"), 0), fmt(frames_of(r, "acks"), 0),
            fmt(r["airtime_us"] / 1000.0, 1), fmt(r["airtime_percent"]),
            fmt(r["airtime_us"] / applied if applied else None, 0)))
    md += ["", "The simulator beside it (its CPU over the run; its lag is how late a probe "
           "scheduled each simulated millisecond ran by the wall clock):", "",
           "| Destination | Run s | ns-3 CPU | Real-time lag mean ms | p99 ms | max ms | "
           "Probes over 10 ms |", "|---|---:|---:|---:|---:|---:|---:|"]
    for title, r in results:
        lag = r["bed"]["realtime_lag_ms"]
        md.append("| %s | %s | %s %% of a core | %s | %s | %s | %s of %s |" % (
            title, fmt(r["bed"]["seconds"], 1), fmt(r["bed_cpu_percent"], 1), fmt(lag["mean"], 3),
            fmt(lag["p99"], 3), fmt(lag["max"], 1), fmt(lag["over_10ms"], 0),
            fmt(lag["probes"], 0)))
    md += ["", "Measured over %s s for each destination by `./run bench` (`./run bench --wifi` "
           "runs this part alone); the raw figures are in the bench's `wifi.json`." %
           fmt(seconds, 0), ""]
    return md


def write_plot(results, out):
    """Two panels: the share of Positions lost per client and destination, and each client's
    lag p99 window by window."""
    if not shutil.which("gnuplot"):
        return None
    data = os.path.join(out, "wifi-plot")
    os.makedirs(data, exist_ok=True)
    names = list(results[0][1]["clients"])
    bars = os.path.join(data, "loss.dat")
    with open(bars, "w") as f:
        f.write("client " + " ".join('"%s"' % t.replace("`", "") for t, _ in results) + "\n")
        for name in names:
            row = [results[0][1]["clients"][name]]
            f.write('"%s (%g m)"' % (name, row[0]["distance_m"]))
            for _, r in results:
                c = r["clients"][name]
                f.write(" %s" % ("%.3f" % c["lost_percent"] if c["addressed"] else "NaN"))
            f.write("\n")
    colours = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"]
    curves = []
    for i, (title, r) in enumerate(results):
        for j, name in enumerate(names):
            c = r["clients"][name]
            if not c["addressed"]:
                continue
            path = os.path.join(data, "lag-%d-%s.dat" % (i, name))
            with open(path, "w") as f:
                for w in c["windows"]:
                    if w["lag_ms"]["count"]:
                        f.write("%.2f %.3f\n" % (w["t"], max(w["lag_ms"]["p99"], 0.01)))
            curves.append("'%s' using 1:2 with linespoints lw 2 pt %d dt %d lc rgb '%s' "
                          "title '%s, %s'" % (path, 7 if j else 5, 1 if j else 2,
                                              colours[i % len(colours)],
                                              name, title.replace("`", "")))
    for i, (title, r) in enumerate(results):
        path = os.path.join(data, "bed-%d.dat" % i)
        offset = r.get("bed_started_before_s", 0.0)
        with open(path, "w") as f:
            for second, ms in enumerate(r["bed"]["realtime_lag_ms"].get("max_by_second", [])):
                if ms >= 1.0 and second + 1 >= offset:
                    f.write("%.2f %.3f\n" % (second + 0.5 - offset, ms))
        if os.path.getsize(path):
            curves.append("'%s' using 1:2 with points pt 2 ps 1.2 lc rgb '%s' title 'ns-3 "
                          "behind the wall clock, %s'" % (path, colours[i % len(colours)],
                                                          title.replace("`", "")))
    png = os.path.join(out, "wifi.png")
    # Each bar's figure above it: bar i of a cluster of n (gap 1) stands (i - (n - 1) / 2) /
    # (n + 1) off the cluster's middle, the cluster of row r at x = r.
    n = len(results)
    label_file = os.path.join(data, "loss-labels.dat")
    with open(label_file, "w") as f:
        for row, name in enumerate(names):
            for i, (_, r) in enumerate(results):
                c = r["clients"][name]
                x = row + (i - (n - 1) / 2.0) / (n + 1)
                if c["addressed"]:
                    f.write('%.3f %.3f "%.2f %%"\n' % (x, c["lost_percent"], c["lost_percent"]))
                else:
                    f.write('%.3f 0 "not addressed"\n' % x)
    labels = "'%s' using 1:2:3 with labels rotate by 90 left offset 0,0.4 notitle" % label_file
    script = [
        "set terminal pngcairo size 1120,560 font 'DejaVu Sans,10'",
        "set output '%s'" % png,
        "set multiplot layout 1,2 title 'The master and two clients on ns-3''s 802.11g channel "
        "(6 Mbit/s, log-distance exponent 3, Rayleigh fading)'",
        "set title 'Positions lost per client'", "set style data histograms",
        "set style histogram clustered gap 1", "set style fill solid 0.8 border -1",
        "set ylabel 'lost (%)'", "set yrange [0:*]", "set grid ytics",
        "set key outside below", "set offsets 0,0,12,0",
        "plot " + ", ".join("'%s' using %d:xtic(1) title columnheader(%d) lc rgb '%s'" % (
            bars, i + 2, i + 2, colours[i % len(colours)]) for i in range(n)) + ", " + labels,
        "unset style", "set style data lines", "set offsets 0,0,0,0",
        "set title 'Lag p99 of each %g s window'" % wifi_lab.WINDOW_SECONDS,
        "set xlabel 'seconds into the run'", "set ylabel 'lag p99 (ms)'", "set logscale y",
        "set yrange [0.5:*]", "set key outside below", "set grid xtics ytics",
        "plot " + ", ".join(curves),
        "unset multiplot"]
    gp = os.path.join(data, "wifi.gp")
    with open(gp, "w") as f:
        f.write("\n".join(script) + "\n")
    r = subprocess.run(["gnuplot", gp], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True)
    if r.returncode != 0:
        print("wifi bench: gnuplot failed: " + r.stderr.strip(), file=sys.stderr)
        return None
    return png


def splice(doc, lines):
    """Puts the section into the document at `doc`: in place of the one there, else before the
    stop times, else at the end."""
    text = open(doc).read() if os.path.exists(doc) else "# Benchmarks\n"
    block = "\n".join(lines).rstrip("\n") + "\n\n"
    at = text.find(TITLE)
    if at >= 0:
        end = text.find("\n## ", at + len(TITLE))
        text = text[:at] + block + (text[end + 1:] if end >= 0 else "")
    else:
        stop = text.find("## Stop times")
        if stop >= 0:
            text = text[:stop] + block + text[stop:]
        else:
            text = text.rstrip("\n") + "\n\n" + block
    with open(doc, "w") as f:
        f.write(text.rstrip("\n") + "\n")


def kept_section(doc, why):
    """The section already in the document, with a line saying why it was not measured anew."""
    text = open(doc).read() if os.path.exists(doc) else ""
    at = text.find(TITLE)
    if at < 0:
        return [TITLE, "", "Not measured: %s." % why, ""]
    end = text.find("\n## ", at + len(TITLE))
    lines = text[at:end + 1 if end >= 0 else len(text)].rstrip("\n").split("\n")
    kept = []
    for line in lines:
        if line.startswith("Not measured anew") or (not line and kept and not kept[-1]):
            continue
        kept.append(line)
    return kept[:2] + ["Not measured anew in the last run (%s): the figures below are from "
                       "the run before." % why, ""] + kept[2:] + [""]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/linux")
    parser.add_argument("--out", default="build/bench-results")
    parser.add_argument("--docs", help="splice the section into DIR/benchmarks.md")
    parser.add_argument("--previous", help="where the section of the run before is read when "
                        "nothing can be measured (default: DIR/benchmarks.md)")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--mode", action="append",
                        help="a BroadcastAddress (repeatable); default: *, {near}, {far} and "
                        "clients")
    parser.add_argument("--from-json", help="write the section and picture again from the "
                        "wifi.json of an earlier run, measuring nothing")
    args = parser.parse_args()
    modes = [(m, m, {}) for m in args.mode] if args.mode else list(MODES)
    # The nodes run in folders of their own: the binaries by whole paths.
    node = os.path.abspath(os.path.join(args.build, "tandemix-node"))
    bed = os.path.abspath(os.path.join(args.build, "tandemix-wifi-bed"))
    os.makedirs(args.out, exist_ok=True)
    doc = os.path.join(args.docs, "benchmarks.md") if args.docs else None
    if args.from_json:
        with open(args.from_json) as f:
            saved = json.load(f)
        return write_outputs([(e["title"], e["result"]) for e in saved],
                             saved[0]["result"]["seconds"], args.out, doc, args.docs)
    ok, why = wifi_lab.available(bed, node)
    if not ok:
        print("wifi bench: not run: " + why, file=sys.stderr)
        if doc:
            splice(doc, kept_section(args.previous or doc, why))
        return 0
    results = []
    for subnet, (address, title, settings) in enumerate(modes):
        work = tempfile.mkdtemp(prefix="tandemix-wifi-bench-")
        print("wifi bench: %s for %g s" % (title, args.seconds), flush=True)
        try:
            r = wifi_lab.run_flight(bed, node, address, args.seconds, work, subnet=subnet,
                                    server_settings=settings)
        finally:
            if not os.environ.get("TANDEMIX_KEEP"):
                shutil.rmtree(work, ignore_errors=True)
        for line in wifi_lab.describe(r):
            print("  " + line)
        results.append((title, r))
    with open(os.path.join(args.out, "wifi.json"), "w") as f:
        json.dump([{"title": t, "result": r} for t, r in results], f, indent=1)
    return write_outputs(results, args.seconds, args.out, doc, args.docs)


def write_outputs(results, seconds, out, doc, docs):
    lines = section(results, seconds)
    png = write_plot(results, out)
    if not png:
        lines.insert(2, "No picture: gnuplot is missing or failed.\n")
    with open(os.path.join(out, "wifi-section.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    if doc:
        splice(doc, lines)
        if png:
            shutil.copyfile(png, os.path.join(docs, "wifi.png"))
        print("wifi bench: wrote the section of %s%s" % (
            doc, " and " + os.path.join(docs, "wifi.png") if png else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())

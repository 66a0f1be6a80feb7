#!/usr/bin/env python3
"""A long flight through the real client: tandemix_client.gau in tandemix-host under Wine takes
two million Position datagrams from a native master (tandemix-node) on loopback
(BroadcastAddress=127.255.255.255), both at Interval 0, so that three hours' worth at 200 a
second pass in minutes. Read from the client's host at the start, after the first tenth of the
datagrams and at the end: the handles and the memory of its process (Windows' own counts and
Linux's), and the lag p99 of the first and the last tenth. Nothing may grow:

- handles: at most HANDLE_ROOM more at the end than after the first tenth;
- memory: the private bytes at most PRIVATE_ROOM_KB more, the resident set at most RSS_ROOM_KB;
- threads of the process: as many at the end as after the first tenth;
- lag: the last tenth's p99 at most 2x the first's + LAG_ROOM_MS (at Interval 0 the receive
  buffer stays full, so the lag is the buffer's depth at the rate Wine takes datagrams in; a
  client that slowed down as it went would raise it).

Prints one figure line per measure. The same flight in real time (the default Intervals, 5 on
the master and 1 on the client, 200 datagrams a second) for three hours is a soak of its own:
TANDEMIX_SOAK_HOURS=3 (any number of hours) runs that instead, with the tenths taken by time.
TANDEMIX_LONG_FLIGHT_DATAGRAMS changes the count of the fast run.

Exits 77 (skipped) without the Windows build, Wine or a display (xvfb-run). TANDEMIX_NODE names
the native node, TANDEMIX_WINDOWS_BUILD the Windows build (default build/windows).
"""
import os
import random
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.dont_write_bytecode = True
import tandemix_nodes as tn  # noqa: E402

SKIP = 77
NODE = os.environ.get("TANDEMIX_NODE", os.path.join(SOURCE, "build", "linux", "tandemix-node"))
WINDOWS = os.environ.get("TANDEMIX_WINDOWS_BUILD", os.path.join(SOURCE, "build", "windows"))
FIGURES = os.environ.get("TANDEMIX_FIGURES_DIR", "")
DATAGRAMS = int(os.environ.get("TANDEMIX_LONG_FLIGHT_DATAGRAMS", "2000000"))
SOAK_HOURS = float(os.environ.get("TANDEMIX_SOAK_HOURS", "0"))
HANDLE_ROOM = 5
PRIVATE_ROOM_KB = 2048
RSS_ROOM_KB = 8192
LAG_ROOM_MS = 50.0
POLL_S = 1.0
# The fast run may take this long a million datagrams at the least (Wine takes about 4,500 a
# second on an idle machine); past it the run fails rather than hang.
SECONDS_PER_MILLION_AT_MOST = 1800


def write_figure(line):
    print("figure: " + line, flush=True)
    if FIGURES:
        os.makedirs(FIGURES, exist_ok=True)
        with open(os.path.join(FIGURES, "long_flight.txt"), "a") as f:
            f.write(line + "\n")


def linux_process(pid):
    """Resident set (kB) and threads of a process, from /proc."""
    rss, threads = 0, 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads


class Reading:
    """What the client's process holds at one moment, and how far the flight has come."""

    def __init__(self, client):
        state = client.state(timeout=60)
        self.state = state
        self.received = state.get("received", {}).get("10", 0)
        self.handles = state["resources"]["handles"]
        self.private_kb = state["resources"]["private_kb"]
        self.working_set_kb = state["resources"]["working_set_kb"]
        self.rss_kb, self.threads = linux_process(client.proc.pid)
        self.at = time.monotonic()

    def text(self):
        return ("%d handles, %d kB private, %d kB working set (Linux: %d kB resident, %d threads)"
                % (self.handles, self.private_kb, self.working_set_kb, self.rss_kb, self.threads))


def available():
    missing = [p for p in (NODE, os.path.join(WINDOWS, "tandemix-host.exe"),
                           os.path.join(WINDOWS, "tandemix_client.gau")) if not os.path.exists(p)]
    if missing:
        return "missing: " + ", ".join(missing)
    if shutil.which("wine") is None:
        return "Wine is missing"
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run") is None:
        return "no display and no xvfb-run"
    return ""


class Flight:
    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="tandemix-long-flight-")
        self.nodes = []
        self.drive = None

    def open(self, master_interval, client_interval):
        prefix = os.environ.get("WINEPREFIX", os.path.join(SOURCE, "build", "wineprefix"))
        tn.prepare_wine_prefix(prefix)
        socket_id = random.randint(20000, 60000)
        common = {"UdpTransport": 1, "SocketID": socket_id, "NonBlockingMode": 0,
                  "Stutters": 0}
        master_dir = os.path.join(self.work, "master")
        client_dir = os.path.join(self.work, "client")
        tn.write_settings(master_dir, dict(common, BroadcastAddress="127.255.255.255",
                                           Interval=master_interval))
        # The client's Reports go where the master sends: the guards refuse every real card.
        tn.write_settings(client_dir, dict(common, BroadcastAddress="127.255.255.255",
                                           Interval=client_interval, Autostart=0))
        self.drive = tn.WineDrive(prefix, client_dir)
        seconds = ["--seconds", str(int(max(SOAK_HOURS * 3600, 3600) + 600))]
        self.client = tn.wine_host("long-flight-client", os.path.join(WINDOWS, "tandemix-host.exe"),
                                   os.path.join(WINDOWS, "tandemix_client.gau"), self.drive.root,
                                   ["--resources"] + seconds, log_dir=self.work)
        self.nodes.append(self.client)
        self.client.wait_line(0, 180)
        self.master = tn.native_node("long-flight-master", NODE, "server", master_dir,
                                     ["--fly", "--step-ms", "1"] + seconds, log_dir=self.work)
        self.nodes.append(self.master)
        self.client.command("left")
        self.client.wait_for(lambda s: s["run_state"] == 1.0, timeout=60,
                             what="the Receiver running")
        self.master.command("left")
        self.master.wait_for(lambda s: s["run_state"] == 1.0, timeout=30,
                             what="the server running")
        self.client.wait_for(lambda s: s["distinct_samples"] >= 20, timeout=60,
                             what="the first samples applied")

    def close(self):
        for n in self.nodes:
            n.close()
        if self.drive:
            self.drive.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)


def fly(flight, reached, deadline_s, label):
    """Runs the flight in ten parts: `reached(reading, tenth)` says when the tenth-th part is
    done. Returns the readings at the start, after the first tenth and at the end, with the lag
    of the first and the last tenth."""
    client = flight.client
    first = Reading(client)
    client.command("lag")
    started = time.monotonic()
    tenth, after_first, lag_first, lag_last, last_tenth_at = 1, None, None, None, None
    while True:
        if time.monotonic() - started > deadline_s:
            raise AssertionError("%s: the flight did not end within %.0f s (at tenth %d; %d "
                                 "datagrams received)" % (label, deadline_s, tenth,
                                                          Reading(client).received))
        time.sleep(POLL_S)
        r = Reading(client)
        if r.state["run_state"] != 1.0 or r.state["message_boxes"]:
            raise AssertionError("%s: the client stopped or complained: %s" %
                                 (label, r.state.get("last_message")))
        while reached(r, tenth):
            print("%s: tenth %d done after %.0f s, %d datagrams received" %
                  (label, tenth, r.at - started, r.received), flush=True)
            if tenth == 1:
                after_first, lag_first = r, r.state["lag_ms"]
            if tenth == 9:
                last_tenth_at = r
                client.command("lag")
            if tenth == 10:
                lag_last = r.state["lag_ms"]
                return first, after_first, last_tenth_at, r, lag_first, lag_last
            tenth += 1


def check_and_print(label, first, after_first, nine, end, lag_first, lag_last):
    write_figure("%s: %d Position datagrams taken in by the client in %.0f s" %
                 (label, end.received - first.received, end.at - first.at))
    for name, r in (("at the start", first), ("after the first tenth", after_first),
                    ("at the end", end)):
        write_figure("%s: client process %s: %s" % (label, name, r.text()))
    rate_first = (after_first.received - first.received) / (after_first.at - first.at)
    rate_last = (end.received - nine.received) / (end.at - nine.at)
    write_figure("%s: lag p99 of the first tenth %.1f ms (%d samples, %.0f datagrams/s), of the "
                 "last tenth %.1f ms (%d samples, %.0f datagrams/s)" %
                 (label, lag_first["p99"], lag_first["count"], rate_first, lag_last["p99"],
                  lag_last["count"], rate_last))
    failures = []
    if end.handles > after_first.handles + HANDLE_ROOM:
        failures.append("handles grew from %d to %d" % (after_first.handles, end.handles))
    if end.private_kb > after_first.private_kb + PRIVATE_ROOM_KB:
        failures.append("private bytes grew from %d to %d kB" % (after_first.private_kb,
                                                                 end.private_kb))
    if end.rss_kb > after_first.rss_kb + RSS_ROOM_KB:
        failures.append("the resident set grew from %d to %d kB" % (after_first.rss_kb,
                                                                    end.rss_kb))
    if end.threads != after_first.threads:
        failures.append("threads went from %d to %d" % (after_first.threads, end.threads))
    if lag_first["count"] == 0 or lag_last["count"] == 0:
        failures.append("a tenth without samples applied")
    elif lag_last["p99"] > 2 * lag_first["p99"] + LAG_ROOM_MS:
        failures.append("the lag p99 grew from %.1f to %.1f ms" % (lag_first["p99"],
                                                                   lag_last["p99"]))
    return failures


def main():
    why = available()
    if why:
        print("SKIP: " + why)
        return SKIP
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)
    flight = Flight()
    try:
        if SOAK_HOURS > 0:
            label = "soak, %g h in real time" % SOAK_HOURS
            flight.open(master_interval=5, client_interval=1)
            span = SOAK_HOURS * 3600
            begin = time.monotonic()
            result = fly(flight, lambda r, tenth: r.at - begin >= span * tenth / 10,
                         span + 600, label)
        else:
            label = "long flight, %d datagrams at Interval 0" % DATAGRAMS
            flight.open(master_interval=0, client_interval=0)
            base = Reading(flight.client).received
            result = fly(flight, lambda r, tenth: r.received - base >= DATAGRAMS * tenth // 10,
                         max(600, SECONDS_PER_MILLION_AT_MOST * DATAGRAMS / 1e6), label)
        first, after_first, nine, end, lag_first, lag_last = result
        flight.master.command("left")
        blocked = flight.master.state()["blocked_sends"] + end.state["blocked_sends"]
        failures = check_and_print(label, first, after_first, nine, end, lag_first, lag_last)
        if blocked:
            failures.append("%d sends refused by the guards" % blocked)
    finally:
        flight.close()
    for f in failures:
        print("FAILED: %s: %s" % (label, f))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

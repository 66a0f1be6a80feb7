#!/usr/bin/env python3
"""The real .gau files under Wine: a master (tandemix_server.gau) and a client
(tandemix_client.gau), each in its own tandemix-host, on loopback UDP at the default Intervals.
Prints one JSON line with the client host's own lag figures.

The stand-in host stamps the master's record from its window timer (asked for every 1 ms; Wine
serves it about every 10 ms), so its lag counts from the stamp, not from the server's read: it
includes the stamp's age at the read. It is shown beside the native figures for what it is.

  bench/wine_lag.py --windows-build DIR --seconds N --socket-id N
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import tandemix_nodes as tn  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--windows-build", required=True)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--socket-id", type=int, default=0x5A7E)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        if shutil.which("xvfb-run") is None:
            print(json.dumps({"kind": "wine", "label": "wine", "error": "no display, no xvfb-run"}))
            return 0
        on_display = os.path.join(SOURCE, "scripts", "on-display")
        os.execv(on_display, [on_display, sys.executable] + sys.argv)
    host_exe = os.path.join(args.windows_build, "tandemix-host.exe")
    server_gau = os.path.join(args.windows_build, "tandemix_server.gau")
    client_gau = os.path.join(args.windows_build, "tandemix_client.gau")
    for path in (host_exe, server_gau, client_gau):
        if not os.path.exists(path):
            print(json.dumps({"kind": "wine", "label": "wine", "error": path + " is missing"}))
            return 0
    prefix = os.environ.get("WINEPREFIX", os.path.join(SOURCE, "build", "wineprefix"))
    tn.prepare_wine_prefix(prefix)
    work = tempfile.mkdtemp(prefix="tandemix-bench-wine-")
    common = {"UdpTransport": 1, "SocketID": args.socket_id, "NonBlockingMode": 0, "Stutters": 0}
    server_dir, client_dir = os.path.join(work, "master"), os.path.join(work, "client")
    tn.write_settings(server_dir, dict(common, BroadcastAddress="127.255.255.255", Interval=5))
    tn.write_settings(client_dir, dict(common, Interval=1))
    drive = tn.WineDrive(prefix, client_dir)
    nodes = []
    record = {"kind": "wine", "label": "wine", "seconds": args.seconds}
    try:
        master = tn.wine_host("bench-master", host_exe, server_gau, tn.windows_path(server_dir),
                              ["--fly", "--step-ms", "1"], log_dir=work)
        nodes.append(master)
        client = tn.wine_host("bench-client", host_exe, client_gau, drive.root, log_dir=work)
        nodes.append(client)
        for n in nodes:
            n.wait_line(0, 120)
        client.command("left")
        client.wait_for(lambda s: s["run_state"] == 1.0, timeout=30, what="the Receiver running")
        master.command("left")
        master.wait_for(lambda s: s["run_state"] == 1.0, timeout=30, what="the server running")
        time.sleep(args.seconds)
        # The master stops first, so that nothing is in flight when the counts are read.
        master.command("left")
        master.wait_for(lambda s: s["run_state"] == 0.0, timeout=30, what="the server stopped")
        time.sleep(0.5)
        sent = master.state().get("sent", {}).get("10", 0)
        state = client.state()
        lag = state.get("lag_ms", {})
        record.update(count=lag.get("count", 0), p50_us=lag.get("p50", 0) * 1000,
                      p95_us=lag.get("p95", 0) * 1000, p99_us=lag.get("p99", 0) * 1000,
                      max_us=lag.get("max", 0) * 1000, sent=sent,
                      received=state.get("received", {}).get("10", 0))
        client.command("left")
    except Exception as e:  # noqa: BLE001  (reported in the record)
        record["error"] = str(e)
    finally:
        for n in nodes:
            n.close()
        drive.close()
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps(record), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

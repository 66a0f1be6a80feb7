#!/usr/bin/env python3
"""The Wireshark dissector tools/wireshark/tandemix.lua, read by Debian's tshark.

A native server engine runs in a network namespace of its own and broadcasts on its loopback
(127.255.255.255) while tshark captures there: Position datagrams, then a burst of each command.
Datagrams of a wrong length and of unknown types follow, and Reports of a client on the port one
above (well-formed ones, and ones of a wrong length, type or layout version). `tshark -X lua_script:... -T fields`
must decode each field as it was sent, and mark the bad ones malformed. An IPX capture made here
byte by byte shows the registration on the IPX socket; the SocketID preference moves both.

Exits 77 (skipped) without tshark or without network namespaces. TANDEMIX_NODE names the node.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tandemix_nodes as tn  # noqa: E402
from captures import write_ipx_capture  # noqa: E402

NODE = os.environ.get("TANDEMIX_NODE", "")
SCRIPT = os.path.join(tn.SOURCE, "tools", "wireshark", "tandemix.lua")
TSHARK = shutil.which("tshark")
SOCKET_ID = 8000  # the default: the dissector's own port, 16415
OTHER_SOCKET_ID = 0x1234  # UDP port 0x3412, for the preference
CLOCK = (10, 20, 30, 60, 2004)
FIELDS = ["frame.number", "udp.dstport", "udp.payload", "ipx.dst.socket", "tandemix.type", "tandemix.type_name",
          "tandemix.zero", "tandemix.record", "tandemix.altitude", "tandemix.altitude.high",
          "tandemix.altitude.low", "tandemix.switch", "tandemix.switch.bit08",
          "tandemix.switch.bit04", "tandemix.hour", "tandemix.minute", "tandemix.second",
          "tandemix.day", "tandemix.year", "tandemix.unused", "tandemix.probe.mark",
          "tandemix.probe.number", "_ws.expert.message", "_ws.expert.group"] + [
              "tandemix.report." + k for k in (
                  "version", "socket_id", "state", "transport", "flags", "flags.non_blocking",
                  "flags.autostart", "flags.follows", "flags.clock_refused", "flags.send_failed",
                  "master", "master_node", "received", "applied", "refused", "since_position",
                  "clock_error", "uptime", "interval", "release", "period", "name")]
MALFORMED_GROUP = 0x07000000  # PI_MALFORMED
BAD_DATAGRAMS = [  # payload, the expert message
    (bytes([10]) + bytes(38), "39 bytes, not 40: a client ignores it"),
    (bytes([10]) + bytes(40), "41 bytes, not 40: a client ignores it"),
    (bytes([9]) + bytes(39), "Type 9: a client ignores it"),
    (bytes([15]) + bytes(39), "Type 15: a client ignores it"),
    (bytes([0xF0]) + bytes(39), "Type -16: a client ignores it"),
    # The probe's type without the probe's mark.
    (bytes([0x70]) + bytes(39), "Type 112: a client ignores it"),
]
MONITOR = os.environ.get("TANDEMIX_MONITOR", "")
REPORT_PORT = tn.udp_port_of(SOCKET_ID) + 1


def report_bytes(state=1, transport=1, flags=0x05, master=bytes([10, 80, 0, 1, 0, 0]),
                 received=201, applied=200, refused=1, since=4, clock_error=1314, uptime=30,
                 interval=1, release=0x0100, period=1000, name=b"COCKPIT-2", version=1,
                 socket_id=SOCKET_ID):
    """The 64 bytes of a client's Report, field by field."""
    return (bytes([0x71, version]) + struct.pack("<HBBBB", socket_id, state, transport, flags, 0)
            + master + bytes(2) + struct.pack("<IIIIIIHHI", received, applied, refused, since,
                                              clock_error, uptime, interval, release, period)
            + name.ljust(16, b"\0"))


GOOD_REPORTS = [
    report_bytes(),
    # The last Report of a stop, no Position since the start, a name that is not all printable.
    report_bytes(state=0, flags=0x02, master=bytes(6), received=0, applied=0, refused=0,
                 since=0xFFFFFFFF, clock_error=0, name=b"A\x01B\\\xff"),
]
BAD_REPORTS = [  # payload, the expert message
    (report_bytes()[:63], "63 bytes on the report port, not 64"),
    (bytes([0x70]) + report_bytes()[1:], "Type 112 on the report port, not 0x71"),
    (report_bytes(version=2), "Layout version 2: this dissector reads version 1"),
]


def wait_for_capture(path, pattern, count, what, timeout=30):
    """Waits until the capture file holds `count` matches of the byte pattern `pattern`: the
    capture writes what it took within a second or so."""
    found = re.compile(pattern, re.S)
    deadline = time.monotonic() + timeout
    seen = 0
    while time.monotonic() < deadline:
        try:
            with open(path, "rb") as f:
                seen = len(found.findall(f.read()))
        except OSError:
            seen = 0
        if seen >= count:
            return
        time.sleep(0.05)
    raise AssertionError("%s: %d of %d in the capture after %d s" % (what, seen, count, timeout))


def clock_pattern(datagram_type):
    """The bytes of a clock datagram of CLOCK, its second byte whatever it is."""
    hour, minute, second, day, year = CLOCK
    return (re.escape(bytes([datagram_type])) + b"." +
            re.escape(bytes([hour, minute, second]) + struct.pack("<HH", day, year)))


def decode(capture, *options):
    """Each frame that the dissector took, as a dict of field name to text."""
    argv = [TSHARK, "-r", capture, "-X", "lua_script:" + SCRIPT, "-Y", "tandemix", "-T",
            "fields", "-E", "separator=\t", "-E", "occurrence=a", "-E", "aggregator=|"]
    for o in options:
        argv += ["-o", o]
    for name in FIELDS:
        argv += ["-e", name]
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=120)
    if r.returncode != 0:
        raise RuntimeError("tshark failed: " + r.stderr)
    return [dict(zip(FIELDS, line.split("\t"))) for line in r.stdout.splitlines()]


def flag(text):
    return {"1": True, "True": True, "0": False, "False": False}[text]


class Dissector(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tandemix-wireshark-")
        cls.capture = os.path.join(cls.work, "engines.pcap")
        cls.lab = tn.NetLab().open()
        server = None
        try:
            ns = cls.lab.add_pc("pc1", "10.80.0.1/24")
            port = tn.udp_port_of(SOCKET_ID)
            log = open(os.path.join(cls.work, "tshark.log"), "w")
            cls.tshark = subprocess.Popen(
                ["ip", "netns", "exec", ns, TSHARK, "-q", "-i", "lo", "-f",
                 "udp port %d or udp port %d or udp port %d" % (
                     port, REPORT_PORT, tn.udp_port_of(OTHER_SOCKET_ID)), "-w",
                 cls.capture], stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            deadline = time.monotonic() + 30
            while "Capturing on" not in open(log.name).read():
                if time.monotonic() > deadline or cls.tshark.poll() is not None:
                    raise RuntimeError("tshark does not capture: " + open(log.name).read())
                time.sleep(0.1)
            folder = os.path.join(cls.work, "server")
            tn.write_settings(folder, {"UdpTransport": 1, "SocketID": SOCKET_ID, "Interval": 5,
                                       "BroadcastAddress": "127.255.255.255"})
            server = tn.native_node("server", NODE, "server", folder, netns=ns, log_dir=cls.work)
            # A stretch of the scripted flight, then a halt: a record of real values, which
            # stays the same in every Position datagram sent.
            server.command("fly 1")
            time.sleep(0.5)
            server.command("fly 0")
            server.command("clock %d %d %d %d %d" % CLOCK)
            server.command("light 8 1")
            cls.sent = server.state()
            server.command("left")
            position = bytes.fromhex(cls.sent["position"]["hex"])
            wait_for_capture(cls.capture, re.escape(position), 21, "Position datagrams")
            # One burst each of SimClock and Shutdown; SystemClock and BothClocks are sent on
            # every pass while raised, so each is lowered again at once.
            for request in ("0 1 0", "1 0 0"):
                server.command("request " + request)
                server.wait_for(lambda s: not any(s["requests"].values()), what="a burst sent")
            for request, datagram_type in (("0 0 1", 13), ("0 1 1", 14)):
                server.command("request " + request)
                wait_for_capture(cls.capture, clock_pattern(datagram_type), 5,
                                 "a burst of type %d" % datagram_type)
                server.command("request 0 0 0")
            time.sleep(0.05)
            server.command("left")
            # Two probes of the monitor, sent as it sends them.
            tn.run_quiet(["ip", "netns", "exec", ns, MONITOR, "--probe", "--broadcast",
                          "127.255.255.255", "--socket-id", str(SOCKET_ID), "--seconds", "1.5"])
            for payload, _ in BAD_DATAGRAMS:
                tn.send_raw_datagrams(payload, "127.0.0.1", port, 1, netns=ns)
            for payload in GOOD_REPORTS + [p for p, _ in BAD_REPORTS]:
                tn.send_raw_datagrams(payload, "127.0.0.1", REPORT_PORT, 1, netns=ns)
            # One Position datagram on the port of another SocketID.
            tn.send_raw_datagrams(bytes([10]) + bytes(39), "127.0.0.1",
                                  tn.udp_port_of(OTHER_SOCKET_ID), 1, netns=ns)
            # Sent last, so everything before it is in the capture once it is: its UDP header
            # (the port, the length 48), the checksum, the datagram.
            wait_for_capture(cls.capture, re.escape(struct.pack(">HH", tn.udp_port_of(
                OTHER_SOCKET_ID), 48)) + b".." + re.escape(bytes([10]) + bytes(39)), 1,
                "the last datagram sent")
        except Exception:
            cls.tearDownClass()
            raise
        finally:
            if server:
                server.close()
        cls.stop_capture()
        cls.frames = decode(cls.capture)

    @classmethod
    def stop_capture(cls):
        if getattr(cls, "tshark", None) and cls.tshark.poll() is None:
            os.killpg(cls.tshark.pid, signal.SIGINT)
            try:
                cls.tshark.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(cls.tshark.pid, signal.SIGKILL)

    @classmethod
    def tearDownClass(cls):
        cls.stop_capture()
        cls.lab.close()
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(cls.work, ignore_errors=True)

    def by_type(self, name):
        return [f for f in self.frames if f["tandemix.type_name"] == name]

    def test_position_fields_are_what_the_server_sent(self):
        frames = self.by_type("Position")
        self.assertGreater(len(frames), 20)
        record = bytes.fromhex(self.sent["position"]["hex"])
        switch = self.sent["switch"]
        self.assertTrue(switch & 0x08)
        altitude = int.from_bytes(record[16:24], "little")
        self.assertNotEqual(record[16:20], record[20:24])  # the words cannot stand in for each other
        for f in frames:
            payload = bytes.fromhex(f["udp.payload"])
            self.assertEqual(payload[2:38], record)  # the capture holds what the engine sent
            self.assertEqual(f["tandemix.type"], "10")
            self.assertEqual(f["tandemix.zero"], "0x00|0x00")
            self.assertEqual(bytes.fromhex(f["tandemix.record"].replace(":", "")), record)
            self.assertEqual(int(f["tandemix.altitude"], 16), altitude)
            self.assertEqual(int(f["tandemix.altitude.high"]),
                             struct.unpack("<i", record[20:24])[0])
            self.assertEqual(int(f["tandemix.altitude.low"], 16),
                             struct.unpack("<I", record[16:20])[0])
            self.assertEqual(int(f["tandemix.switch"], 16), switch)
            self.assertEqual(flag(f["tandemix.switch.bit08"]), bool(switch & 0x08))
            self.assertEqual(flag(f["tandemix.switch.bit04"]), bool(switch & 0x04))
            self.assertEqual(f["_ws.expert.message"], "")

    def test_clock_fields_are_what_the_server_sent(self):
        for name, code in (("SimClock", "12"), ("SystemClock", "13"), ("BothClocks", "14")):
            frames = self.by_type(name)
            self.assertGreaterEqual(len(frames), 5, name)  # at least one burst
            for f in frames:
                self.assertEqual(f["tandemix.type"], code)
                got = tuple(int(f["tandemix." + k]) for k in
                            ("hour", "minute", "second", "day", "year"))
                self.assertEqual(got, CLOCK)
                payload = bytes.fromhex(f["udp.payload"])
                self.assertEqual(f["tandemix.unused"].replace(":", ""),
                                 payload[9:38].hex() + "|" + payload[39:40].hex())
                self.assertEqual(f["tandemix.record"], "")
                self.assertEqual(f["_ws.expert.message"], "")

    def test_shutdown_shows_its_type_alone(self):
        frames = self.by_type("Shutdown")
        self.assertGreaterEqual(len(frames), 5)
        for f in frames:
            self.assertEqual(f["tandemix.type"], "11")
            self.assertEqual((f["tandemix.hour"], f["tandemix.record"]), ("", ""))

    def test_the_monitors_probe_is_shown_by_name(self):
        frames = self.by_type("Probe")
        self.assertEqual([f["tandemix.probe.number"] for f in frames], ["1", "2"])
        for f in frames:
            self.assertEqual((f["tandemix.type"], f["tandemix.probe.mark"]),
                             ("112", "Tandemix probe"))
            self.assertEqual(f["_ws.expert.message"], "")

    def data_frames(self):
        return [f for f in self.frames if f["udp.dstport"] == str(tn.udp_port_of(SOCKET_ID))]

    def test_wrong_lengths_and_unknown_types_are_marked_malformed(self):
        bad = [f for f in self.data_frames() if f["_ws.expert.message"]]
        self.assertEqual([bytes.fromhex(f["udp.payload"]) for f in bad],
                         [p for p, _ in BAD_DATAGRAMS])
        for f, (_, message) in zip(bad, BAD_DATAGRAMS):
            self.assertEqual(f["_ws.expert.message"], message)
            self.assertEqual(int(f["_ws.expert.group"]), MALFORMED_GROUP)
            self.assertEqual(f["tandemix.type_name"], "")
        # Every frame on the data port is one of the two kinds.
        good = [f for f in self.data_frames() if f["tandemix.type_name"]]
        self.assertEqual(len(good) + len(bad), len(self.data_frames()))

    def test_reports_on_the_port_above_are_decoded(self):
        reports = [f for f in self.frames if f["udp.dstport"] == str(REPORT_PORT)]
        self.assertEqual([bytes.fromhex(f["udp.payload"]) for f in reports],
                         GOOD_REPORTS + [p for p, _ in BAD_REPORTS])
        first, stopped = reports[0], reports[1]
        r = lambda f, k: f["tandemix.report." + k]
        self.assertEqual((first["tandemix.type_name"], first["_ws.expert.message"]), ("Report", ""))
        self.assertEqual([r(first, k) for k in ("version", "socket_id", "state", "transport",
                                                "master", "received", "applied", "refused",
                                                "since_position", "clock_error", "uptime",
                                                "interval", "period", "name")],
                         ["1", "8000", "1", "1", "10.80.0.1", "201", "200", "1", "4", "1314",
                          "30", "1", "1000", "COCKPIT-2"])
        self.assertEqual(int(r(first, "release"), 16), 0x0100)
        self.assertEqual(int(r(first, "flags"), 16), 0x05)
        self.assertEqual([flag(r(first, "flags." + k)) for k in
                          ("non_blocking", "autostart", "follows", "clock_refused",
                           "send_failed")], [True, False, True, False, False])
        self.assertEqual((r(stopped, "state"), r(stopped, "since_position"),
                          r(stopped, "master_node"), r(stopped, "master")),
                         ("0", str(0xFFFFFFFF), "", "0.0.0.0"))
        self.assertEqual(r(stopped, "name"), r"A\x01B\\\xFF")
        for f, (_, message) in zip(reports[2:], BAD_REPORTS):
            self.assertEqual(f["_ws.expert.message"], message)
            self.assertEqual(int(f["_ws.expert.group"]), MALFORMED_GROUP)
            self.assertEqual(r(f, "received"), "")

    def test_the_socket_id_preference_moves_the_port(self):
        port = str(tn.udp_port_of(SOCKET_ID))
        self.assertEqual({f["udp.dstport"] for f in self.frames}, {port, str(REPORT_PORT)})
        moved = decode(self.capture, "tandemix.socket_id:%d" % OTHER_SOCKET_ID)
        self.assertEqual([(f["udp.dstport"], f["tandemix.type_name"]) for f in moved],
                         [(str(tn.udp_port_of(OTHER_SOCKET_ID)), "Position")])

    def test_ipx_socket_of_the_socket_id(self):
        path = os.path.join(self.work, "ipx.pcap")
        record = bytes(range(36))
        position = bytes([10, 0]) + record + bytes([0, 0x04])
        clock = bytes([14, 0, 23, 58, 10, 0x6E, 0x01, 0xD4, 0x07]) + bytes(31)
        report = report_bytes(transport=0, master=bytes([2, 0, 0, 0, 0, 9]), name=b"OLDPC")
        write_ipx_capture(path, [(0x401F, position), (0x401F, clock), (0x3412, position),
                                 (0x401F, bytes([10]) + bytes(38)), (0x4020, report)])
        frames = decode(path)
        self.assertEqual([f["ipx.dst.socket"] for f in frames], ["0x401f"] * 3 + ["0x4020"])
        self.assertEqual((frames[3]["tandemix.type_name"], frames[3]["tandemix.report.transport"],
                          frames[3]["tandemix.report.master_node"],
                          frames[3]["tandemix.report.name"]),
                         ("Report", "0", "02:00:00:00:00:09", "OLDPC"))
        self.assertEqual(bytes.fromhex(frames[0]["tandemix.record"].replace(":", "")), record)
        self.assertEqual((flag(frames[0]["tandemix.switch.bit08"]),
                          flag(frames[0]["tandemix.switch.bit04"])), (False, True))
        self.assertEqual(tuple(int(frames[1]["tandemix." + k]) for k in
                               ("hour", "minute", "second", "day", "year")),
                         (23, 58, 10, 366, 2004))
        self.assertEqual(frames[2]["_ws.expert.message"], "39 bytes, not 40: a client ignores it")
        moved = decode(path, "tandemix.socket_id:%d" % 0x1234)
        self.assertEqual([f["ipx.dst.socket"] for f in moved], ["0x3412"])


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if not TSHARK:
        print("SKIP: tshark is missing (scripts/bootstrap installs it)")
        return 77
    if not (NODE and os.path.exists(NODE) and MONITOR and os.path.exists(MONITOR)):
        print("SKIP: TANDEMIX_NODE and TANDEMIX_MONITOR must name the built programs")
        return 77
    ok, why = tn.NetLab.available()
    if not ok:
        print("SKIP: " + why)
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Dissector)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

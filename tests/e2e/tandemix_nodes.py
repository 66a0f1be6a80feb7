"""Starting and driving stand-in PCs (tandemix-host under Wine, tandemix-node natively), and
network namespaces that play a LAN of PCs. Shared by the end-to-end tests and the demo.

Every wait here is bounded in time; every process and namespace made here is ended by close().
"""
import atexit
import json
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))


def udp_port_of(socket_id):
    """The UDP port of a SocketID: the IPX socket number as it goes on the wire."""
    return ((socket_id & 0xFF) << 8) | ((socket_id >> 8) & 0xFF)


def report_port_of(socket_id):
    """The port a client of `socket_id` sends its Reports to: the one above its data port, and
    for a data port of 65535 the one below."""
    port = udp_port_of(socket_id)
    return port + 1 if port != 65535 else 65534


def fresh_run(prefix, low=20000, high=60000):
    """A new work folder (named from `prefix`), a random SocketID between `low` and `high` and
    its UDP port: runs side by side most likely take different ports."""
    socket_id = random.randint(low, high)
    return tempfile.mkdtemp(prefix=prefix), socket_id, udp_port_of(socket_id)


def write_figure(line, file_name):
    """Prints a figure line and adds it to `file_name` in TANDEMIX_FIGURES_DIR, when set."""
    print("figure: " + line, flush=True)
    figures = os.environ.get("TANDEMIX_FIGURES_DIR", "")
    if figures:
        os.makedirs(figures, exist_ok=True)
        with open(os.path.join(figures, file_name), "a") as f:
            f.write(line + "\n")


def close_all(nodes, others=(), work=None):
    """Closes the nodes, then each of `others` that is there (a drive, a listener, a LAN), then
    removes the folder `work` unless TANDEMIX_KEEP is set."""
    for node in nodes:
        node.close()
    for other in others:
        if other:
            other.close()
    if work and not os.environ.get("TANDEMIX_KEEP"):
        shutil.rmtree(work, ignore_errors=True)


def write_settings(folder, settings, options=None):
    """Writes tandemix.ini with a [Settings] section (and [Options] when given)."""
    os.makedirs(folder, exist_ok=True)
    lines = ["[Settings]"] + ["%s=%s" % (k, v) for k, v in settings.items()]
    if options:
        lines += ["[Options]"] + ["%s=%s" % (k, v) for k, v in options.items()]
    path = os.path.join(folder, "tandemix.ini")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    return path


def windows_path(path):
    """The Wine path of a Unix path, through drive Z: (the root of the Unix tree)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Node:
    """One stand-in PC: a process that takes commands on stdin and prints JSON state lines."""

    def __init__(self, name, argv, cwd=None, env=None, log_dir=None):
        self.name = name
        self.argv = argv
        self.count = 0
        self.latest = None
        self.other_lines = []
        self._lock = threading.Condition()
        log_dir = log_dir or tempfile.gettempdir()
        self.log_path = os.path.join(log_dir, "%s.stderr.log" % name)
        self._log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._log, cwd=cwd,
            env=env, text=True, bufsize=1, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if not line.startswith("{"):
                if line:
                    self.other_lines.append(line)
                continue
            try:
                state = json.loads(line)
            except ValueError:
                self.other_lines.append(line)
                continue
            with self._lock:
                self.latest = state
                self.count += 1
                self._lock.notify_all()
        with self._lock:
            self._lock.notify_all()

    def alive(self):
        return self.proc.poll() is None

    def send(self, line):
        if not self.alive():
            raise RuntimeError("%s has ended (exit %s); see %s" %
                               (self.name, self.proc.returncode, self.log_path))
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_line(self, after, timeout):
        """The first state line after line number `after`, within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while self.count <= after:
                left = deadline - time.monotonic()
                if left <= 0 or (not self.alive() and self.count <= after):
                    raise TimeoutError("%s printed no state within %.0f s (alive=%s, log %s)" %
                                       (self.name, timeout, self.alive(), self.log_path))
                self._lock.wait(min(left, 0.5))
            return self.latest

    def command(self, line, timeout=20):
        """Sends a command and returns the state the node prints after it."""
        with self._lock:
            mark = self.count
        self.send(line)
        return self.wait_line(mark, timeout)

    def state(self, timeout=20):
        return self.command("state", timeout)

    def wait_for(self, predicate, timeout=20, poll=0.2, what="condition"):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.state()
            if predicate(last):
                return last
            time.sleep(poll)
        raise AssertionError("%s: %s not reached within %.0f s; last state: %s" %
                             (self.name, what, timeout, json.dumps(last)[:1500]))

    def close(self, timeout=20):
        """Asks the node to quit (its gauge's teardown runs), then ends it if it does not."""
        final = None
        if self.alive():
            try:
                with self._lock:
                    mark = self.count
                self.send("quit")
                final = self.wait_line(mark, timeout)
            except (RuntimeError, TimeoutError, BrokenPipeError, OSError):
                pass
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
        self._log.close()
        return final

    def kill(self):
        if self.alive():
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass


def stamp_newer(stamp, than):
    """Whether sample stamp `stamp` comes after `than`: both count microseconds modulo 2^32."""
    return 0 < (stamp - than) & 0xFFFFFFFF < 0x80000000


def wait_for_marker(master, follower, margin_ms=0, timeout=20):
    """Waits until `follower` applies a Position that the flying `master` sampled after this
    call (and `margin_ms` later, for a link that may reorder by up to half that). The master
    sends in order, so every datagram it sent before has by then arrived and been taken or
    refused. Returns the follower's state then."""
    marker = (master.state()["position"]["stamp"] + margin_ms * 1000) & 0xFFFFFFFF
    return follower.wait_for(lambda s: stamp_newer(s["position"]["stamp"], marker),
                             timeout=timeout, poll=0.02,
                             what="a Position of %s sampled after the mark" % master.name)


def native_node(name, node_binary, side, folder, extra=(), netns=None, log_dir=None, env=None):
    """A native PC. Its settings folder is the server's current directory, the client's drive."""
    env = dict(env if env is not None else os.environ)
    # The node sends off loopback only from a namespace other than this one.
    env["TANDEMIX_MACHINE_NETNS"] = os.readlink("/proc/self/ns/net")
    argv = [node_binary, "--side", side]
    if side == "client":
        argv += ["--drive-root", folder]
    argv += list(extra)
    if netns:
        argv = ["ip", "netns", "exec", netns] + argv
    return Node(name, argv, cwd=folder, env=env, log_dir=log_dir)


def wine_host(name, host_exe, gau, chdir, extra=(), log_dir=None, env=None):
    """A PC that runs the real .gau under Wine: through scripts/wine-run, on the X display set."""
    argv = [os.path.join(SOURCE, "scripts", "wine-run"), host_exe, "--module", windows_path(gau),
            "--chdir", chdir] + list(extra)
    return Node(name, argv, env=env, log_dir=log_dir)


def prepare_wine_prefix(prefix):
    """Makes the Wine prefix (once) and lets tandemix-host's windows go unmanaged: without a
    window manager (under Xvfb) Wine otherwise waits 2 s for each window it takes down."""
    os.environ["WINEPREFIX"] = prefix
    wine_run = os.path.join(SOURCE, "scripts", "wine-run")
    run_quiet([wine_run, "reg", "add",
               "HKCU\\Software\\Wine\\AppDefaults\\tandemix-host.exe\\X11 Driver",
               "/v", "Managed", "/d", "N", "/f"], timeout=300)


class WineDrive:
    """A drive letter of the Wine prefix mapped to a folder, so that a client's "\\tandemix.ini"
    (the root of its current drive) is a file of its own."""

    def __init__(self, prefix, folder, letters="klmnopqrstuvwxy"):
        self.link = None
        devices = os.path.join(prefix, "dosdevices")
        os.makedirs(devices, exist_ok=True)
        for letter in letters:
            link = os.path.join(devices, letter + ":")
            try:
                os.symlink(os.path.abspath(folder), link)
            except FileExistsError:
                continue
            self.link = link
            self.root = letter.upper() + ":\\"
            return
        raise RuntimeError("no free Wine drive letter in " + devices)

    def close(self):
        if self.link and os.path.islink(self.link):
            os.unlink(self.link)
        self.link = None


class NamespaceWineServer:
    """Wine makes its sockets in the wineserver, so a Wine PC inside a namespace gets a prefix of
    its own (a copy of `prefix` under the build tree) whose wineserver is started inside that
    namespace first. Only once it is seen there may a host of that prefix be let out of
    loopback (TANDEMIX_ALLOW_LAN=1): its sends then leave inside the test's own network."""

    def __init__(self, prefix, netns, tag):
        self.netns = netns
        self.prefix = os.path.join(SOURCE, "build", "wineprefix-%s" % tag)
        self.process = None
        shutil.rmtree(self.prefix, ignore_errors=True)
        subprocess.run(["cp", "-a", prefix, self.prefix], check=True, timeout=120)
        # `ip netns exec` runs wineserver itself in place: this pid is the wineserver's.
        self.process = subprocess.Popen(["ip", "netns", "exec", netns, "wineserver", "-f", "-p"],
                                        env=self.env(), start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/comm" % self.process.pid) as f:
                    if f.read().startswith("wineserver"):
                        break
            except OSError:
                pass
            time.sleep(0.1)
        inside = os.stat("/proc/%d/ns/net" % self.process.pid).st_ino
        if (inside != os.stat("/run/netns/" + netns).st_ino or
                inside == os.stat("/proc/self/ns/net").st_ino):
            self.close()
            raise RuntimeError("the wineserver is not inside namespace " + netns)

    def env(self, allow_lan=False):
        env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all")
        env.pop("TANDEMIX_ALLOW_LAN", None)
        if allow_lan:
            env["TANDEMIX_ALLOW_LAN"] = "1"
        return env

    def close(self):
        if self.process and self.process.poll() is None:
            subprocess.run(["ip", "netns", "exec", self.netns, "wineserver", "-k"],
                           env=self.env(), timeout=30)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process = None
        if not os.environ.get("TANDEMIX_KEEP"):
            shutil.rmtree(self.prefix, ignore_errors=True)


def run_quiet(argv, timeout=30):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)


class NetLab:
    """A LAN of PCs inside network namespaces made for it: each PC a namespace with one
    interface on a bridge that lives in a namespace of its own. Nothing of it touches the
    machine's own network; close() removes every namespace it made."""

    def __init__(self, tag=None):
        self.tag = tag or "tmx%d" % os.getpid()
        self.bridge_ns = self.tag + "-br"
        self.pcs = {}
        self.made = []

    @staticmethod
    def available():
        probe = "tmxprobe%d" % os.getpid()
        if shutil.which("ip") is None:
            return False, "the ip command is missing"
        r = run_quiet(["ip", "netns", "add", probe])
        if r.returncode != 0:
            return False, "network namespaces cannot be made here: " + r.stderr.strip()
        run_quiet(["ip", "netns", "del", probe])
        return True, ""

    def _ip(self, *args):
        r = run_quiet(["ip"] + list(args))
        if r.returncode != 0:
            raise RuntimeError("ip %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    @staticmethod
    def remove_stale():
        """Removes namespaces that an earlier run of these tests left behind when it was killed:
        only names of this form whose process is gone."""
        listing = run_quiet(["ip", "netns", "list"]).stdout.split("\n")
        for line in listing:
            m = re.match(r"^(tmx(\d+)-(br|pc\d+|outsider))\b", line)
            if not m or os.path.exists("/proc/%s" % m.group(2)):
                continue
            run_quiet(["ip", "netns", "del", m.group(1)])

    def open(self):
        self.remove_stale()
        atexit.register(self.close)
        self._ip("netns", "add", self.bridge_ns)
        self.made.append(self.bridge_ns)
        self._ip("-n", self.bridge_ns, "link", "add", "br0", "type", "bridge")
        self._ip("-n", self.bridge_ns, "link", "set", "br0", "up")
        return self

    def _bridge(self, bridge):
        """The bridge of that name in the bridge's namespace, made on first use."""
        bridges = run_quiet(["ip", "-n", self.bridge_ns, "-o", "link", "show", "type", "bridge"])
        if (" %s:" % bridge) not in bridges.stdout:
            self._ip("-n", self.bridge_ns, "link", "add", bridge, "type", "bridge")
            self._ip("-n", self.bridge_ns, "link", "set", bridge, "up")

    def add_pc(self, name, cidr, bridge="br0"):
        """A PC with one interface eth0 at `cidr` (e.g. 10.77.0.2/24) on the bridge (br0, or
        another LAN of the lab's made on first use)."""
        ns = "%s-%s" % (self.tag, name)
        self._ip("netns", "add", ns)
        self.made.append(ns)
        self._bridge(bridge)
        port = "p%d" % len(self.pcs)
        self._ip("-n", self.bridge_ns, "link", "add", port, "type", "veth", "peer", "name",
                 "eth0", "netns", ns)
        self._ip("-n", self.bridge_ns, "link", "set", port, "master", bridge, "up")
        self._ip("-n", ns, "link", "set", "lo", "up")
        self._ip("-n", ns, "addr", "add", cidr, "dev", "eth0")
        self._ip("-n", ns, "link", "set", "eth0", "up")
        # The limited broadcast 255.255.255.255 needs a route; inside the namespace it can only
        # reach the bridge.
        self._ip("-n", ns, "route", "add", "default", "dev", "eth0")
        self.pcs[name] = ns
        return ns

    def add_card(self, name, cidr, bridge="br1"):
        """A further card of PC `name` at `cidr`, on `bridge` (made on first use): eth1, eth2..."""
        ns = self.pcs[name]
        self._bridge(bridge)
        cards = run_quiet(["ip", "-n", ns, "-o", "link", "show"]).stdout.count(": eth")
        dev, port = "eth%d" % cards, "p%s%d" % (name[-3:], cards)
        self._ip("-n", self.bridge_ns, "link", "add", port, "type", "veth", "peer", "name", dev,
                 "netns", ns)
        self._ip("-n", self.bridge_ns, "link", "set", port, "master", bridge, "up")
        self._ip("-n", ns, "addr", "add", cidr, "dev", dev)
        self._ip("-n", ns, "link", "set", dev, "up")
        return dev

    def close(self):
        for ns in reversed(self.made):
            pids = run_quiet(["ip", "netns", "pids", ns]).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (OSError, ValueError):
                    pass
            run_quiet(["ip", "netns", "del", ns])
        self.made = []


def send_raw_datagrams(payload, address, port, copies, netns=None):
    """Sends `copies` UDP datagrams with SO_BROADCAST, from inside `netns` when given."""
    code = ("import socket,sys;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
            "s.setsockopt(socket.SOL_SOCKET,socket.SO_BROADCAST,1);"
            "p=bytes.fromhex(sys.argv[1]);[s.sendto(p,(sys.argv[2],int(sys.argv[3])))"
            " for _ in range(int(sys.argv[4]))]")
    argv = ["python3", "-c", code, payload.hex(), address, str(port), str(copies)]
    if netns:
        argv = ["ip", "netns", "exec", netns] + argv
    r = run_quiet(argv)
    if r.returncode != 0:
        raise RuntimeError("sending failed: " + r.stderr.strip())


def start_monitor(monitor_binary, socket_id, seconds, netns=None, summary=False, extra=()):
    argv = [monitor_binary, "--socket-id", str(socket_id), "--seconds", str(seconds)]
    argv += list(extra)
    if summary:
        argv.append("--summary")
    if netns:
        argv = ["ip", "netns", "exec", netns] + argv
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    # Wait until it listens, so that nothing sent afterwards escapes it.
    first = proc.stdout.readline()
    if "listening" not in first:
        proc.kill()
        raise RuntimeError("the monitor did not start: %s %s" % (first, proc.stderr.read()))
    return proc


def finish_monitor(proc, timeout):
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
    return out.splitlines()


def parse_roll_call(block):
    """{name: (line, state, cells)} of one block of `tandemix-monitor --clients`. The columns
    are those its heading line names ("  PC  address  via ..."), two spaces or more apart, and
    each PC's line after it is cut the same way: `cells` maps each heading to its text, the last
    heading (the state) taking the rest of the line. Lines of fewer cells (the counts and notes
    under the table) are no PC."""
    pcs = {}
    heads = None
    for line in block.splitlines()[1:]:
        if not line.startswith("  "):
            continue
        cells = re.split(r"\s{2,}", line.strip())
        if heads is None:
            if cells[0] == "PC":
                heads = cells
            continue
        if len(cells) < len(heads):
            continue
        row = dict(zip(heads[:-1], cells))
        row[heads[-1]] = "  ".join(cells[len(heads) - 1:])
        pcs[cells[0]] = (line, row[heads[-1]], row)
    return pcs


class RollCallView:
    """A running `tandemix-monitor --clients` (the argv given), its output in a file; the blocks
    it prints each second are read back."""

    def __init__(self, argv, path, env=None):
        self.path = path
        self.out = open(path, "w")
        self.proc = subprocess.Popen(argv, stdout=self.out, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, env=env, start_new_session=True)

    def blocks(self):
        """The whole blocks so far, each from its title on ("12 s: 3 client PCs ...")."""
        with open(self.path, newline="") as f:
            text = f.read().replace("\r\n", "\n")
        return [b for b in text.split("roll call at ")[1:] if b.endswith("\n")]

    def last(self):
        """The last whole block as {name: (line, state)}, and its text."""
        blocks = self.blocks()
        return (parse_roll_call(blocks[-1]), blocks[-1]) if blocks else ({}, "")

    def wait_for(self, wanted, what, timeout=30):
        """The first block in which each named PC's state starts with its wanted words."""
        deadline = time.monotonic() + timeout
        pcs, text = {}, ""
        while time.monotonic() < deadline:
            pcs, text = self.last()
            if all(name in pcs and pcs[name][1].startswith(w) for name, w in wanted.items()):
                return pcs
            if self.proc.poll() is not None:
                break
            time.sleep(0.2)
        raise AssertionError("%s: not reached in %d s; last roll call:\n%s" %
                             (what, timeout, text))

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGINT)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.out.close()


# A client's Report, 64 bytes little-endian, decoded here from the layout's table rather than
# with the code under test: type, version, SocketID, state, transport, flags, a zero byte, six
# bytes of master, two zero bytes, received, applied, refused, ms since the last Position, the
# error of the period's last SetLocalTime, seconds since the start, Interval, release, the
# period's length, sixteen bytes of name.
REPORT = struct.Struct("<BBHBBBB6s2sIIIIIIHHI16s")
assert REPORT.size == 64
REPORT_FIELDS = ("type", "version", "socket_id", "state", "transport", "flags", "zero7",
                 "master", "zero14", "received", "applied", "refused", "since_position",
                 "clock_error", "uptime", "interval", "release", "period", "name")
REPORT_FOLLOWS, REPORT_CLOCK_REFUSED = 0x04, 0x08


def decode_report(data):
    """The fields of a Report by name; the name as its sixteen bytes."""
    return dict(zip(REPORT_FIELDS, REPORT.unpack(data)))


def report_name(report):
    """The name of a decoded Report as text: its bytes up to the first zero."""
    return report["name"].split(b"\0")[0].decode("ascii", "replace")


class ReportListener:
    """Every datagram to a report port, with its arrival time and sender, on a thread of its
    own."""

    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("", port))
        self.sock.settimeout(0.2)
        self.got = []
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                data, sender = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                self.got.append((time.monotonic(), data, sender))

    def reports(self):
        """(arrival time, bytes, sender) of each datagram so far."""
        with self.lock:
            return list(self.got)

    def of(self, name):
        """The decoded Reports (64 bytes) so far under the name `name`."""
        decoded = [decode_report(data) for _, data, _ in self.reports()
                   if len(data) == REPORT.size]
        return [r for r in decoded if report_name(r) == name]

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate(self.reports()):
                return self.reports()
            time.sleep(0.05)
        raise AssertionError("%s not seen within %.0f s; got %d datagrams" %
                             (what, timeout, len(self.reports())))

    def close(self):
        self.running = False
        self.thread.join(timeout=5)
        self.sock.close()


def run_wine_tests(case, prefix, needed):
    """Runs the unittest case of a Wine test and returns its exit code: 77 (skipped) when a file
    of `needed`, Wine or a display is missing."""
    missing = [p for p in needed if not p or not os.path.exists(p)]
    if missing or shutil.which("wine") is None:
        print("SKIP: the Windows build or Wine is missing: %s" % ", ".join(missing or ["wine"]))
        return 77
    if not os.environ.get("DISPLAY"):
        print("SKIP: no display; run under xvfb-run -a")
        return 77
    # A fresh prefix is made once, before any drive letter goes into it.
    prepare_wine_prefix(prefix)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1

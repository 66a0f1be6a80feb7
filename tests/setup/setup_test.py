#!/usr/bin/env python3
"""The setup program under Wine, in a prefix of this test's own with a stand-in simulator tree
(an empty fs9.exe, Gauges, aircraft with their aircraft.cfg and panel.cfg) and the registry
value the simulator writes. icacls.exe (and netsh.exe, which the setup must no longer call) of
the prefix are replaced by a recorder that logs its command lines; the shipped firewall tool
talks to the firewall tool's test firewall (tests/firewall/fake_firewall.py), rules and opened
ports in files, and its calls are read from the setup's own log, which names every command it
runs and its exit code. No firewall or file rights of this machine are touched.

One part a run (--part), each in a prefix of its own, so that ctest runs them side by side:

roles     For each Windows version (10, XP, Server 2003, 2000) and each role: two silent installs
          leave the gauge, the program files (the documents and pictures exactly those of the
          release archive), the Start menu entries with this PC's SocketID, the settings file
          once and the switch's line once; the firewall tool is called for the rules of the
          role; the uninstall gives panel.cfg back byte for byte (or with the user's later
          edit) and leaves nothing of ours but the settings file. A role change is one run. The
          log keeps every run. The guide's silent commands run as written. A silent run that
          cannot begin exits with 2 and says why.
refusals  Every refusal the panel tool knows, and a misspelt or comma-split /PANEL=, one run
          each: one FAILED line for the aircraft with its reason and what to do, the other
          aircraft of the run still get the switch, exit code 2, within a time limit.
shapes    A table of panel.cfg shapes, one install and one uninstall for all: the switch lands
          in the window shown when the aircraft loads, every panel folder of the variants gets
          it, a byte-order mark is kept, removal gives each file back, and a user's gauge line
          after the switch moves down into its place. A gauge held open at the uninstall is
          deleted at the next restart (exit code 3).
pages     The pages, walked as a user would under a display (Xvfb): the role page chooses
          nothing until clicked, a folder without fs9.exe is refused, the aircraft page shows
          titles and the aircraft that cannot get the switch with why, the last page wraps its
          lines; the install puts the switch on the chosen aircraft. A walk in which a chosen
          panel becomes read-only ends with its FAILED line on the last page and exit code 2.
          Each page is pictured; with --pictures the pictures are kept there (24-bit BMP).

  setup_test.py --setup EXE --recorder EXE --holder EXE --fake-firewall DLL --pages EXE
                --work DIR --wine-run SCRIPT
                --part roles|refusals|shapes|pages [--pictures DIR] [--wine-fonts]

--wine-fonts puts Wine's own fonts (Debian's fonts-wine) into the prefix, for pictures that show
the fonts of Windows.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "tests", "firewall"))
import fake_firewall  # noqa: E402  the firewall tool's test firewall, from beside its test

FS = r"C:\Program Files\Microsoft Games\Flight Simulator 9"
FS_KEY = r"HKLM\SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0"
PROGRAM = "Program Files/Tandemix 2004"
PROGRAM_WINDOWS = r"C:\Program Files\Tandemix 2004"
MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs/Tandemix 2004"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandemix 2004"
CLIENT_LINE = b"tandemix_client!Tandemix 2004 Client, 10, 10, 22, 38"
CLIENT_GAUGE = b"tandemix_client!Tandemix 2004 Client, "  # at 10, 10, or 0, 0 in its own window
SERVER_LINE = b"tandemix_server!Tandemix 2004 Server, 10, 10, 22, 38"
# The files the setup puts beside the archive's: its tools, the uninstaller, its record.
SETUP_ONLY = {"tandemix-panel-edit.exe", "tandemix-firewall.exe", "uninstall.exe",
              "tandemix-setup.ini"}
C172 = (b"[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=Radio\r\n\r\n[Window00]\r\n"
        b"file=panel.bmp\r\ngauge00=Cessna!Airspeed, 10, 10\r\ngauge01=Cessna!Clock, 20, 20\r\n"
        b"\r\n[Window01]\r\nfile=radio.bmp\r\ngauge00=Cessna!Radio, 0, 0\r\n")
B737 = b"[Window00]\r\nfile=panel.bmp\r\nsize_mm=1024\r\ngauge00=B737!ADI, 1, 1"  # no last line end


def aircraft_cfg(title, panels=("",)):
    """An aircraft.cfg with one [fltsim.N] a variant, each naming its panel= folder."""
    text = ""
    for n, panel in enumerate(panels):
        text += "[fltsim.%d]\r\ntitle=%s%s\r\nsim=plane\r\npanel=%s\r\n\r\n" % (
            n, title, "" if n == 0 else " %d" % n, panel)
    return text.encode()


AIRCRAFT = {"c172": ("Cessna Skyhawk SP", C172), "b737": ("Boeing 737-400", B737)}

faults = []


def check(condition, what):
    print(("ok    " if condition else "FAULT ") + what)
    if not condition:
        faults.append(what)
    return condition


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Prefix:
    def __init__(self, args):
        self.args = args
        self.root = os.path.join(args.work, "prefix")
        self.drive = os.path.join(self.root, "drive_c")
        self.commands = os.path.join(args.work, "commands.log")
        self.log_seen = 0  # the setup log's length at the last look
        # Wine would run its own netsh and icacls in place of the files in system32.
        self.env = dict(os.environ, WINEPREFIX=self.root, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="netsh.exe,icacls.exe=n;mscoree,mshtml=",
                        TANDEMIX_COMMAND_LOG="Z:" + self.commands.replace("/", "\\"),
                        **fake_firewall.environment(self.rules_file(), self.ports_file()))

    def rules_file(self):
        return os.path.join(self.args.work, "firewall-rules.txt")

    def ports_file(self):
        return os.path.join(self.args.work, "firewall-ports.txt")

    def seed_rules(self, rules):
        fake_firewall.write(self.rules_file(), rules)
        fake_firewall.write(self.ports_file(), [])

    def rules(self):
        """The firewall's rules as the fake keeps them: name, program, in|out, allow|block,
        protocol, local ports, remote addresses, profiles, enabled."""
        return fake_firewall.read_rules(self.rules_file())

    def ports(self):
        """The opened ports of XP's and Server 2003's firewall: profile, name, port, protocol,
        scope, enabled."""
        return fake_firewall.read_ports(self.ports_file())

    def wine(self, *command, timeout=240):
        """The command's exit code, or "timeout" when it ran longer: the prefix's programs are
        ended then, so that a setup that never ends fails the test instead of hanging it."""
        try:
            run = subprocess.run([self.args.wine_run] + list(command), env=self.env,
                                 capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
            return "timeout"
        return run.returncode

    def wine_output(self, *command):
        run = subprocess.run([self.args.wine_run] + list(command), env=self.env,
                             capture_output=True, timeout=240, text=True, errors="replace")
        return run.returncode, run.stdout

    def setup(self, *options, timeout=240):
        return self.wine(self.args.setup, *options, timeout=timeout)

    def uninstall(self, *options):
        code = self.wine(os.path.join(self.drive, PROGRAM, "uninstall.exe"), *options)
        self.wait()  # the uninstaller runs on from a copy in %TEMP%
        return code

    def wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=240)

    def path(self, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.drive, windows_path[3:].replace("\\", "/"))

    def aircraft(self, folder):
        return os.path.join(self.path(FS), "Aircraft", folder)

    def make(self):
        shutil.rmtree(self.root, ignore_errors=True)
        self.wine("cmd", "/c", "exit", "0")
        system = os.path.join(self.drive, "windows", "system32")
        for tool in ("netsh.exe", "icacls.exe"):
            shutil.copyfile(self.args.recorder, os.path.join(system, tool))
        fs = self.path(FS)
        os.makedirs(os.path.join(fs, "Gauges"))
        open(os.path.join(fs, "fs9.exe"), "wb").close()
        for plane, (title, text) in AIRCRAFT.items():
            write(os.path.join(self.aircraft(plane), "aircraft.cfg"), aircraft_cfg(title))
            write(panel(self, plane), text)
        # An aircraft without a panel of its own (a glider of the virtual cockpit alone).
        write(os.path.join(self.aircraft("glider"), "aircraft.cfg"), aircraft_cfg("Glider"))
        self.wine("reg", "add", FS_KEY, "/v", "EXE Path", "/t", "REG_SZ", "/d", FS + "\\", "/f")
        # A firewall of rules and opened ports kept in files, for the COM classes of the
        # firewall: the shipped firewall tool talks to it as to Windows' own.
        fake_firewall.register(self.wine, system, self.args.fake_firewall)
        self.seed_rules([])

    def set_windows(self, version):
        self.wine("reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/t", "REG_SZ", "/d",
                  version, "/f")
        self.wait()

    def take_commands(self):
        if not os.path.exists(self.commands):
            return []
        with open(self.commands, encoding="latin-1") as f:
            lines = [line.rstrip("\r\n") for line in f]
        os.remove(self.commands)
        return lines

    def user(self):
        return [u for u in glob.glob(os.path.join(self.drive, "users", "*"))
                if os.path.basename(u) != "Public"][0]

    def whole_log(self):
        logs = glob.glob(os.path.join(self.drive, "users", "*", "**", "tandemix-setup.log"),
                         recursive=True)
        if not logs:
            return ""
        with open(logs[0], encoding="latin-1") as f:
            return f.read()

    def log(self):
        """The log's lines since the last look: those of the runs in between."""
        text = self.whole_log()
        new = text[self.log_seen:]
        self.log_seen = len(text)
        return new

    def ran(self, log, tool):
        """The command lines of tool that the setup ran, as its log names them."""
        return [m.group(1) for m in re.finditer(r"^ran (.*%s.*): exit \S+\r?$" % re.escape(tool),
                                                 log, re.M)]


def panel(prefix, plane, folder="panel"):
    return os.path.join(prefix.aircraft(plane), folder, "panel.cfg")


def ours_left(prefix):
    """Every file of ours still in the prefix, the settings files aside."""
    left = []
    fs = prefix.path(FS)
    for name in ("tandemix_client.gau", "tandemix_server.gau"):
        if os.path.exists(os.path.join(fs, "Gauges", name)):
            left.append(name)
    for root in (os.path.join(prefix.drive, PROGRAM), os.path.join(prefix.drive, MENU)):
        if os.path.exists(root):
            left.append(root)
    left += glob.glob(os.path.join(fs, "Aircraft", "*", "*", "*.before-tandemix"))
    return left


def command_with(commands, *parts):
    return [c for c in commands if all(p in c for p in parts)]


def failed_lines(log):
    return [l for l in log.splitlines() if l.startswith("FAILED: ")]


def last_line(log):
    lines = [l for l in log.splitlines() if l.strip() and not l.startswith("ran ")]
    return lines[-1] if lines else ""


def installed_files(prefix):
    root = os.path.join(prefix.drive, PROGRAM)
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root).replace(os.sep, "/")] = read(path)
    return found


def archive_files():
    """The release archive's files, as scripts/dist makes it from this build."""
    out = tempfile.mkdtemp(prefix="tandemix-setup-dist-")
    try:
        subprocess.run([os.path.join(SOURCE, "scripts", "dist"), BUILD, out], check=True,
                       stdout=subprocess.PIPE)
        name = [n for n in os.listdir(out) if n.endswith(".zip")][0]
        top = name[:-len(".zip")] + "/"
        with zipfile.ZipFile(os.path.join(out, name)) as z:
            return {n[len(top):]: z.read(n) for n in z.namelist() if not n.endswith("/")}
    finally:
        shutil.rmtree(out, ignore_errors=True)


def shortcut_socket_ids(prefix, entry):
    """The --socket-id values of a Start menu entry's arguments (ANSI or UTF-16 in the .lnk:
    with its zero bytes taken out, UTF-16 of ASCII reads as ASCII)."""
    data = read(os.path.join(prefix.drive, MENU, entry))
    return {n.decode() for text in (data, data.replace(b"\x00", b""))
            for n in re.findall(rb"--socket-id (\d+)", text)}


FS9 = FS + "\\fs9.exe"
# What a dismissed firewall prompt leaves for fs9.exe, beside a rule of the user's that shares
# its name and another program's Block rule.
SEEDED_RULES = [fake_firewall.rule("fs9", FS9, action="block", protocol=256),
                fake_firewall.rule("fs9", FS9),
                fake_firewall.rule("Other game", r"C:\Games\other.exe", action="block")]


def rule_summary(rules):
    return sorted("%s/%s/%s" % (r[0], r[3], r[5]) for r in rules)


def run_role(prefix, windows, role, plane, settings, ports, socket_id, later_edit,
             archive=None):
    module = "server" if role == "master" else "client"
    line = SERVER_LINE if role == "master" else CLIENT_LINE
    what = "%s on %s" % (role, windows)
    prefix.set_windows(windows)
    prefix.log()
    prefix.take_commands()
    original = read(panel(prefix, plane))
    settings_path = prefix.path(settings)
    hiding = None
    if windows == "win10":
        # A copy in the user's VirtualStore hides the panel from a simulator run normally.
        hiding = os.path.join(prefix.user(), "AppData", "Local", "VirtualStore",
                              FS[3:].replace("\\", "/"), "Aircraft", plane, "panel", "panel.cfg")
        write(hiding, original)
    prefix.seed_rules(SEEDED_RULES)
    for attempt in (1, 2):
        code = prefix.setup("/S", "/ROLE=" + role, "/PANEL=" + plane)
        check(code == 0, "%s: install %d exits with 0 (got %s)" % (what, attempt, code))
        if attempt == 1:
            check(os.path.exists(settings_path), "%s: %s made from the example" % (what, settings))
            # The user's settings from here on: the second install must keep them.
            with open(settings_path, "ab") as f:
                f.write(b"; mine\r\n")
            kept = read(settings_path)
    commands = prefix.take_commands()
    log = prefix.log()
    check(read(settings_path) == kept, "%s: the second install keeps the settings file" % what)
    gauge = os.path.join(prefix.path(FS), "Gauges", "tandemix_%s.gau" % module)
    check(os.path.exists(gauge) and read(gauge) == read(os.path.join(BUILD, "tandemix_%s.gau"
                                                                    % module)),
          "%s: Gauges\\tandemix_%s.gau is the built gauge" % (what, module))
    other = "client" if module == "server" else "server"
    check(not os.path.exists(os.path.join(prefix.path(FS), "Gauges", "tandemix_%s.gau" % other)),
          "%s: the other module's gauge is not installed" % what)
    installed = installed_files(prefix)
    for name in ("tandemix-monitor.exe", "INSTALL.txt", "SETTINGS.txt", "MONITOR.txt",
                 "SECURITY.txt", "uninstall.exe", "examples/client/tandemix.ini"):
        check(name in installed, "%s: %s under Program Files" % (what, name))
    if archive is not None:
        # One file set: what the archive carries (the gauges aside, which go to Gauges) is
        # what the setup installs, byte for byte, and the setup adds only its own tools.
        shipped = {n: d for n, d in archive.items() if not n.endswith(".gau")}
        check({n: d for n, d in installed.items() if n not in SETUP_ONLY} == shipped,
              "%s: the program folder holds exactly the archive's files (differing: %s)" % (
                  what, sorted((set(installed) - SETUP_ONLY) ^ set(shipped)) or
                  [n for n in shipped if installed.get(n) != shipped[n]]))
        check(any(n.startswith("pictures/") for n in installed),
              "%s: the pictures the guide names are installed" % what)
    for entry, argument in (("Check the link.lnk", "--check"), ("Roll call.lnk", "--clients")):
        path = os.path.join(prefix.drive, MENU, entry)
        data = read(path) if os.path.exists(path) else b""
        check(argument.encode() in data or argument.encode("utf-16-le") in data,
              "%s: Start menu entry %s runs the monitor with %s" % (what, entry, argument))
        check(os.path.exists(path) and shortcut_socket_ids(prefix, entry) == {str(socket_id)},
              "%s: %s listens with this PC's SocketID %d" % (what, entry, socket_id))
    edited = read(panel(prefix, plane))
    check(edited.count(line) == 1, "%s: %s carries the switch's line once" % (what, plane))
    check(read(panel(prefix, plane) + ".before-tandemix") == original,
          "%s: panel.cfg.before-tandemix is the file from before" % what)
    untouched = "b737" if plane == "c172" else "c172"
    check(b"tandemix" not in read(panel(prefix, untouched)),
          "%s: the aircraft not chosen keeps its panel" % what)
    check(not failed_lines(log) and last_line(log).startswith("Left to do"),
          "%s: the log ends with what is left (last line: %s)" % (what, last_line(log)))
    check("Network: nothing to edit: a PC with IPX" in log,
          "%s: the last page says that a cockpit of any PCs needs no network edit" % what)
    headers = re.findall(r"^--- (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) Tandemix 2004 1\.0 setup\r?$",
                         log, re.M)
    check(len(headers) == 2, "%s: the log keeps both runs, each after its date and time" % what)
    if hiding:
        check(("VirtualStore\\%s\\Aircraft\\%s\\panel\\panel.cfg hides" % (FS[3:], plane)) in log,
              "%s: the log names the VirtualStore copy that hides the panel" % what)
        os.remove(hiding)

    check(prefix.wine("reg", "query", UNINSTALL_KEY, "/v", "UninstallString") == 0,
          "%s: Add/Remove Programs lists Tandemix 2004" % what)
    rights = command_with(commands, "icacls.exe")
    check(not command_with(commands, "netsh.exe"),
          "%s: netsh is not run: the firewall tool sets the rules" % what)
    firewall = prefix.ran(log, "tandemix-firewall.exe")
    data, report = ports
    tool = '"%s\\tandemix-firewall.exe"' % PROGRAM_WINDOWS
    # A client's simulator takes the data port; the master's the clients' Reports.
    fs9_port = data if role == "client" else report
    fs9_rule = command_with(firewall, tool + ' allow "Tandemix 2004 (simulator)" "%s\\fs9.exe" %d'
                            % (FS, fs9_port))
    monitor_rule = command_with(firewall, tool + ' allow "Tandemix 2004 (monitor)" "%s\\'
                                'tandemix-monitor.exe" %d,%d' % (PROGRAM_WINDOWS, data, report))
    unblock = command_with(firewall, tool + ' unblock "%s\\fs9.exe"' % FS)
    # The tool itself tells the firewalls apart: the setup asks the same of every Windows, and
    # stops asking where the tool says that this Windows has no firewall it can set (2000).
    if windows in ("winxp", "win2003"):
        # Server 2003 (NT 5.2) and XP open ports: the data and report ports, to the subnet, in
        # the domain profile and the standard one.
        opened = sorted("%s %s %s" % (p[0], p[2], p[4]) for p in prefix.ports() if p[5] == "1")
        expected = sorted("%s %d subnet" % (profile, port) for profile in ("domain", "standard")
                          for port in (data, report))
        check(sorted(set(opened)) == expected,
              "%s: UDP %d and %d open to the subnet in the domain and standard profiles (%s)"
              % (what, data, report, opened))
    elif windows == "win2k":
        check("has no firewall that the tool can set" in log and not failed_lines(log),
              "%s: the tool's word that there is no firewall to set is logged" % what)
    check(len(fs9_rule) == 2, "%s: a rule for fs9.exe on UDP %d, each install" % (what, fs9_port))
    check(len(monitor_rule) == (0 if windows == "win2k" else 2),
          "%s: a rule for the monitor on UDP %d and %d, each install" % (what, data, report))
    check(len(unblock) == (2 if role == "client" and windows != "win2k" else 0),
          "%s: the client's Block rules for fs9.exe are deleted by the tool" % what)
    if windows == "win10":
        # The firewall of rules: ours in every profile from the local subnet; fs9.exe's Block
        # rule gone on a client (never the user's Allow rule of its name, nor another's).
        expected = ["fs9/allow/", "Other game/block/",
                    "Tandemix 2004 (monitor)/allow/%d,%d" % (data, report)]
        expected.append("Tandemix 2004 (simulator)/allow/%d" % fs9_port)
        if role == "master":
            expected.append("fs9/block/")
        check(rule_summary(prefix.rules()) == sorted(expected),
              "%s: the firewall holds the rules of the role (%s)" % (
                  what, rule_summary(prefix.rules())))
        ours = [r for r in prefix.rules() if r[0].startswith("Tandemix")]
        check(ours and all(r[6] == "LocalSubnet" and r[7] == "0x7fffffff" for r in ours),
              "%s: our rules are for the local subnet, in every profile, the domain's too" % what)
        quoted = '"%s"' % settings
        check(len(command_with(rights, quoted, "/grant *S-1-5-32-545:M")) == 2 and
              len(command_with(rights, quoted, "/setintegritylevel M")) == 2,
              "%s: icacls grants the Users group and sets medium integrity, each install" % what)
    else:
        check(not rights, "%s: no icacls before Vista" % what)

    if later_edit:
        with open(panel(prefix, plane), "ab") as f:
            f.write(later_edit)
    code = prefix.uninstall("/S")
    log = prefix.log()
    check(code == 0, "%s: the uninstaller exits with 0 (got %s)" % (what, code))
    check(read(panel(prefix, plane)) == original + later_edit,
          "%s: the uninstall gives panel.cfg back byte for byte%s" % (
              what, " with the later edit" if later_edit else ""))
    left = ours_left(prefix)
    check(not left, "%s: the uninstall leaves nothing of ours (left: %s)" % (what, left))
    check(read(settings_path) == kept, "%s: the uninstall keeps the settings file" % what)
    check(prefix.wine("reg", "query", UNINSTALL_KEY) != 0,
          "%s: the uninstall takes Tandemix 2004 off Add/Remove Programs" % what)
    removed = prefix.ran(log, "tandemix-firewall.exe")
    check(not [r for r in prefix.rules() if r[0].startswith("Tandemix")] and
          not [p for p in prefix.ports() if p[1].startswith("Tandemix")],
          "%s: the uninstall leaves none of our rules or ports in the firewall" % what)
    check(bool(command_with(removed, 'remove "Tandemix 2004 (simulator)" "%s\\fs9.exe"' % FS))
          == (windows != "win2k"),
          "%s: the uninstall removes the fs9.exe rule where it made one" % what)
    check(bool(command_with(removed, 'remove "Tandemix 2004 (monitor)"')) == (windows != "win2k"),
          "%s: the uninstall removes the monitor's rule where it made one" % what)
    check("--- " in log and " uninstall" in log and last_line(log) == "Tandemix 2004 is off this PC",
          "%s: the uninstall adds its run to the log" % what)
    prefix.take_commands()
    os.remove(settings_path)


def run_role_change(prefix):
    """A client made the master in one run: the client's switch, gauge and fs9.exe rule come
    off as the uninstaller would take them, the master's go on."""
    what = "role change"
    prefix.set_windows("win10")
    prefix.log()
    c172, b737 = read(panel(prefix, "c172")), read(panel(prefix, "b737"))
    code = prefix.setup("/S", "/ROLE=client", "/PANEL=c172")
    check(code == 0 and read(panel(prefix, "c172")).count(CLIENT_LINE) == 1,
          "%s: the client is installed first (exit %s)" % (what, code))
    prefix.log()
    code = prefix.setup("/S", "/ROLE=master", "/PANEL=b737")
    log = prefix.log()
    gauges = os.path.join(prefix.path(FS), "Gauges")
    check(code == 0, "%s: the run as the master exits with 0 (got %s)" % (what, code))
    check(read(panel(prefix, "c172")) == c172 and
          not os.path.exists(panel(prefix, "c172") + ".before-tandemix"),
          "%s: the client's panel is given back byte for byte" % what)
    check(read(panel(prefix, "b737")).count(SERVER_LINE) == 1, "%s: the master's switch" % what)
    check(not os.path.exists(os.path.join(gauges, "tandemix_client.gau")) and
          os.path.exists(os.path.join(gauges, "tandemix_server.gau")),
          "%s: the client's gauge goes, the master's comes" % what)
    check(command_with(prefix.ran(log, "tandemix-firewall.exe"),
                       'remove "Tandemix 2004 (simulator)" "%s\\fs9.exe"' % FS),
          "%s: the client's fs9.exe rule is removed" % what)
    check("this PC was the client" in log and not failed_lines(log),
          "%s: the log says what the run took back" % what)
    code = prefix.uninstall("/S")
    check(code == 0 and read(panel(prefix, "b737")) == b737 and not ours_left(prefix),
          "%s: the uninstall then takes the master off, and nothing of the client is left" % what)
    prefix.log()
    prefix.take_commands()
    for settings in (prefix.path("C:\\tandemix.ini"), os.path.join(prefix.path(FS), "tandemix.ini")):
        if os.path.exists(settings):
            os.remove(settings)


def run_batch(prefix, lines):
    """Runs lines as a batch file in the prefix, as a user types them at a command prompt."""
    path = os.path.join(prefix.drive, "tandemix-test.bat")
    write(path, "".join(l + "\r\n" for l in ["@echo off"] + lines).encode("latin-1"))
    code, out = prefix.wine_output("cmd", "/c", "C:\\tandemix-test.bat")
    return out


def guide_block(after):
    """The indented command block of the install guide that follows the words after."""
    guide = open(os.path.join(SOURCE, "docs", "install.md"), encoding="utf-8").read()
    rest = guide[guide.index(after):].splitlines()[1:]
    start = next(i for i, l in enumerate(rest) if l.startswith("    "))
    block = []
    for l in rest[start:]:
        if not l.startswith("    ") and l.strip():
            break
        block.append(l.strip())
    return [l for l in block if l]


def run_guide_commands(prefix):
    """The guide's silent install and its waiting uninstall, typed as the guide prints them,
    with the setup where the guide's cd /d leads."""
    what = "the guide's commands"
    prefix.set_windows("win10")
    prefix.log()
    install = guide_block("**Many PCs: the silent install.**")
    check(install[0].startswith("cd /d ") and any("start /wait" in l for l in install),
          "%s: the silent install begins with cd /d and waits (%s)" % (what, install))
    folder = install[0][len("cd /d "):].strip('"').replace("%USERPROFILE%", "C:\\users\\" +
                                                           os.path.basename(prefix.user()))
    os.makedirs(prefix.path(folder), exist_ok=True)
    shutil.copyfile(args.setup, os.path.join(prefix.path(folder), os.path.basename(args.setup)))
    out = run_batch(prefix, install)
    check(out.strip().splitlines()[-1:] == ["0"], "%s: the install prints exit code 0 (%s)"
          % (what, out.strip()))
    named = re.search(r"/PANEL=(\S+)", " ".join(install))
    check(named and read(panel(prefix, named.group(1).split(";")[0])).count(CLIENT_LINE) == 1,
          "%s: the guide's example puts the switch on a panel" % what)
    # The guide names 64-bit Windows' folder; this prefix is 32-bit Windows, whose folder the
    # guide names beside it.
    uninstall = [l.replace("C:\\Program Files (x86)\\", "C:\\Program Files\\")
                 for l in guide_block("A script that must wait")]
    check(any("_?=" in l for l in uninstall), "%s: the uninstall waits with _?= (%s)"
          % (what, uninstall))
    out = run_batch(prefix, uninstall)
    check(out.strip().splitlines()[-1:] == ["0"] and not ours_left(prefix),
          "%s: the waiting uninstall has taken everything off when it returns (%s, left %s)"
          % (what, out.strip(), ours_left(prefix)))
    prefix.log()
    os.remove(prefix.path("C:\\tandemix.ini"))


def run_failures(prefix):
    what = "a silent run that cannot begin"
    prefix.log()
    code = prefix.setup("/S")
    check(code == 2 and "needs /ROLE=master or /ROLE=client" in last_line(prefix.log()),
          "%s: without /ROLE it exits with 2 and says why (got %s)" % (what, code))
    code = prefix.setup("/S", "/ROLE=client", "/FS=C:\\windows")
    check(code == 2 and "no fs9.exe in" in last_line(prefix.log()),
          "%s: with /FS= and no fs9.exe there it exits with 2 and says why (got %s)"
          % (what, code))
    check(not ours_left(prefix), "%s: neither left a file" % what)
    # No /PANEL=: no switch, and the last line says so.
    code = prefix.setup("/S", "/ROLE=client")
    log = prefix.log()
    check(code == 0 and last_line(log).startswith("Done, but no panel carries the switch"),
          "a silent run without /PANEL= says in its last line that no panel got the switch "
          "(exit %s, %s)" % (code, last_line(log)))
    prefix.uninstall("/S")
    prefix.log()
    # Both quotings of a folder with blanks: Wine quotes this argument whole.
    code = prefix.setup("/S", "/ROLE=client", "/FS=" + FS, "/PANEL=c172")
    log = prefix.log()
    check(code == 0 and "simulator %s," % FS in log,
          'the quoting "/FS=C:\\...\\Flight Simulator 9" is read (exit %s)' % code)
    prefix.uninstall("/S")
    prefix.log()
    # The quoting after the =, as a command prompt passes it on.
    out = run_batch(prefix, ['start /wait "" "%s" /S /ROLE=client /FS="%s" /PANEL=c172'
                             % (windows_path(args.setup), FS), "echo %ERRORLEVEL%"])
    log = prefix.log()
    check(out.split()[-1:] == ["0"] and "simulator %s," % FS in log,
          'the quoting /FS="C:\\...\\Flight Simulator 9" is read (%s)' % out.strip())
    prefix.uninstall("/S")
    prefix.log()
    os.remove(prefix.path("C:\\tandemix.ini"))


# Each refusal the panel tool knows, and the /PANEL= values that name no aircraft: the folder's
# files (None: a folder in place of the file), and words of its FAILED line.
REFUSALS = [
    ("read-only", {"aircraft.cfg": aircraft_cfg("Read Only"), "panel/panel.cfg": C172},
     "read-only"),
    ("alias to nothing", {"aircraft.cfg": aircraft_cfg("Alias"),
                          "panel/panel.cfg": b"[fltsim]\r\nalias=gone\\panel\r\n"},
     "has no panel.cfg"),
    ("alias loop", {"aircraft.cfg": aircraft_cfg("Loop"),
                    "panel/panel.cfg": b"[fltsim]\r\nalias=refused_alias_loop\\panel\r\n"},
     "from alias to alias"),
    ("the other role's switch", {"aircraft.cfg": aircraft_cfg("Master's"), "panel/panel.cfg":
                                 b"[Window00]\r\nfile=a.bmp\r\ngauge00=" + SERVER_LINE + b"\r\n"},
     "other module's switch"),
    ("numbering broken", {"aircraft.cfg": aircraft_cfg("Gap"), "panel/panel.cfg":
                          b"[Window00]\r\nfile=a.bmp\r\ngauge00=A!B, 0, 0\r\ngauge02=A!C, 1, 1\r\n"},
     "is never read"),
    ("no aircraft.cfg", {"panel/panel.cfg": C172}, "no aircraft.cfg"),
    ("no variant", {"aircraft.cfg": b"[General]\r\natc_type=Cessna\r\n", "panel/panel.cfg": C172},
     "no [fltsim.N]"),
    ("a variant's panel folder without panel.cfg", {"aircraft.cfg": aircraft_cfg("Empty"),
                                                    "panel/panel.cfg": None},
     "there is no panel.cfg"),
    ("backup not writable", {"aircraft.cfg": aircraft_cfg("Backup"), "panel/panel.cfg": C172,
                             "panel/panel.cfg.before-tandemix": None}, "backup"),
    ("variant's panel= too long", {"aircraft.cfg": aircraft_cfg("Long", ("x" * 300,)),
                                   "panel/panel.cfg": C172}, "too long"),
]
BAD_OPTIONS = [("a misspelt folder", "c17"), ("a list split by commas", "c172,b737")]


def make_folder(root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            write(path, data)


def make_refusal(prefix, kind, files):
    """The aircraft folder of a refusal kind; its name, and its panel files as they were."""
    folder = "refused_" + re.sub(r"\W", "_", kind)
    shutil.rmtree(prefix.aircraft(folder), ignore_errors=True)
    make_folder(prefix.aircraft(folder), files)
    if kind == "read-only":
        os.chmod(panel(prefix, folder), 0o444)
    if kind == "alias loop":
        make_folder(prefix.aircraft("refused_alias_loop"),
                    {"aircraft.cfg": aircraft_cfg("Loop 2"), "panel/panel.cfg":
                     b"[fltsim]\r\nalias=refused_alias_loop\\panel\r\n"})
    before = {p: read(p) for p in glob.glob(os.path.join(prefix.aircraft(folder), "*",
                                                         "panel.cfg")) if os.path.isfile(p)}
    return folder, before


def remove_refusals(prefix):
    for kind, _, _ in REFUSALS:
        folder = "refused_" + re.sub(r"\W", "_", kind)
        if os.path.exists(prefix.aircraft(folder)):
            for root, dirs, files in os.walk(prefix.aircraft(folder)):
                for name in files:
                    os.chmod(os.path.join(root, name), 0o644)
            shutil.rmtree(prefix.aircraft(folder))


def run_every_aircraft(prefix):
    """/PANEL=* with every refusal kind beside the two aircraft that can take the switch: those
    two get it, and each refused folder is named with its reason, left out or FAILED."""
    what = "/PANEL=*"
    folders = [(make_refusal(prefix, kind, files)[0], words) for kind, files, words in REFUSALS]
    code = prefix.setup("/S", "/ROLE=client", "/PANEL=*", timeout=90)
    log = prefix.log()
    check(code == (2 if failed_lines(log) else 0),
          "%s: the run ends, exit code 2 only where a chosen panel failed (got %s)" % (what, code))
    check(read(panel(prefix, "c172")).count(CLIENT_LINE) == 1 and
          read(panel(prefix, "b737")).count(CLIENT_LINE) == 1,
          "%s: every aircraft that can take the switch gets it" % what)
    named = [l for l in log.splitlines() if "is left out: " in l or l.startswith("FAILED: ")]
    for folder, words in folders:
        lines = [l for l in named if "\\%s" % folder in l or " %s " % folder in l or
                 "(%s)" % folder in l or l.startswith("Panel: %s " % folder)]
        check(len(lines) == 1 and words in lines[0],
              "%s: %s is named once, with why (%s)" % (what, folder, lines))
    check("Panel: glider" in log or "(glider) is left out" in log,
          "%s: the aircraft without a panel is named as left out" % what)
    remove_refusals(prefix)


def run_refusals(prefix):
    """One run a refusal kind: the refused aircraft between two that take the switch."""
    prefix.set_windows("win10")
    prefix.log()
    for kind, files, words in REFUSALS + [(k, None, "no such aircraft folder") for k, _ in
                                          BAD_OPTIONS]:
        what = "refused: %s" % kind
        folder = dict(BAD_OPTIONS).get(kind)
        if folder is None:
            folder, before = make_refusal(prefix, kind, files)
        started = time.monotonic()
        code = prefix.setup("/S", "/ROLE=client", "/PANEL=c172;%s;b737" % folder, timeout=90)
        took = time.monotonic() - started
        log = prefix.log()
        check(code == 2, "%s: the run ends, with exit code 2 (got %s after %.0f s)"
              % (what, code, took))
        failed = failed_lines(log)
        check(len(failed) == 1 and words in failed[0] and folder in failed[0],
              "%s: one FAILED line, naming the folder and why (%s)" % (what, failed))
        check(failed and re.search(r"\. [A-Z][^.]*", failed[0].split(": ", 2)[-1]),
              "%s: the line says what to do" % what)
        check(read(panel(prefix, "c172")).count(CLIENT_LINE) == 1 and
              read(panel(prefix, "b737")).count(CLIENT_LINE) == 1,
              "%s: the aircraft before and after it get the switch" % what)
        check(last_line(log).startswith("Not finished"), "%s: the log's last line says the run "
              "did not finish (%s)" % (what, last_line(log)))
        if folder not in dict(BAD_OPTIONS).values():
            check(all(read(p) == d for p, d in before.items()),
                  "%s: the refused aircraft's panel files are as they were" % what)
            remove_refusals(prefix)
    run_every_aircraft(prefix)
    code = prefix.uninstall("/S")
    check(code == 0 and not ours_left(prefix) and b"tandemix" not in read(panel(prefix, "c172")),
          "refusals: the uninstall takes the switches off (exit %s)" % code)
    prefix.log()
    os.remove(prefix.path("C:\\tandemix.ini"))


# panel.cfg shapes and where the switch must land: the window section (None: a window of the
# switch's own, shown when the aircraft loads), and the gauge number.
HIDDEN_MAIN = (b"[Window Titles]\r\nWindow00=Overhead\r\nWindow01=Main Panel\r\n\r\n"
               b"[Window00]\r\nvisible=0\r\nident=MAIN_PANEL\r\nfile=upper.bmp\r\n"
               b"gauge00=B!Overhead, 0, 0\r\n\r\n[Window01]\r\nvisible=1\r\nfile=main.bmp\r\n"
               b"gauge00=B!ADI, 0, 0\r\ngauge01=B!HSI, 1, 1\r\n")
POPUP_FIRST = (b"[Window Titles]\r\nWindow00=GPS\r\nWindow01=Main Panel\r\n\r\n[Window00]\r\n"
               b"visible=0\r\nident=GPS_PANEL\r\nfile=gps.bmp\r\ngauge00=G!GPS, 10, 10\r\n\r\n"
               b"[Window01]\r\nident=MAIN_PANEL\r\nfile=main.bmp\r\ngauge00=P!ASI, 0, 0\r\n")
VC_ONLY = (b"[Views]\r\nVIEW_FORWARD_DIR=0.0,0.0,0.0\r\n\r\n[Vcockpit01]\r\n"
           b"file=vc.bmp\r\ngauge00=P!ASI, 0, 0\r\n")
BOM = b"\xef\xbb\xbf" + C172
SHAPES = [
    ("the main panel hidden", {"panel/panel.cfg": HIDDEN_MAIN}, [("panel", b"[Window01]", 2)]),
    ("a pop-up first", {"panel/panel.cfg": POPUP_FIRST}, [("panel", b"[Window01]", 1)]),
    ("no 2D window", {"panel/panel.cfg": VC_ONLY}, [("panel", None, 0)]),
    ("panel variants", {"aircraft.cfg": aircraft_cfg("Twin", ("", "1", "", "1")),
                        "panel/panel.cfg": C172, "panel.1/panel.cfg": B737},
     [("panel", b"[Window00]", 2), ("panel.1", b"[Window00]", 1)]),
    ("a byte-order mark", {"panel/panel.cfg": BOM}, [("panel", b"[Window00]", 2)]),
]


def switch_place(data):
    """The section that holds the client's switch, its number, and whether that section says
    visible=1; None when the file holds no switch."""
    section, visible = None, {}
    place = None
    for line in data.split(b"\n"):
        line = line.strip(b"\r").lstrip(b"\xef\xbb\xbf").strip()
        if line.startswith(b"["):
            section = line.replace(b" ", b"")
        elif line.lower().replace(b" ", b"") == b"visible=1":
            visible[section] = True
        elif CLIENT_GAUGE in line:
            place = (section, int(re.match(rb"gauge(\d+)=", line).group(1)))
    return place and (place[0], place[1], visible.get(place[0], False))


def run_shapes(prefix):
    prefix.set_windows("win10")
    prefix.log()
    originals = {}
    for kind, files, _ in SHAPES:
        folder = "shape_" + re.sub(r"\W", "_", kind)
        files = dict(files)
        files.setdefault("aircraft.cfg", aircraft_cfg(kind))
        make_folder(prefix.aircraft(folder), files)
        originals[kind] = {f: read(panel(prefix, folder, f)) for f, _, _ in SHAPES_PLACES(kind)}
    folders = ";".join("shape_" + re.sub(r"\W", "_", k) for k, _, _ in SHAPES)
    code = prefix.setup("/S", "/ROLE=client", "/PANEL=" + folders)
    log = prefix.log()
    check(code == 0 and not failed_lines(log), "shapes: one install of every shape exits with 0 "
          "(got %s, %s)" % (code, failed_lines(log)))
    user_line = {}
    for kind, _, places in SHAPES:
        folder = "shape_" + re.sub(r"\W", "_", kind)
        for sub, section, number in places:
            data = read(panel(prefix, folder, sub))
            place = switch_place(data)
            what = "shape %s, %s" % (kind, sub)
            check(data.count(CLIENT_GAUGE) == 1, "%s: the switch once" % what)
            if section is None:
                titles = data.split(b"[Window Titles]", 1)[-1] if b"[Window Titles]" in data else b""
                check(place is not None and place[1] == number and place[2] and
                      b"=Tandemix 2004 Client" in titles,
                      "%s: a window of the switch's own, shown on load, with its title (%s)"
                      % (what, place))
            else:
                check(place and place[:2] == (section, number),
                      "%s: the switch as gauge%02d in %s (got %s)" % (what, number,
                                                                       section.decode(), place))
            if kind == "a byte-order mark":
                check(data.startswith(b"\xef\xbb\xbf"), "%s: the byte-order mark is kept" % what)
            if kind == "panel variants" and sub == "panel":
                # The user adds a gauge after the switch: at removal it moves into its place.
                data = data.replace(b"gauge02=" + CLIENT_LINE + b"\r\n", b"gauge02=" + CLIENT_LINE
                                    + b"\r\ngauge03=Cessna!Mine, 5, 5\r\n")
                write(panel(prefix, folder, sub), data)
                user_line[(kind, sub)] = b"gauge02=Cessna!Mine, 5, 5\r\n"
    holder = hold_gauge(prefix)
    # In place (_?=), so that the uninstaller is waited for while the holder still runs; it
    # then leaves itself and its folder, as the install guide says.
    program = os.path.join(prefix.drive, PROGRAM)
    out = run_batch(prefix, ['start /wait "" "%s\\uninstall.exe" /S _?=%s' % (
        PROGRAM_WINDOWS, PROGRAM_WINDOWS), "echo %ERRORLEVEL%"])
    code = int(out.split()[-1]) if out.split() and out.split()[-1].isdigit() else out
    log = prefix.log()
    release(holder)
    check(os.path.isdir(program) and sorted(os.listdir(program)) == ["uninstall.exe"],
          "shapes: the uninstaller in place leaves itself alone (%s)" % (
              os.path.isdir(program) and os.listdir(program)))
    shutil.rmtree(program, ignore_errors=True)
    for kind, _, places in SHAPES:
        folder = "shape_" + re.sub(r"\W", "_", kind)
        for sub, _, _ in places:
            what = "shape %s, %s" % (kind, sub)
            expected = originals[kind][sub]
            if (kind, sub) in user_line:
                expected = expected.replace(b"gauge01=Cessna!Clock, 20, 20\r\n",
                                            b"gauge01=Cessna!Clock, 20, 20\r\n" +
                                            user_line[(kind, sub)])
            check(read(panel(prefix, folder, sub)) == expected,
                  "%s: the uninstall gives the file back%s" % (
                      what, ", the user's gauge moved into the switch's number"
                      if (kind, sub) in user_line else " byte for byte"))
    gauge = os.path.join(prefix.path(FS), "Gauges", "tandemix_client.gau")
    check(code == 3, "gauge in use: the uninstall exits with 3, done but for a restart (got %s)"
          % code)
    check("is in use" in log and "deleted when Windows restarts" in log and
          last_line(log) == "Tandemix 2004 is off this PC" and "Restart Windows" in log,
          "gauge in use: the log and the last page say it goes at the next restart")
    code, out = prefix.wine_output("reg", "query",
                                   r"HKLM\System\CurrentControlSet\Control\Session Manager",
                                   "/v", "PendingFileRenameOperations")
    check("tandemix_client.gau" in out, "gauge in use: Windows is told to delete it at the restart")
    prefix.wine("wineboot", "-r")
    prefix.wait()
    check(not os.path.exists(gauge), "gauge in use: after the restart it is gone")
    check(not ours_left(prefix), "shapes: nothing of ours is left (%s)" % ours_left(prefix))
    os.remove(prefix.path("C:\\tandemix.ini"))


def SHAPES_PLACES(kind):
    return dict((k, p) for k, _, p in SHAPES)[kind]


def hold_gauge(prefix):
    """The simulator holds a loaded gauge open: a program that opens it without sharing its
    deletion, as a loaded DLL's file is held, until its input ends."""
    gauge = FS + "\\Gauges\\tandemix_client.gau"
    holder = subprocess.Popen([args.wine_run, args.holder, gauge], env=prefix.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    check(holder.stdout.readline().startswith("holding"), "gauge in use: the gauge is held open")
    return holder


def release(holder):
    holder.stdin.close()
    holder.wait(timeout=60)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def walk_pages(prefix, pictures, choose, make_read_only=""):
    # No window manager answers under Xvfb: Wine draws the setup's frames itself.
    prefix.wine("reg", "add", r"HKCU\Software\Wine\AppDefaults\%s\X11 Driver"
                % os.path.basename(args.setup), "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f")
    os.makedirs(pictures, exist_ok=True)
    for old in glob.glob(os.path.join(pictures, "setup_*.bmp")):
        os.remove(old)
    command = [args.wine_run, args.pages, windows_path(args.setup), windows_path(pictures), choose]
    if make_read_only:
        command.append(make_read_only)
    try:
        run = subprocess.run(command, env=prefix.env, capture_output=True, timeout=300,
                             text=True, errors="replace")
    except subprocess.TimeoutExpired:
        subprocess.run(["wineserver", "-k"], env=prefix.env, timeout=60)
        return "timeout", ""
    print(run.stdout)
    return run.returncode, run.stdout


def run_pages(prefix, pictures):
    what = "pages"
    prefix.set_windows("win10")
    # A folder whose name this Windows' ANSI code page cannot spell is listed with why.
    write(os.path.join(prefix.aircraft("\u7d2b\u96fb"), "aircraft.cfg"), aircraft_cfg("Shiden"))
    write(panel(prefix, "\u7d2b\u96fb"), C172)
    prefix.log()
    code, out = walk_pages(prefix, pictures, "c172")
    check(code == 0, "%s: the setup walked through its pages exits with 0 (got %s)" % (what, code))
    for name in ("role", "folder", "no_fs9", "aircraft", "install", "done"):
        path = os.path.join(pictures, "setup_%s.bmp" % name)
        data = read(path) if os.path.exists(path) else b""
        check(len(data) > 10000 and len(set(data[54::97])) > 3,
              "%s: a picture of the %s page, not one colour" % (what, name))
    check("role Button: The &master" in out and "role Button: A &client" in out,
          "%s: the role page offers the master and a client" % what)
    check("role chosen: none, Next: disabled" in out and "role clicked: Next: enabled" in out,
          "%s: the role page chooses nothing, and Next waits for a click" % what)
    check("folder Edit: %s\n" % FS in out, "%s: the folder page has the simulator's folder from "
          "the registry" % what)
    check("refusal Static: There is no fs9.exe in this folder:" in out and
          "folder still shown: yes" in out, "%s: a folder without fs9.exe is refused" % what)
    check("aircraft list: 2 items, 0 chosen" in out,
          "%s: the two aircraft that can take the switch are listed, none chosen" % what)
    check("aircraft item: Boeing 737-400 (b737)" in out and
          "aircraft item: Cessna Skyhawk SP (c172)" in out,
          "%s: each aircraft by its title and folder" % what)
    cannot = [l for l in out.splitlines() if l.startswith("aircraft Edit: ")]
    cannot = cannot[0][len("aircraft Edit: "):].split(" | ") if cannot else []
    check(any(l.startswith("Glider (glider): ") for l in cannot) and
          any("cannot spell" in l for l in cannot) and "aircraft wraps: yes" in out,
          "%s: the aircraft that cannot get the switch are listed, each with why (%s)"
          % (what, cannot))
    check("done Edit: " in out and "done wraps: yes" in out,
          "%s: the last page wraps its lines" % what)
    check("setup exit code 0" in out, "%s: the last page's Finish ends the setup" % what)
    check(read(panel(prefix, "c172")).count(CLIENT_LINE) == 1 and
          b"tandemix" not in read(panel(prefix, "b737")),
          "%s: the switch is on the chosen aircraft only" % what)
    log = prefix.log()
    check(last_line(log).startswith("Left to do") and not failed_lines(log),
          "%s: the log says what is left" % what)
    code = prefix.uninstall("/S", "/REMOVESETTINGS")
    check(code == 0 and not ours_left(prefix) and
          not os.path.exists(prefix.path("C:\\tandemix.ini")),
          "%s: the uninstall with /REMOVESETTINGS leaves nothing of ours" % what)
    shutil.rmtree(prefix.aircraft("\u7d2b\u96fb"))
    prefix.log()
    prefix.take_commands()


def run_pages_refused(prefix, pictures):
    """Every refusal kind beside the two aircraft that can take the switch, all chosen where the
    aircraft page lets them be, and b737's panel.cfg turned read-only before the install: each
    refused folder is listed as one that cannot, with why, or, chosen, is a FAILED line with
    why on the last page; the run ends with exit code 2."""
    what = "pages with a refusal"
    prefix.log()
    folders = [(make_refusal(prefix, kind, files)[0], words) for kind, files, words in REFUSALS]
    code, out = walk_pages(prefix, os.path.join(pictures, "refused"),
                           ";".join(["b737", "c172"] + [f for f, _ in folders]),
                           "%s\\Aircraft\\b737\\panel\\panel.cfg" % FS)
    done = [l for l in out.splitlines() if l.startswith("done Edit: ")]
    done = done[0][len("done Edit: "):].split(" | ") if done else []
    cannot = [l for l in out.splitlines() if l.startswith("aircraft Edit: ")]
    cannot = cannot[0][len("aircraft Edit: "):].split(" | ") if cannot else []
    for folder, words in folders:
        chosen = ("aircraft choose %s: item -1" % folder) not in out
        if chosen:
            lines = [l for l in done if l.startswith("FAILED: ") and "\\%s" % folder in l]
        else:
            lines = [l for l in cannot if "(%s): " % folder in l or l.startswith(folder + ": ")]
        check(len(lines) == 1 and words in lines[0],
              "%s: %s %s, with why (%s)" % (what, folder, "is a FAILED line on the last page"
                                            if chosen else "is listed as one that cannot", lines))
    check(code == 2, "%s: the setup ends, with exit code 2 (got %s)" % (what, code))
    check([l for l in done if l.startswith("FAILED: ") and "\\b737\\" in l and "read-only" in l],
          "%s: the last page shows b737's FAILED line" % what)
    check(read(panel(prefix, "c172")).count(CLIENT_LINE) == 1, "%s: the other aircraft gets "
          "the switch" % what)
    os.chmod(panel(prefix, "b737"), 0o644)
    remove_refusals(prefix)
    prefix.uninstall("/S", "/REMOVESETTINGS")
    check(not ours_left(prefix), "%s: the uninstall leaves nothing of ours" % what)


def main():
    global args, BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--holder", required=True)
    parser.add_argument("--fake-firewall", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--part", required=True, choices=["roles", "refusals", "shapes", "pages"])
    parser.add_argument("--pictures")
    parser.add_argument("--pages-only", action="store_true")  # the same as --part pages
    parser.add_argument("--wine-fonts", action="store_true")
    args = parser.parse_args()
    for name in ("setup", "recorder", "holder", "fake_firewall", "pages", "work", "wine_run", "pictures"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.work, exist_ok=True)
    BUILD = os.path.dirname(os.path.abspath(args.setup))
    prefix = Prefix(args)
    prefix.make()
    if args.part == "pages":
        if args.wine_fonts:
            fonts = os.path.join(prefix.drive, "windows", "Fonts")
            for font in (glob.glob("/usr/share/wine/fonts/*.ttf") +
                         glob.glob("/usr/share/wine/fonts/*.fon")):
                shutil.copy(font, fonts)
        pictures = args.pictures or os.path.join(args.work, "pictures")
        run_pages(prefix, pictures)
        if not args.pages_only:
            run_pages_refused(prefix, pictures)
    elif args.part == "roles":
        # The version record, as Explorer's Properties box shows it (UTF-16 in the resources).
        setup = read(args.setup)
        for field in ("ProductName", "Tandemix 2004", "ProductVersion", "FileDescription",
                      "Tandemix 2004 Setup", "OriginalFilename", "tandemix-2004-1.0-setup.exe"):
            check(field.encode("utf-16-le") in setup, "the setup's version record holds %s" % field)
        check(b"V\x00S\x00_\x00V\x00E\x00R\x00S\x00I\x00O\x00N\x00_\x00I\x00N\x00F\x00O" in setup,
              "the setup has a VS_VERSION_INFO record")
        run_failures(prefix)
        run_guide_commands(prefix)
        # The client's settings at the root of the simulator's drive, SocketID 8000 from the
        # example; the program folder against the release archive.
        run_role(prefix, "win10", "client", "c172", "C:\\tandemix.ini", (16415, 16416), 8000, b"",
                 archive_files())
        # A master whose settings file already says SocketID=65535: the data port 65535 reports
        # to the port below it. The user edits the panel after the install: the edit stays.
        master_ini = FS + "\\tandemix.ini"
        write(prefix.path(master_ini), b"[Settings]\r\nSocketID=65535\r\n")
        run_role(prefix, "win10", "master", "b737", master_ini, (65535, 65534), 65535,
                 b"\r\n[Window02]\r\ngauge00=B737!Radio, 0, 0\r\n")
        run_role_change(prefix)
        run_role(prefix, "winxp", "client", "c172", "C:\\tandemix.ini", (16415, 16416), 8000, b"")
        run_role(prefix, "win2003", "client", "c172", "C:\\tandemix.ini", (16415, 16416), 8000,
                 b"")
        run_role(prefix, "win2k", "client", "c172", "C:\\tandemix.ini", (16415, 16416), 8000, b"")
    elif args.part == "refusals":
        run_refusals(prefix)
    elif args.part == "shapes":
        run_shapes(prefix)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

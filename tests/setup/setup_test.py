#!/usr/bin/env python3
"""The setup program under Wine, in a prefix of this test's own with a stand-in simulator tree
(an empty fs9.exe, Gauges, three aircraft of which two have a panel.cfg) and the registry value
the simulator writes. netsh.exe and icacls.exe of the prefix are replaced by a recorder that
logs its command lines; no firewall or file rights of this machine are touched.

For each Windows version the setup tells apart (10, XP, 2000) and each role: two silent
installs leave the gauge, the program files, the Start menu entries, the settings file once
and the switch's line once; the firewall and rights commands are the ones that version takes;
the uninstall gives panel.cfg back byte for byte (or with the user's later edit) and leaves
nothing of ours but the settings file. A silent run that cannot finish exits with 2.

The pages, walked as a user would under a display (Xvfb): each shows what it should, a folder
without fs9.exe is refused, no aircraft is chosen until the user chooses one, and the install
through the pages puts the switch on the chosen aircraft. Each page is pictured; with
--pictures the pictures are kept there (24-bit BMP), for the install guide.

  setup_test.py --setup EXE --recorder EXE --pages EXE --work DIR --wine-run SCRIPT
                [--pictures DIR] [--pages-only] [--wine-fonts]

--wine-fonts puts Wine's own fonts (Debian's fonts-wine) into the prefix, for pictures that show
the fonts of Windows.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

FS = r"C:\Program Files\Microsoft Games\Flight Simulator 9"
FS_KEY = r"HKLM\SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0"
PROGRAM = "Program Files/Tandemix 2004"
MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs/Tandemix 2004"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandemix 2004"
CLIENT_LINE = b"tandemix_client!Tandemix 2004 Client, 10, 10, 22, 38"
SERVER_LINE = b"tandemix_server!Tandemix 2004 Server, 10, 10, 22, 38"
C172 = (b"[Window Titles]\r\nWindow00=Main Panel\r\n\r\n[Window00]\r\nfile=panel.bmp\r\n"
        b"gauge00=Cessna!Airspeed, 10, 10\r\ngauge03=Cessna!Clock, 20, 20\r\n\r\n"
        b"[Window01]\r\ngauge00=Cessna!Radio, 0, 0\r\n")
B737 = b"[Window00]\r\nsize_mm=1024\r\ngauge00=B737!ADI, 1, 1"  # no last line end
# A listing as netsh prints it: a Block rule for fs9.exe among others.
RULES = (b"\r\nRule Name:                            fs9\r\n"
         b"----------------------------------------------------------------------\r\n"
         b"Enabled:                              Yes\r\nDirection:                            In\r\n"
         b"Program:                              " + FS.encode() + b"\\fs9.exe\r\n"
         b"Action:                               Block\r\n\r\n"
         b"Rule Name:                            Other game\r\n"
         b"----------------------------------------------------------------------\r\n"
         b"Program:                              C:\\Games\\other.exe\r\n"
         b"Action:                               Block\r\n\r\n"
         b"Rule Name:                            Allowed fs9\r\n"
         b"----------------------------------------------------------------------\r\n"
         b"Program:                              " + FS.encode() + b"\\fs9.exe\r\n"
         b"Action:                               Allow\r\nOk.\r\n")

faults = []


def check(condition, what):
    print(("ok    " if condition else "FAULT ") + what)
    if not condition:
        faults.append(what)


class Prefix:
    def __init__(self, args):
        self.args = args
        self.root = os.path.join(args.work, "prefix")
        self.drive = os.path.join(self.root, "drive_c")
        self.commands = os.path.join(args.work, "commands.log")
        # Wine would run its own netsh and icacls in place of the files in system32.
        self.env = dict(os.environ, WINEPREFIX=self.root, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="netsh.exe,icacls.exe=n;mscoree,mshtml=",
                        TANDEMIX_COMMAND_LOG="Z:" + self.commands.replace("/", "\\"),
                        TANDEMIX_RULE_LISTING="Z:" + os.path.join(args.work, "rules.txt")
                        .replace("/", "\\"))
        with open(os.path.join(args.work, "rules.txt"), "wb") as f:
            f.write(RULES)

    def wine(self, *command):
        run = subprocess.run([self.args.wine_run] + list(command), env=self.env,
                             capture_output=True, timeout=240)
        return run.returncode

    def wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=240)

    def path(self, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.drive, windows_path[3:].replace("\\", "/"))

    def make(self):
        shutil.rmtree(self.args.work + "/prefix", ignore_errors=True)
        self.wine("cmd", "/c", "exit", "0")
        system = os.path.join(self.drive, "windows", "system32")
        for tool in ("netsh.exe", "icacls.exe"):
            shutil.copyfile(self.args.recorder, os.path.join(system, tool))
        fs = self.path(FS)
        os.makedirs(os.path.join(fs, "Gauges"))
        open(os.path.join(fs, "fs9.exe"), "wb").close()
        for plane, text in (("c172", C172), ("b737", B737)):
            os.makedirs(os.path.join(fs, "Aircraft", plane, "panel"))
            with open(os.path.join(fs, "Aircraft", plane, "panel", "panel.cfg"), "wb") as f:
                f.write(text)
        os.makedirs(os.path.join(fs, "Aircraft", "glider"))
        self.wine("reg", "add", FS_KEY, "/v", "EXE Path", "/t", "REG_SZ", "/d", FS + "\\", "/f")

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

    def log(self):
        logs = glob.glob(os.path.join(self.drive, "users", "*", "**", "tandemix-setup.log"),
                         recursive=True)
        if not logs:
            return ""
        with open(logs[0], encoding="latin-1") as f:
            return f.read()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def has_text(data, text):
    return text.encode() in data or text.encode("utf-16-le") in data


def panel(prefix, plane):
    return os.path.join(prefix.path(FS), "Aircraft", plane, "panel", "panel.cfg")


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
    left += glob.glob(os.path.join(fs, "Aircraft", "*", "panel", "*.before-tandemix"))
    return left


def command_with(commands, *parts):
    return [c for c in commands if all(p in c for p in parts)]


def run_role(prefix, build, windows, role, plane, settings, ports, later_edit):
    module = "server" if role == "master" else "client"
    line = SERVER_LINE if role == "master" else CLIENT_LINE
    what = "%s on %s" % (role, windows)
    prefix.set_windows(windows)
    original = read(panel(prefix, plane))
    settings_path = prefix.path(settings)
    hiding = None
    if windows == "win10":
        # A copy in the user's VirtualStore hides the panel from a simulator run normally.
        users = [u for u in glob.glob(os.path.join(prefix.drive, "users", "*"))
                 if os.path.basename(u) != "Public"]
        hiding = os.path.join(users[0], "AppData", "Local", "VirtualStore",
                              FS[3:].replace("\\", "/"), "Aircraft", plane, "panel", "panel.cfg")
        os.makedirs(os.path.dirname(hiding), exist_ok=True)
        with open(hiding, "wb") as f:
            f.write(original)
    for attempt in (1, 2):
        code = prefix.wine(args.setup, "/S", "/ROLE=" + role, "/PANEL=" + plane)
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
    check(os.path.exists(gauge) and read(gauge) == read(os.path.join(build, "tandemix_%s.gau"
                                                                    % module)),
          "%s: Gauges\\tandemix_%s.gau is the built gauge" % (what, module))
    other = "client" if module == "server" else "server"
    check(not os.path.exists(os.path.join(prefix.path(FS), "Gauges", "tandemix_%s.gau" % other)),
          "%s: the other module's gauge is not installed" % what)
    for name in ("tandemix-monitor.exe", "INSTALL.txt", "uninstall.exe", "docs/settings.txt",
                 "examples/client/tandemix.ini"):
        check(os.path.exists(os.path.join(prefix.drive, PROGRAM, name)),
              "%s: %s under Program Files" % (what, name))
    for entry, argument in (("Check the link.lnk", "--check"), ("Roll call.lnk", "--clients")):
        path = os.path.join(prefix.drive, MENU, entry)
        check(os.path.exists(path) and has_text(read(path), argument),
              "%s: Start menu entry %s runs the monitor with %s" % (what, entry, argument))
    edited = read(panel(prefix, plane))
    check(edited.count(line) == 1, "%s: %s carries the switch's line once" % (what, plane))
    check(read(panel(prefix, plane) + ".before-tandemix") == original,
          "%s: panel.cfg.before-tandemix is the file from before" % what)
    untouched = "b737" if plane == "c172" else "c172"
    check(b"tandemix" not in read(panel(prefix, untouched)),
          "%s: the aircraft not chosen keeps its panel" % what)
    check("FAILED" not in log and "Left to do" in log, "%s: the log ends with what is left" % what)
    if hiding:
        check(("VirtualStore\\%s\\Aircraft\\%s\\panel\\panel.cfg hides" % (FS[3:], plane)) in log,
              "%s: the log names the VirtualStore copy that hides the panel" % what)
        os.remove(hiding)

    check(prefix.wine("reg", "query", UNINSTALL_KEY, "/v", "UninstallString") == 0,
          "%s: Add/Remove Programs lists Tandemix 2004" % what)
    rights = command_with(commands, "icacls.exe")
    firewall = command_with(commands, "netsh.exe")
    data, report = ports
    if windows == "win10":
        quoted = '"%s"' % settings
        check(len(command_with(rights, quoted, "/grant *S-1-5-32-545:M")) == 2 and
              len(command_with(rights, quoted, "/setintegritylevel M")) == 2,
              "%s: icacls grants the Users group and sets medium integrity, each install" % what)
        # A client's simulator takes the data port; the master's the clients' Reports.
        port = data if role == "client" else report
        fs9_rule = command_with(firewall, "add rule", 'name="Tandemix 2004 (simulator)"',
                                "dir=in action=allow", 'program="%s\\fs9.exe"' % FS,
                                "protocol=UDP localport=%d " % port, "profile=private,public",
                                "remoteip=localsubnet")
        check(len(fs9_rule) == 2,
              "%s: an inbound rule for fs9.exe on UDP %d, each install" % (what, port))
        monitor_rule = command_with(firewall, "add rule", 'name="Tandemix 2004 (monitor)"',
                                    'program="C:\\Program Files\\Tandemix 2004\\tandemix-monitor.exe"',
                                    "localport=%d,%d " % (data, report), "profile=private,public",
                                    "remoteip=localsubnet")
        check(len(monitor_rule) == 2, "%s: an inbound rule for the monitor on UDP %d and %d"
              % (what, data, report))
        check('Block rule "fs9" stops fs9.exe' in log and "Other game" not in log and
              "Allowed fs9" not in log, "%s: the log names fs9.exe's Block rule, no other" % what)
    elif windows == "winxp":
        check(not rights, "%s: no icacls on XP" % what)
        for port in (data, report):
            check(len(command_with(firewall, "firewall add portopening protocol=UDP port=%d " % port,
                                   "scope=SUBNET")) == 2,
                  "%s: XP opens UDP %d to the subnet" % (what, port))
        check(not command_with(firewall, "advfirewall"), "%s: no advfirewall on XP" % what)
    else:
        check(not rights and not firewall, "%s: no firewall or rights commands" % what)

    if role == "client" and windows == "win10":
        code = prefix.wine(args.setup, "/S", "/ROLE=master")
        check(code == 2 and "uninstall Tandemix 2004 first" in prefix.log() and
              not os.path.exists(os.path.join(prefix.path(FS), "Gauges", "tandemix_server.gau")),
              "%s: a second install as the master is refused, exit code 2" % what)
        prefix.take_commands()
    if later_edit:
        with open(panel(prefix, plane), "ab") as f:
            f.write(later_edit)
    code = prefix.wine(os.path.join(prefix.drive, PROGRAM, "uninstall.exe"), "/S")
    prefix.wait()
    check(code == 0, "%s: the uninstaller exits with 0" % what)
    check(read(panel(prefix, plane)) == original + later_edit,
          "%s: the uninstall gives panel.cfg back byte for byte%s" % (
              what, " with the later edit" if later_edit else ""))
    left = ours_left(prefix)
    check(not left, "%s: the uninstall leaves nothing of ours (left: %s)" % (what, left))
    check(read(settings_path) == kept, "%s: the uninstall keeps the settings file" % what)
    check(prefix.wine("reg", "query", UNINSTALL_KEY) != 0,
          "%s: the uninstall takes Tandemix 2004 off Add/Remove Programs" % what)
    commands = prefix.take_commands()
    if windows == "win10":
        for rule in ("simulator", "monitor"):
            if rule == "simulator" and role == "master":
                continue
            check(command_with(commands, 'delete rule name="Tandemix 2004 (%s)"' % rule),
                  "%s: the uninstall deletes the %s rule" % (what, rule))
    elif windows == "winxp":
        for port in (data, report):
            check(command_with(commands, "firewall delete portopening protocol=UDP port=%d " % port),
                  "%s: the uninstall closes UDP %d" % (what, port))
    os.remove(settings_path)


def run_failures(prefix):
    code = prefix.wine(args.setup, "/S")
    check(code == 2, "a silent run without /ROLE exits with 2 (got %s)" % code)
    check("needs /ROLE=master or /ROLE=client" in prefix.log(), "its log says why")
    code = prefix.wine(args.setup, "/S", "/ROLE=client", "/FS=C:\\windows")
    check(code == 2, "a silent run with /FS= and no fs9.exe there exits with 2 (got %s)" % code)
    check("no fs9.exe in" in prefix.log(), "its log says why")
    check(not ours_left(prefix), "neither left a file")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_pages(prefix, pictures):
    what = "pages"
    prefix.set_windows("win10")
    # No window manager answers under Xvfb: Wine draws the setup's frames itself.
    prefix.wine("reg", "add", r"HKCU\Software\Wine\AppDefaults\%s\X11 Driver"
                % os.path.basename(args.setup), "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f")
    os.makedirs(pictures, exist_ok=True)
    for old in glob.glob(os.path.join(pictures, "setup_*.bmp")):
        os.remove(old)
    run = subprocess.run([args.wine_run, args.pages, windows_path(args.setup),
                          windows_path(pictures), "c172"], env=prefix.env, capture_output=True,
                         timeout=300, text=True, errors="replace")
    out = run.stdout
    print(out)
    check(run.returncode == 0, "%s: the setup walked through its pages exits with 0 (got %s)"
          % (what, run.returncode))
    for name in ("role", "folder", "no_fs9", "aircraft", "install", "done"):
        path = os.path.join(pictures, "setup_%s.bmp" % name)
        data = read(path) if os.path.exists(path) else b""
        check(len(data) > 10000 and len(set(data[54::97])) > 3,
              "%s: a picture of the %s page, not one colour" % (what, name))
    check("role Button: The &master" in out and "role Button: A &client" in out,
          "%s: the role page offers the master and a client" % what)
    check("folder Edit: %s\n" % FS in out, "%s: the folder page has the simulator's folder from "
          "the registry" % what)
    check("refusal Static: There is no fs9.exe in this folder:" in out and
          "folder still shown: yes" in out, "%s: a folder without fs9.exe is refused" % what)
    check("aircraft list: 2 items, 0 chosen" in out,
          "%s: the two aircraft with a panel.cfg are listed, none chosen" % what)
    check("done list: " in out and "setup exit code 0" in out, "%s: the last page" % what)
    check(read(panel(prefix, "c172")).count(CLIENT_LINE) == 1 and
          b"tandemix" not in read(panel(prefix, "b737")),
          "%s: the switch is on the chosen aircraft only" % what)
    log = prefix.log()
    check("Left to do" in log and "FAILED" not in log, "%s: the log says what is left" % what)
    commands = prefix.take_commands()
    check("done offer: taken" in out and
          command_with(commands, 'delete rule name="fs9" dir=in program="%s\\fs9.exe"' % FS) and
          not command_with(commands, 'name="Other game"', "delete") and
          not command_with(commands, 'name="Allowed fs9"', "delete"),
          "%s: the offer taken deletes fs9.exe's Block rule, no other rule" % what)
    code = prefix.wine(os.path.join(prefix.drive, PROGRAM, "uninstall.exe"), "/S",
                       "/REMOVESETTINGS")
    prefix.wait()
    check(code == 0 and not ours_left(prefix) and not os.path.exists(prefix.path("C:\\tandemix.ini")),
          "%s: the uninstall with /REMOVESETTINGS leaves nothing of ours" % what)
    prefix.take_commands()


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--pictures")
    parser.add_argument("--pages-only", action="store_true")
    parser.add_argument("--wine-fonts", action="store_true")
    args = parser.parse_args()
    for name in ("setup", "recorder", "pages", "work", "wine_run", "pictures"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.work, exist_ok=True)
    build = os.path.dirname(os.path.abspath(args.setup))
    # The version record, as Explorer's Properties box shows it (UTF-16 in the resources).
    setup = read(args.setup)
    for field in ("ProductName", "Tandemix 2004", "ProductVersion", "FileDescription",
                  "Tandemix 2004 Setup", "OriginalFilename", "tandemix-2004-1.0-setup.exe"):
        check(field.encode("utf-16-le") in setup, "the setup's version record holds %s" % field)
    check(b"V\x00S\x00_\x00V\x00E\x00R\x00S\x00I\x00O\x00N\x00_\x00I\x00N\x00F\x00O" in setup,
          "the setup has a VS_VERSION_INFO record")
    prefix = Prefix(args)
    prefix.make()
    if args.wine_fonts:
        fonts = os.path.join(prefix.drive, "windows", "Fonts")
        for font in glob.glob("/usr/share/wine/fonts/*.ttf") + glob.glob("/usr/share/wine/fonts/*.fon"):
            shutil.copy(font, fonts)
    run_pages(prefix, args.pictures or os.path.join(args.work, "pictures"))
    if args.pages_only:
        print("%d faults" % len(faults))
        return 1 if faults else 0
    run_failures(prefix)
    # The client's settings at the root of the simulator's drive, SocketID 8000 from the example.
    run_role(prefix, build, "win10", "client", "c172", "C:\\tandemix.ini", (16415, 16416), b"")
    # A master whose settings file already says SocketID=65535: the data port 65535 reports to
    # the port below it. The user edits the panel after the install: the edit stays.
    master_ini = FS + "\\tandemix.ini"
    with open(prefix.path(master_ini), "wb") as f:
        f.write(b"[Settings]\r\nSocketID=65535\r\n")
    run_role(prefix, build, "win10", "master", "b737", master_ini, (65535, 65534),
             b"\r\n[Window02]\r\ngauge00=B737!Radio, 0, 0\r\n")
    run_role(prefix, build, "winxp", "client", "c172", "C:\\tandemix.ini", (16415, 16416), b"")
    run_role(prefix, build, "win2k", "client", "c172", "C:\\tandemix.ini", (16415, 16416), b"")
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""tandemix-firewall.exe as shipped, under Wine, in a prefix of its own.

First against Wine's own firewall interfaces, in each Windows version the tool tells apart: each
command must end with one of its documented exit codes and say why in a line the setup can log
(Wine keeps no rule and implements no listing, so on Vista and later and on XP / Server 2003 the
tool can only report that; 2000 and 98 have no firewall). Then against a firewall of rules kept
in a file (fake_hnetcfg.dll, registered for the firewall's classes): allow, unblock and remove
must add, delete and keep exactly the rules they promise, and on Server 2003 (NT 5.2) open and
close exactly their ports in both profiles.

  firewall_wine_test.py --tool EXE --fake DLL --work DIR --wine-run SCRIPT
"""
import argparse
import os
import shutil
import subprocess
import sys

import fake_firewall
from fake_firewall import port, rule

faults = []

FS9 = r"C:\Program Files\Microsoft Games\Flight Simulator 9\fs9.exe"
OURS = "Tandemix 2004 (simulator)"
USAGE = "usage: tandemix-firewall"


def check(condition, what):
    print(("ok    " if condition else "FAULT ") + what)
    if not condition:
        faults.append(what)


class Prefix:
    def __init__(self, args):
        self.args = args
        self.root = os.path.join(args.work, "prefix")
        self.store = os.path.join(args.work, "rules.txt")
        self.ports = os.path.join(args.work, "ports.txt")
        self.env = dict(os.environ, WINEPREFIX=self.root, WINEDEBUG="-all")

    def wine(self, *command, env=None):
        run = subprocess.run([self.args.wine_run] + list(command), env=env or self.env,
                             capture_output=True, timeout=240)
        return run.returncode, run.stdout.decode("latin-1").replace("\r\n", "\n")

    def make(self):
        shutil.rmtree(self.root, ignore_errors=True)
        self.wine("cmd", "/c", "exit", "0")
        self.tool = os.path.join(self.root, "drive_c", "tandemix-firewall.exe")
        shutil.copyfile(self.args.tool, self.tool)

    def wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=240)

    def set_windows(self, version):
        self.wine("reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/t", "REG_SZ", "/d",
                  version, "/f")
        self.wait()

    def register_fake(self):
        fake_firewall.register(self.wine, os.path.join(self.root, "drive_c", "windows",
                                                       "system32"), self.args.fake)
        self.wait()

    def firewall(self, *args, remove="first", fail=None):
        extra = fake_firewall.environment(self.store, self.ports, remove, fail)
        return self.wine(self.tool, *args, env=dict(self.env, **extra))


# ---- Wine's own firewall ------------------------------------------------------------------------

COMMANDS = (("allow", OURS, FS9, "16415,16416"), ("unblock", FS9), ("remove", OURS, FS9))

# Each Windows version: the exit codes the tool may give there, and words one of its lines has.
VERSIONS = (
    ("win10", (0, 1, 3), "Firewall: "),
    ("win2003", (0, 1, 3), "opened ports"),  # NT 5.2: XP's form, never "no firewall"
    ("winxp", (0, 1, 3), "opened ports"),
    ("win2k", (4,), "has no firewall that the tool can set"),
    ("win98", (4,), "has no firewall that the tool can set"),
)


def check_wine_firewall(prefix):
    for version, codes, words in VERSIONS:
        prefix.set_windows(version)
        for command in COMMANDS:
            code, out = prefix.firewall(*command)
            lines = [line for line in out.split("\n") if line]
            what = "%s %s: exit %d, %r" % (version, command[0], code, out.strip())
            check(code in codes, what + " is one of " + str(codes))
            check(bool(lines) and all(line.startswith("Firewall: ") for line in lines),
                  what + ": every line is a Firewall line")
            check(words in out, what + ": says " + repr(words))
            if code == 3:
                check("(error 0x" in out, what + ": names the error")
        code, out = prefix.firewall("allow", OURS, FS9, "16415;16416")
        check(code == 2 and USAGE in out and "UDP_PORTS" in out,
              "%s: a bad port list is wrong arguments (%d, %r)" % (version, code, out))


# ---- a firewall of rules ------------------------------------------------------------------------

SEEDED = [
    rule("fs9.exe", FS9, action="allow"),
    rule("fs9.exe", FS9.upper(), action="block"),
    rule("Microsoft Flight Simulator \u2013 blockiert", '"%s"' % FS9, action="block",
         protocol=6),
    rule("\u0411\u043b\u043e\u043a fs9", FS9.replace("\\", "/"), action="block", protocol=256),
    rule("fs9.exe", FS9, direction="out", action="block"),
    rule("other game", r"C:\Games\other.exe", action="block"),
]


def read_store(prefix):
    return fake_firewall.read_rules(prefix.store)


def names_actions(rules):
    return sorted("%s/%s/%s" % (r[0], r[2], r[3]) for r in rules)


def check_rules_firewall(prefix, remove_mode):
    tag = "remove takes %s:" % remove_mode
    extra = {"remove": remove_mode}
    fake_firewall.write(prefix.store, SEEDED)

    code, out = prefix.firewall("unblock", FS9, **extra)
    check(code == 0 and out.count("Firewall: deleted the Block rule") == 3,
          "%s unblock deletes the three inbound Block rules of fs9.exe (%d, %r)" % (tag, code, out))
    check(names_actions(read_store(prefix)) ==
          sorted(["fs9.exe/in/allow", "fs9.exe/out/block", "other game/in/block"]),
          "%s the same-named Allow rule, the outbound rule and another program's stay: %s"
          % (tag, names_actions(read_store(prefix))))
    code, out = prefix.firewall("unblock", FS9, **extra)
    check(code == 1 and "no inbound Block rule" in out,
          "%s unblock again has nothing to do (%d, %r)" % (tag, code, out))

    for turn in ("adds", "replaces"):
        code, out = prefix.firewall("allow", OURS, FS9, "16415", **extra)
        ours = [r for r in read_store(prefix) if r[0] == OURS]
        check(code == 0 and len(ours) == 1, "%s allow %s one rule of its name (%d, %r)"
              % (tag, turn, code, out))
        if ours:
            check(ours[0][1:] == [FS9, "in", "allow", "17", "16415", "LocalSubnet", "0x7fffffff",
                                  "1"], "%s the rule is inbound UDP 16415 from the local subnet "
                  "in every profile: %s" % (tag, ours[0][1:]))
    check("replaced the earlier rule" in out, "%s the second allow says it replaced (%r)"
          % (tag, out))

    code, out = prefix.firewall("remove", OURS, FS9.lower(), **extra)
    check(code == 0 and not [r for r in read_store(prefix) if r[0] == OURS] and
          "fs9.exe/in/allow" in names_actions(read_store(prefix)),
          "%s remove deletes ours, keeps the user's Allow rule (%d, %r)" % (tag, code, out))
    code, out = prefix.firewall("remove", OURS, FS9, **extra)
    check(code == 1 and "nothing to delete" in out, "%s remove again has nothing to do (%d, %r)"
          % (tag, code, out))


def check_refusals(prefix):
    fake_firewall.write(prefix.store, [rule("fs9.exe", FS9, action="block")])
    for call, command in (("add", COMMANDS[0]), ("list", COMMANDS[1]), ("remove", COMMANDS[1])):
        code, out = prefix.firewall(*command, fail=call)
        check(code == 3 and "error 0x80070005: access denied" in out,
              "a refused %s: exit 3 and why (%d, %r)" % (call, code, out))
    check(len(read_store(prefix)) == 1, "the refusals changed nothing")


def check_ports_firewall(prefix):
    """Server 2003 (NT 5.2), the form of XP SP2: ports, in the domain and the standard profile."""
    prefix.set_windows("win2003")
    fake_firewall.write(prefix.ports, [port("standard", "game server", 2300)])
    code, out = prefix.firewall("allow", OURS, FS9, "16415,16416")
    opened = sorted(p[0] + " " + p[2] for p in fake_firewall.read_ports(prefix.ports)
                    if p[1] == OURS and p[3] == "17" and p[4] == "subnet" and p[5] == "1")
    check(code == 0 and opened == ["domain 16415", "domain 16416", "standard 16415",
                                   "standard 16416"],
          "win2003: allow opens UDP 16415 and 16416 to the subnet in both profiles (%d, %s, %r)"
          % (code, opened, out))
    code, out = prefix.firewall("unblock", FS9)
    check(code == 1 and "has no Block rules" in out,
          "win2003: unblock has nothing to do (%d, %r)" % (code, out))
    code, out = prefix.firewall("remove", OURS, FS9)
    left = fake_firewall.read_ports(prefix.ports)
    check(code == 0 and out.count("Firewall: closed UDP") == 4 and
          [p[1] for p in left] == ["game server"],
          "win2003: remove closes our four, keeps the other (%d, %s, %r)" % (code, left, out))
    code, out = prefix.firewall("remove", OURS, FS9)
    check(code == 1 and "nothing to close" in out,
          "win2003: remove again has nothing to do (%d, %r)" % (code, out))


def main():
    parser = argparse.ArgumentParser()
    for option in ("--tool", "--fake", "--work", "--wine-run"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    prefix = Prefix(args)
    prefix.make()
    check_wine_firewall(prefix)
    prefix.set_windows("win10")
    prefix.register_fake()
    for remove_mode in ("first", "all"):
        check_rules_firewall(prefix, remove_mode)
    check_refusals(prefix)
    check_ports_firewall(prefix)
    subprocess.run(["wineserver", "-k"], env=prefix.env, timeout=60)
    if faults:
        print("%d fault(s)" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

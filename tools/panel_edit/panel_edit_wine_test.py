#!/usr/bin/env python3
"""tandemix-panel-edit.exe under Wine: the Win32 side of the tool, as the setup runs it.

The aircraft list reads folder names with the wide find calls and names those the ANSI code
page (Windows-1252 here, Wine's for the C.UTF-8 locale) cannot spell; the folder form puts the
switch on every panel folder of an aircraft and takes it off to the byte; a read-only panel.cfg
(the read-only attribute, which Wine reads from the owner's write bit) is refused by the removal
too, although root could write it. Run by ctest with TANDEMIX_WINDOWS_BUILD set.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "scripts", "wine-run")
BUILD = os.environ["TANDEMIX_WINDOWS_BUILD"]
TOOL = os.path.join(BUILD, "tandemix-panel-edit.exe")

MAIN = b"[Window Titles]\r\nWindow00=Main Panel\r\n\r\n[Window00]\r\nfile=p.bmp\r\n" \
       b"ident=MAIN_PANEL\r\ngauge00=a!b, 0, 0\r\n"
COCKPIT = b"[VCockpit01]\nfile=vc.bmp\ngauge00=a!b, 0, 0\n"

# folder (UTF-8 on this side), aircraft.cfg, {panel folder: panel.cfg}
AIRCRAFT = [
    ("c172", b"[fltsim.0]\r\ntitle=Cessna 172\r\n", {"panel": MAIN}),
    ("se\u00f1or", b"[fltsim.0]\r\ntitle=Se\xf1or\r\n", {"panel": MAIN}),
    ("vc", b"[fltsim.0]\ntitle=Virtual\n[fltsim.1]\ntitle=Virtual 2\npanel=1\n",
     {"panel": MAIN, "panel.1": COCKPIT}),
    ("\u0410\u043d-2", b"[fltsim.0]\ntitle=Antonov\n", {"panel": MAIN}),
    ("\u0142\u00f3d\u017a", b"[fltsim.0]\ntitle=Lodz\n", {"panel": MAIN}),
]

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def windows(path):
    return "Z:" + path.replace("/", "\\")


def run(*args):
    env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
    done = subprocess.run([WINE_RUN, TOOL] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, env=env, timeout=120)
    lines = done.stdout.decode("cp1252").replace("\r\n", "\n").splitlines()
    return done.returncode, lines


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    top = tempfile.mkdtemp(prefix="panel-edit-wine-", dir=BUILD)
    try:
        root = os.path.join(top, "Aircraft")
        for folder, config, panels in AIRCRAFT:
            for panel, text in panels.items():
                os.makedirs(os.path.join(root, folder, panel))
                with open(os.path.join(root, folder, panel, "panel.cfg"), "wb") as f:
                    f.write(text)
            with open(os.path.join(root, folder, "aircraft.cfg"), "wb") as f:
                f.write(config)

        code, lines = run("list", windows(root))
        check(code == 0, "list: exit 0 (%d)" % code)
        spelt = [line for line in lines if line.endswith("\tok")]
        check(spelt == ["c172\tCessna 172\tok", "se\u00f1or\tSe\u00f1or\tok",
                        "vc\tVirtual\tok"], "list: the aircraft it can handle, with titles: %r"
              % spelt)
        unspelt = [line for line in lines if "\t\tcannot: its folder name has letters this "
                   "Windows' ANSI code page cannot spell" in line]
        check(len(unspelt) == 2 and len(lines) == 5,
              "list: Cyrillic and Polish folder names listed as cannot: %r" % lines)
        check([line.lower() for line in lines] == sorted(line.lower() for line in lines),
              "list: sorted without regard to case: %r" % lines)

        vc = os.path.join(root, "vc")
        code, lines = run("add", "client", windows(vc))
        check(code == 0 and len(lines) == 2, "folder add: exit 0, two lines: %d %r"
              % (code, lines))
        check(lines[:1] == ["OK: %s\\panel\\panel.cfg: gauge01 in [Window00] (Main Panel)"
                            % windows(vc)], "folder add: the main panel: %r" % lines[:1])
        check(len(lines) == 2 and lines[1].startswith(
            "OK: %s\\panel.1\\panel.cfg: gauge00 in [Window00] (Tandemix 2004 Client), a "
            "window of its own" % windows(vc)), "folder add: the virtual cockpit's own window")
        code, lines = run("add", "client", windows(vc))
        check(code == 1 and all(line.startswith("UNCHANGED: ") for line in lines),
              "folder add again: exit 1, nothing changed: %d %r" % (code, lines))
        code, lines = run("remove", "client", windows(vc))
        check(code == 0, "folder remove: exit 0 (%d %r)" % (code, lines))
        check(read(os.path.join(vc, "panel", "panel.cfg")) == MAIN and
              read(os.path.join(vc, "panel.1", "panel.cfg")) == COCKPIT,
              "folder remove: both panel.cfg back byte for byte")

        panel = os.path.join(root, "c172", "panel", "panel.cfg")
        code, lines = run("add", "client", windows(panel))
        check(code == 0 and lines == [windows(panel)],
              "file add: exit 0 and the path alone: %d %r" % (code, lines))
        os.chmod(panel, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        with_switch = read(panel)
        code, lines = run("remove", "client", windows(panel))
        check(code == 3 and len(lines) == 1 and "the file is read-only. Clear" in lines[0],
              "file remove of a read-only file: refused: %d %r" % (code, lines))
        check(read(panel) == with_switch, "file remove of a read-only file: left as it was")
        os.chmod(panel, stat.S_IRUSR | stat.S_IWUSR)
        code, lines = run("remove", "client", windows(panel))
        check(code == 0 and read(panel) == MAIN, "file remove: exit 0, the file back (%d)" % code)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

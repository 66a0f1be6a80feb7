"""The Wine tests' firewall (fake_hnetcfg.dll) from Python: registering it in a Wine prefix for
the Windows Firewall's COM classes, and writing and reading the files it keeps its rules and
opened ports in. Used by the firewall tool's Wine test and open to the setup's.

  register(wine, system32, dll)   wine(*command) runs a command in the prefix
  environment(rules, ports)        the variables that point the fake at its two files
  rule(...), port(...)             one line of each file; read_rules(), read_ports() the files
"""
import os
import shutil

# The classes the tool creates: NetFwPolicy2 and NetFwRule (Vista and later), NetFwMgr and
# NetFwOpenPort (XP SP2, Server 2003 SP1).
CLASSES = ("{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}", "{2C5BC43E-3369-4C33-AB0C-BE9469677AF4}",
           "{304CE942-6E39-40D8-943A-B913C40C9CD4}", "{0CA545C6-37AD-4A6C-BF92-9F7610067EF5}")
DLL_NAME = "tandemix_fake_hnetcfg.dll"


def register(wine, system32, dll):
    shutil.copyfile(dll, os.path.join(system32, DLL_NAME))
    for clsid in CLASSES:
        key = r"HKLM\Software\Classes\CLSID\%s\InprocServer32" % clsid
        wine("reg", "add", key, "/ve", "/t", "REG_SZ", "/d", "C:\\windows\\system32\\" + DLL_NAME,
             "/f")
        wine("reg", "add", key, "/v", "ThreadingModel", "/t", "REG_SZ", "/d", "Both", "/f")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def environment(rules, ports, remove="first", fail=None):
    """remove: "first" or "all", how Remove(name) takes a shared name; fail: "add", "list" or
    "remove", a call that fails with access denied."""
    env = {"TANDEMIX_FAKE_FIREWALL": windows_path(rules),
           "TANDEMIX_FAKE_FIREWALL_PORTS": windows_path(ports),
           "TANDEMIX_FAKE_FIREWALL_REMOVE": remove}
    if fail:
        env["TANDEMIX_FAKE_FIREWALL_FAIL"] = fail
    return env


def rule(name, program, direction="in", action="allow", protocol=17, ports="", remote="",
         profiles="0x7fffffff", enabled=1):
    return "\t".join([name, program, direction, action, str(protocol), ports, remote, profiles,
                      str(enabled)])


def port(profile, name, number, protocol=17, scope="subnet", enabled=1):
    return "\t".join([profile, name, str(number), str(protocol), scope, str(enabled)])


def write(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))


def read(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


read_rules = read
read_ports = read

#!/usr/bin/env python3
"""A call added to the seam's list builds only with a fake entry of its own.

The fake's table and sources are compiled here against the seam's list with one row more,
ProbeCall, as a developer adding a call would have it: without a fake entry the fake does not
link; with one made from the list it links and the call goes through the fake; made and also
written by hand, it does not link; a row whose argument names are not its parameters' names does
not compile. Each refusal must come with its own message, so that one failing for another reason
does not pass.
"""

import argparse
import os
import subprocess
import sys

PROBE_ROW = "PLATFORM_CALL(int, ProbeCall, (int value), (value))"
MISNAMED_ROW = "PLATFORM_CALL(int, ProbeCall, (int value, int other), (other, value))"
# The line a developer would add to fake_forwards.cpp, given on the command line instead.
MADE_HERE = "-DFAKE_MADE_ProbeCall=~, FORWARDED_FAKE_ENTRY"

# This build's side of the new call, and a run that makes it through the fake.
PROBE_SOURCE = r"""
#include "platform/fake/fake_platform.h"
int PosixProbeCall(int value) { return value + 1; }
int main() {
  InstallFakePlatform();
  int answer = gPlatform.ProbeCall(41);
  const FakeCall* made = FakeFindCall(kCallProbeCall, 1);
  int ok = answer == 42 && FakeCountCalls(kCallProbeCall) == 1 && made && made->args[0] == 41 &&
           made->result == 42;
  RemoveFakePlatform();
  return ok ? 0 : 1;
}
"""
HAND_WRITTEN_SOURCE = r"""
#include "platform/fake/fake_record.h"
int FakeProbeCall(int value) { return value; }
"""

FAKE_SOURCES = ["platform/fake/fake_platform.cpp", "platform/fake/fake_sockets.cpp",
                "platform/platform_overrides.cpp", "platform/posix/posix_calls.cpp"]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def shadow_list(work, name, row, source):
    """An include folder whose platform_calls.h is the seam's list with `row` after it."""
    folder = os.path.join(work, name)
    real = os.path.join(source, "platform", "platform_calls.h")
    write(os.path.join(folder, "platform", "platform_calls.h"), f'#include "{real}"\n{row}\n')
    return folder


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--platform-lib", required=True)
    parser.add_argument("--gtest-lib", required=True)
    parser.add_argument("--work", required=True)
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    flags = ["-std=c++17", "-Wall", "-Wextra", "-Werror"]
    failures = []

    def compile_one(includes, source, obj, extra=()):
        return run([a.cxx, *flags, "-I", includes, "-I", a.source, *extra, "-c", source, "-o", obj])

    rows = shadow_list(a.work, "probe_row", PROBE_ROW, a.source)
    write(os.path.join(a.work, "probe.cpp"), PROBE_SOURCE)
    write(os.path.join(a.work, "hand_written.cpp"), HAND_WRITTEN_SOURCE)
    common = []
    for source in FAKE_SOURCES + [os.path.join(a.work, "probe.cpp")]:
        obj = os.path.join(a.work, os.path.basename(source) + ".o")
        code, out = compile_one(rows, os.path.join(a.source, source), obj)
        if code != 0:
            print(out)
            print(f"{source} does not compile with the probe row")
            return 1
        common.append(obj)
    hand = os.path.join(a.work, "hand_written.o")
    if compile_one(rows, os.path.join(a.work, "hand_written.cpp"), hand)[0] != 0:
        print("the hand-written probe entry does not compile")
        return 1

    # (case, whether fake_forwards.cpp makes the entry, the hand-written entry too, the link's
    # message, or None: it links and the probe runs)
    cases = [
        ("made from the list", True, False, None),
        ("no fake entry", False, False, "undefined reference to `FakeProbeCall(int)'"),
        ("made and written by hand", True, True, "multiple definition of `FakeProbeCall(int)'"),
    ]
    for name, made, written, message in cases:
        forwards = os.path.join(a.work, "fake_forwards.o")
        source = os.path.join(a.source, "platform/fake/fake_forwards.cpp")
        code, out = compile_one(rows, source, forwards, [MADE_HERE] if made else [])
        if code != 0:
            failures.append(f"{name}: fake_forwards.cpp does not compile\n{out}")
            continue
        program = os.path.join(a.work, "probe")
        if os.path.exists(program):
            os.remove(program)
        objects = common + [forwards] + ([hand] if written else [])
        code, out = run([a.cxx, "-o", program, *objects, a.platform_lib, a.gtest_lib, "-pthread"])
        if message is None:
            if code != 0:
                failures.append(f"{name}: does not link\n{out}")
            elif run([program])[0] != 0:
                failures.append(f"{name}: ProbeCall does not go through the fake to this side")
        elif code == 0:
            failures.append(f"{name}: links, and should not")
        elif message not in out:
            failures.append(f"{name}: refused without saying {message!r}\n{out}")

    misnamed = shadow_list(a.work, "misnamed_row", MISNAMED_ROW, a.source)
    code, out = compile_one(misnamed, os.path.join(a.source, "platform/platform_overrides.cpp"),
                            os.path.join(a.work, "misnamed.o"))
    expected = "the arguments of ProbeCall are not its parameters' names"
    if code == 0:
        failures.append("a row with its argument names swapped compiles")
    elif expected not in out:
        failures.append(f"a swapped row is refused without saying {expected!r}\n{out}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the lowest processor the shipped Windows binaries need, from their disassembly.

Every instruction that objdump decodes in each binary is given the first x86 processor that
has it (i386, i486, i586 for the Pentium, i686 for the Pentium Pro and Pentium II); MMX, SSE and
later extensions stand beyond i686. A binary fails when it holds any instruction beyond the
stated level, and the fault names the binary, the address and the instruction.

    check_cpu_level.py --objdump OBJDUMP --level i686 BINARY...

Two things objdump shows are no instructions the processor meets. The constructor and
destructor lists that the mingw runtime keeps in .text begin and end with 0xFFFFFFFF, which
decodes as "(bad)"; any other byte that does not decode is a fault. TZCNT is the byte sequence
of REP BSF, which a processor before BMI1 runs as BSF: the compiler emits it only where the two
agree (a non-zero operand), so it counts as BSF, an i386 instruction.
"""
import argparse
import re
import subprocess
import sys

LEVELS = ["i386", "i486", "i586", "i686", "beyond i686"]
BEYOND = "beyond i686"

# Mnemonic (as AT&T objdump prints it, suffix included or not) -> the level that brought it.
# Anything not listed here, and with no MMX or SSE register among its operands, is i386.
I486 = {"bswap", "cmpxchg", "xadd", "invd", "wbinvd", "invlpg"}
I586 = {"cpuid", "rdtsc", "cmpxchg8b", "rdmsr", "wrmsr", "rsm"}
I686_PREFIXES = ("cmov", "fcmov")
I686 = {"fcomi", "fcomip", "fucomi", "fucomip", "ud2", "rdpmc", "sysenter", "sysexit",
        "nopw", "nopl", "endbr32"}  # the long NOPs are 0F 1F, a Pentium Pro instruction
BEYOND_NAMES = {
    "emms", "femms", "ldmxcsr", "stmxcsr", "sfence", "lfence", "mfence", "clflush", "fxsave",
    "fxrstor", "fisttp", "fisttpl", "fisttpll", "fisttps", "monitor", "mwait", "popcnt", "lzcnt",
    "movbe", "crc32", "cmpxchg16b", "xgetbv", "xsave", "xrstor", "rdrand", "rdseed", "prefetchnta",
    "prefetcht0", "prefetcht1", "prefetcht2", "prefetchw", "prefetch", "movnti",
}
PREFIXES = {"lock", "rep", "repz", "repnz", "repe", "repne", "data16", "addr16", "data32",
            "addr32", "cs", "ds", "es", "fs", "gs", "ss", "notrack", "bnd"}
SIMD_REGISTER = re.compile(r"%(x|y|z)?mm\d")


def level_of(text):
    """The level an instruction's text needs, and the mnemonic that decided it."""
    words = text.split()
    while words and words[0] in PREFIXES:
        words = words[1:]
    if not words:
        return "i386", text.strip()
    name = words[0]
    operands = " ".join(words[1:])
    if SIMD_REGISTER.search(operands):
        return BEYOND, name
    base = name.rstrip("lwbqs") if name not in I686 else name
    if name == "tzcnt":
        return "i386", name
    if name in BEYOND_NAMES or base in BEYOND_NAMES:
        return BEYOND, name
    if name.startswith(I686_PREFIXES) or name in I686:
        return "i686", name
    if name in I586 or base in I586:
        return "i586", name
    if name in I486 or base in I486:
        return "i486", name
    return "i386", name


def scan(listing):
    """Each decoded line: (address, raw bytes, text). Lines of symbols and sections are left."""
    out = []
    for line in listing.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$", line)
        if m:
            out.append((m.group(1), m.group(2).split(), m.group(3).strip()))
    return out


def check_listing(name, listing, stated):
    """Faults of one binary's `objdump -d` listing against the stated level."""
    limit = LEVELS.index(stated)
    faults, highest = [], "i386"
    for address, raw, text in scan(listing):
        if not text:
            continue  # the rest of a long instruction's bytes, on a line of their own
        if text in ("(bad)", ".byte 0xff"):
            if raw != ["ff"]:
                faults.append("%s: 0x%s: bytes %s do not decode" % (name, address, " ".join(raw)))
            continue
        if text.startswith(".byte") or text == "(bad)":
            faults.append("%s: 0x%s: bytes %s do not decode" % (name, address, " ".join(raw)))
            continue
        level, mnemonic = level_of(text)
        if LEVELS.index(level) > LEVELS.index(highest):
            highest = level
        if LEVELS.index(level) > limit:
            faults.append("%s: 0x%s: %s needs %s, beyond the stated %s (%s)"
                          % (name, address, mnemonic, level, stated, text))
    return faults, highest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--level", required=True, choices=LEVELS[:-1])
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    faults = []
    for binary in args.binaries:
        listing = subprocess.run([args.objdump, "-d", binary], check=True, capture_output=True,
                                 text=True).stdout
        if not scan(listing):
            faults.append("%s: no instruction decoded" % binary)
            continue
        found, highest = check_listing(binary, listing, args.level)
        faults += found
        print("%s: needs %s" % (binary, highest))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

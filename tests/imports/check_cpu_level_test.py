#!/usr/bin/env python3
"""The processor check itself, on listings in the form objdump -d prints: each level's
instructions, prefixes, MMX and SSE registers, TZCNT, and the runtime's 0xFF sentinels."""
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_cpu_level  # noqa: E402

HEAD = """
x.gau:     file format pei-i386


Disassembly of section .text:

6c241000 <.text>:
6c241000:\t55                   \tpush   %ebp
6c241001:\t89 e5                \tmov    %esp,%ebp
"""


def listing(*lines):
    text = HEAD
    for number, (raw, instruction) in enumerate(lines):
        text += "6c2411%02x:\t%-21s\t%s\n" % (number, raw, instruction)
    return text


def faults(stated, *lines):
    return check_cpu_level.check_listing("x.gau", listing(*lines), stated)


class Levels(unittest.TestCase):
    def test_each_level_needs_its_processor(self):
        cases = [
            ("0f c8", "bswap  %eax", "i486"),
            ("f0 0f b1 0a", "lock cmpxchg %ecx,(%edx)", "i486"),
            ("0f a2", "cpuid", "i586"),
            ("0f 31", "rdtsc", "i586"),
            ("0f c7 0e", "cmpxchg8b (%esi)", "i586"),
            ("0f 45 c2", "cmovne %edx,%eax", "i686"),
            ("db e9", "fucomi %st(1),%st", "i686"),
            ("df f1", "fcomip %st(1),%st", "i686"),
            ("da c1", "fcmovb %st(1),%st", "i686"),
            ("66 0f 1f 44 00 00", "nopw   0x0(%eax,%eax,1)", "i686"),
            ("0f 28 c1", "movaps %xmm1,%xmm0", "beyond i686"),
            ("66 0f ef c0", "pxor   %xmm0,%xmm0", "beyond i686"),
            ("0f 6f c1", "movq   %mm1,%mm0", "beyond i686"),
            ("0f 77", "emms", "beyond i686"),
            ("0f ae f8", "sfence", "beyond i686"),
            ("df 08", "fisttps (%eax)", "beyond i686"),
            ("f3 0f b8 c1", "popcnt %ecx,%eax", "beyond i686"),
        ]
        for raw, instruction, level in cases:
            with self.subTest(instruction):
                found, highest = faults(level if level != "beyond i686" else "i686",
                                        (raw, instruction))
                self.assertEqual(highest, level)
                if level == "beyond i686":
                    self.assertEqual(len(found), 1)
                    self.assertIn(instruction.split()[0] + " needs beyond i686", found[0])
                    self.assertIn("0x6c241100", found[0])
                else:
                    self.assertEqual(found, [])
                    below = check_cpu_level.LEVELS[check_cpu_level.LEVELS.index(level) - 1]
                    found, _ = faults(below, (raw, instruction))
                    self.assertEqual(len(found), 1, found)
                    self.assertIn("needs %s, beyond the stated %s" % (level, below), found[0])

    def test_plain_code_is_i386(self):
        found, highest = faults("i386", ("01 d0", "add    %edx,%eax"),
                                ("f3 a5", "rep movsl %ds:(%esi),%es:(%edi)"), ("c3", "ret"))
        self.assertEqual((found, highest), ([], "i386"))

    def test_tzcnt_runs_as_bsf(self):
        found, highest = faults("i386", ("f3 0f bc c0", "tzcnt  %eax,%eax"))
        self.assertEqual((found, highest), ([], "i386"))

    def test_only_the_runtimes_sentinel_may_not_decode(self):
        found, _ = faults("i686", ("ff", "(bad)"), ("ff", ".byte 0xff"))
        self.assertEqual(found, [])
        found, _ = faults("i686", ("d6", "(bad)"))
        self.assertEqual(len(found), 1)
        self.assertIn("bytes d6 do not decode", found[0])

    def test_every_fault_is_named(self):
        found, highest = faults("i586", ("0f 45 c2", "cmovne %edx,%eax"),
                                ("0f 28 c1", "movaps %xmm1,%xmm0"))
        self.assertEqual(highest, "beyond i686")
        self.assertEqual(len(found), 2)
        self.assertIn("cmovne needs i686", found[0])
        self.assertIn("movaps needs beyond i686", found[1])


if __name__ == "__main__":
    unittest.main()

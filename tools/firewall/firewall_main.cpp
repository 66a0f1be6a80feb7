// tandemix-firewall: the setup program's tool for the Windows Firewall, so that the setup never
// reads netsh's localised listing nor deletes a rule by a name another rule may share.
//
//   tandemix-firewall allow NAME PROGRAM UDP_PORTS
//       Adds an inbound Allow rule NAME for PROGRAM and the UDP ports (UDP_PORTS: 16415 or
//       16415,16416), enabled, for every profile (domain, private, public), from the local
//       subnet only. An earlier rule of ours (NAME, inbound, Allow, UDP, for PROGRAM) is
//       replaced; any other rule of NAME is left alone, and a line says so.
//       XP SP2, Server 2003 SP1 and XP x64 (NT 5.1, 5.2), whose firewall opens ports, not a
//       program's ports: opens each UDP port under NAME to the local subnet, in the domain and
//       the standard profile. A port already open under another name stays as it is (a line
//       says so); one that another, disabled entry holds closed is a failure (exit 3).
//   tandemix-firewall unblock PROGRAM
//       Deletes every inbound Block rule whose program is PROGRAM (any name, any language; the
//       paths compared without case, quotes and %variables%), never an Allow rule nor an
//       outbound one; one line per rule deleted. A Block rule that shares its name with a rule
//       to keep is renamed first and then deleted by its new name alone; one the firewall will
//       not rename is disabled (a line says so). On NT 5.1 and 5.2 there are no Block rules:
//       exit 1.
//   tandemix-firewall remove NAME PROGRAM
//       Deletes our rules of NAME for PROGRAM (as allow made them), the same way; on NT 5.1 and
//       5.2 closes the UDP ports opened under NAME in both profiles.
//
// Output: plain English lines for the setup's log, in the ANSI code page, each beginning
// "Firewall: ": one per rule added, replaced, deleted, disabled or left, or the line that says
// why nothing could be done (wrong arguments: the usage line first).
// Exit code: 0 done, 1 nothing to do, 2 wrong arguments, 3 failed (a line says why),
//            4 this Windows has no firewall that the tool can set (98, Me, NT 4, 2000, XP
//            before SP2, Server 2003 before SP1; the line says so).
//
// What the setup asked of the firewall, seen without a firewall: Wine's own hnetcfg keeps no
// rule, so the Wine tests register a firewall of their own that keeps its rules and ports in
// files (tests/firewall/fake_hnetcfg.cpp; tests/firewall/fake_firewall.py registers it and
// reads the files) for the Windows Firewall's COM classes in their prefix, and this very
// program, as shipped, talks to it.
#include <windows.h>
#include <stdio.h>

#include "tools/firewall/firewall_com.h"

// The log is the setup's, in the ANSI code page; the seam speaks UTF-8.
static void PrintAnsi(void*, const char* line) {
  static char ansi[4 * kRuleProgramRoom];
  if (!ConvertCodePage(line, CP_UTF8, CP_ACP, ansi, sizeof ansi))
    snprintf(ansi, sizeof ansi, "%s", line);
  printf("%s\n", ansi);
}

int main(int argc, char** argv) {
  // More arguments than any command takes are wrong arguments: the check sees kArgumentsRoom.
  static const int kArgumentsRoom = 8;
  static char texts[kArgumentsRoom][2 * kRuleProgramRoom];
  const char* arguments[kArgumentsRoom];
  int count = argc < kArgumentsRoom ? argc : kArgumentsRoom;
  for (int i = 0; i < count; i++) {
    if (!ConvertCodePage(argv[i], CP_ACP, CP_UTF8, texts[i], sizeof texts[i])) texts[i][0] = 0;
    arguments[i] = texts[i];
  }
  FirewallOutcome outcome = CheckFirewallCommand(count, arguments, PrintAnsi, NULL);
  if (outcome != kFirewallDone) return outcome;
  FirewallSeam seam;
  char line[1024];
  outcome = OpenWindowsFirewall(&seam, line, sizeof line);
  if (outcome == kFirewallDone)
    outcome = RunFirewallCommand(&seam, count, arguments, PrintAnsi, NULL);
  else
    PrintAnsi(NULL, line);
  CloseWindowsFirewall();
  fflush(stdout);
  return outcome;
}

// tandemix-firewall: the setup program's tool for the Windows Firewall, so that the setup never
// reads netsh's localised listing nor deletes a rule by a name another rule may share.
//
//   tandemix-firewall allow NAME PROGRAM UDP_PORTS
//       Adds an inbound Allow rule NAME for PROGRAM and the UDP ports (UDP_PORTS: 16415 or
//       16415,16416), for the domain, private and public profiles, from the local subnet only.
//       A rule of NAME that is ours (inbound, Allow, UDP, for PROGRAM) is replaced; a rule of
//       NAME that is not ours is left alone. Windows XP SP2 and Server 2003 SP1 / XP x64
//       (whose firewall opens ports, not a program's ports): opens each UDP port under NAME,
//       local subnet, in the domain and the standard profile.
//   tandemix-firewall unblock PROGRAM
//       Deletes the inbound Block rules whose program is PROGRAM (paths compared without case
//       and quotes), never an Allow rule; one line per rule removed (a rule that shares its
//       name with another rule is disabled instead, and the line says so). XP's firewall has
//       no Block rules: nothing to do.
//   tandemix-firewall remove NAME PROGRAM
//       Deletes our Allow rules of NAME for PROGRAM (the uninstall); on XP, the ports opened
//       under NAME.
//
// Output: plain English lines for the setup's log, one per rule added, removed or left, and on
// failure one line that says why.
// Exit code: 0 done, 1 nothing to do, 2 wrong arguments, 3 failed (a line says why),
//            4 this Windows has no firewall that the tool can set (the line says so).
//
// The setup tests see what the setup asked of the firewall without a firewall: Wine's own
// hnetcfg keeps no rules, so they register the test build's firewall in memory of a file
// (tests/firewall/fake_hnetcfg.cpp) for this tool's COM classes in their Wine prefix, and this
// very program, as shipped, talks to it.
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

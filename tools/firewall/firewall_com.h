// The Windows side of tandemix-firewall: the firewall seam over the Windows Firewall's COM
// interfaces (INetFwPolicy2 on Vista and later, INetFwMgr on XP SP2 and Server 2003 SP1), and
// the conversion between the command line's and the log's ANSI code page and the seam's UTF-8.
#pragma once
#include <stddef.h>

#include "tools/firewall/firewall_rules.h"

// Opens the interface this Windows has. kFirewallDone: seam is ready; otherwise line says why
// (kFirewallUnavailable or kFirewallFailed).
FirewallOutcome OpenWindowsFirewall(FirewallSeam* seam, char* line, size_t room);
void CloseWindowsFirewall();

// Text in one code page into another (CP_ACP, CP_UTF8); characters the target cannot spell
// become '?'. False when it does not fit.
bool ConvertCodePage(const char* text, unsigned from, unsigned to, char* out, size_t room);

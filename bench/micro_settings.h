// A settings file for the ReadSettings micro benchmarks: every key present, as a user's
// Parameters dialog leaves it.
#pragma once

#include "tests/harness/host_harness.h"

inline bool EnterMicroSettingsFolder(void) {
  return EnterSettingsFolder("[Settings]\r\nSocketID=8000\r\nMaxQueuedPackets=100\r\n"
                             "Priority=3\r\nNonBlockingMode=0\r\nInterval=5\r\nAutostart=0\r\n"
                             "Stutters=1\r\n[Options]\r\nShutdown=0\r\n") != nullptr;
}
inline void LeaveMicroSettingsFolder(void) { LeaveSettingsFolder(); }

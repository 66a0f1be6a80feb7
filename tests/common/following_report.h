// A Report of a running client over UDP that follows the master at a.b.c.d and applied 200
// Positions in its last second, on the default SocketID: the common case that roll call tests
// vary one field of.
#pragma once

#include <stdint.h>
#include <string.h>

#include "link/report.h"

// In the module's namespace beside ReportFields: a test of either build finds it there.
MODULE_BEGIN

inline ReportFields FollowingReport(uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                    const char* name = "PC") {
  ReportFields f;
  memset(&f, 0, sizeof f);
  f.socketId = 8000;
  f.state = kReportRunning;
  f.transport = kReportTransportUdp;
  f.flags = kReportFlagFollowsMaster;
  f.master[0] = a, f.master[1] = b, f.master[2] = c, f.master[3] = d;
  f.received = 200;
  f.applied = 200;
  f.sincePositionMs = 4;
  f.uptimeSeconds = 30;
  f.interval = 1;
  f.release = kReportRelease10;
  f.periodMs = 1000;
  f.nameLength = (int)strlen(name);
  memcpy(f.name, name, (size_t)f.nameLength);
  return f;
}

MODULE_END

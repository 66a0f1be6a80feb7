// The master hears its clients: sockets on the report port (data port + 1, on each transport
// the server sends on) that the Broadcaster's worker looks at every 100 ms or so without
// waiting, each Report read as the monitor reads it and kept in the roster
// (server/client_roster.h).
#pragma once

#include <stdint.h>

#include "host/module.h"

// The most datagrams one look takes from one socket, so that a flood of Reports cannot hold a
// pass from its sends: what is left waits for the next look, on the next pass (or is dropped by
// the socket's queue, which is no loss: every client reports again a second later).
static const int kReportsPerLook = 16;

MODULE_BEGIN

// On the host's thread, after the endpoint has opened: a non-blocking socket bound to the
// report port on each transport the endpoint sends on, and an empty roster. A step that fails
// closes that socket and says nothing: the master then simply hears no Report there.
void OpenReportListeners(void);

// What one look took.
typedef struct ReportLook {
  int taken;     // Reports read and kept in the roster
  int refused;   // datagrams that were no Report (length, type, layout), dropped
  int fullShare; // 1 when a socket gave its kReportsPerLook: more may wait there
} ReportLook;
// On the worker, when a look is due: takes what has arrived on each listener, at most
// kReportsPerLook datagrams from each, and never waits. The clock is read once, and only when a
// Report came. A Report of a running client is a sign of life for the gauge.
ReportLook LookForReports(void);

// One received datagram of `length` bytes (as the receive returned it) from `from` (a sockaddr
// over UDP, an IPX address record otherwise) into the roster when it is a Report; the
// datagram's verdict as ReadReport gives it. Open to tests and the fuzz target.
int TakeReportDatagram(const uint8_t* bytes, int length, int useUdp, const uint8_t* from,
                       uint32_t nowMs);

MODULE_END

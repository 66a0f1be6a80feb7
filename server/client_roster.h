// The master's roster of the clients that report to it: the last Report of each PC and when it
// was heard, written by the Broadcaster's worker and read from any thread (the Parameters dialog
// on the host's thread) as a consistent copy, without a lock and without the heap.
#pragma once

#include <stdint.h>

#include "host/module.h"
#include "link/destinations.h"
#include "link/report.h"

// The most PCs the roster keeps; a new one beyond them takes the place of the one heard longest
// ago.
static const int kRosterCapacity = 32;
// A sender's address as the roster keys it: the IPv4 address (4 bytes) or the IPX network and
// node (10 bytes), with the transport.
static const int kRosterAddressSize = 10;

MODULE_BEGIN

typedef struct RosterEntry {
  uint32_t heardMs;    // the worker's clock reading when its last Report was taken
  uint8_t transport;   // kReportTransportUdp or kReportTransportIpx: the one it came on
  uint8_t addressSize; // 4 or 10
  uint8_t address[kRosterAddressSize];
  ReportFields report; // its last Report, as ReadReport gave it
} RosterEntry;

typedef struct RosterCopy {
  int count; // entries in use, 0..kRosterCapacity, in the order the PCs were first heard
  RosterEntry entries[kRosterCapacity];
} RosterCopy;

// The start, before the worker exists: an empty roster.
void ClearRoster(void);
// On the worker: the Report `fields`, heard at `nowMs` from `address` over `transport`, into
// the sender's entry, a free one, or the one heard longest ago.
void NoteRosterReport(uint8_t transport, const uint8_t* address, int addressSize,
                      const ReportFields* fields, uint32_t nowMs);
// On the worker (the table is its own): the PCs that run a client of the link of `socketId`
// over UDP, each with the clock reading of its last Report, for BroadcastAddress=clients; at
// most `capacity`. A PC whose last Report was that of a stop, or that reports another SocketID
// (its Reports reach this report port as the default's), gets no copy.
int ListRosterClients(uint16_t socketId, HeardClient* out, int capacity);
// Any thread: a consistent copy of the roster into `copy`. Returns false (and leaves a copy
// of no entries) only when the worker rewrote it during every one of a few tries.
bool ReadRoster(RosterCopy* copy);

MODULE_END

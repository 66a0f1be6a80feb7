// The roll call line of the server's dialog: the roster (written by the worker) copied without
// a lock, each PC's Report put through the roll call as the monitor would take it off the wire.
#include "server/roll_call_line.h"

#include <stdio.h>
#include <string.h>

#include "config/settings.h"
#include "host/host_calls.h"
#include "link/endpoint.h"
#include "platform/platform.h"

MODULE_BEGIN

// The roll call's times are seconds; the PCs' ages are what matter, so the judgement runs at 0
// and each Report is dated its age before it.
static const double kJudgedAt = 0.0;

static RollCallSender SenderOfEntry(const RosterEntry* e) {
  RollCallSender from;
  memset(&from, 0, sizeof from);
  if (e->transport == kReportTransportIpx && e->addressSize == 10) {
    from.transport = kRollCallIpx;
    memcpy(&from.network, e->address, 4);
    memcpy(from.address, e->address + 4, 6);
  } else {
    from.transport = kRollCallUdp;
    memcpy(from.address, e->address, e->addressSize < 4 ? e->addressSize : 4);
  }
  return from;
}

void FillRollCallFromRoster(RollCall* call, const RosterCopy* roster, uint32_t nowMs,
                            uint16_t socketId, const LocalSubnet* own, int ownCount) {
  StartRollCall(call, kJudgedAt, socketId, 0);
  NoteOwnAddresses(call, own, ownCount);
  LocalTimeRecord at;
  memset(&at, 0, sizeof at);
  int anyIpx = 0;
  for (int i = 0; i < roster->count; ++i) {
    const RosterEntry* e = &roster->entries[i];
    anyIpx |= e->report.transport == kReportTransportIpx;
    uint8_t bytes[kReportSize];
    BuildReport(&e->report, bytes);
    RollCallSender from = SenderOfEntry(e);
    double heardAt = kJudgedAt - (double)(uint32_t)(nowMs - e->heardMs) / 1000.0;
    NoteReportDatagram(call, heardAt, &at, &from, bytes, kReportSize);
  }
  // This PC is the master: over UDP it is heard now, at its own address, so that a client
  // that follows another master is named so. Its IPX node is not known here: with a client on
  // IPX the clients are judged against the master most of them follow, as the monitor does
  // where it hears no master.
  if (ownCount > 0 && !anyIpx) {
    RollCallSender self;
    memset(&self, 0, sizeof self);
    self.transport = kRollCallUdp;
    memcpy(self.address, &own[0].address, 4);
    NotePositionHeard(call, kJudgedAt, &self);
  }
}

// Module-wide: one dialog's line is formed at a time, on the simulator's thread. This PC's cards
// are taken at the start, before the worker exists: the platform's interface table is the
// worker's while it runs.
static RosterCopy gRosterCopy;
static RollCall gRollCall;
static LocalSubnet gOwnCards[kRollCallOwnCapacity];
static int gOwnCardCount;

void TakeOwnCardsForRollCall(void) {
  gOwnCardCount = 0;
  // Only UDP has an address of this PC to know itself by.
  if (!Endpoint.useUdp) return;
  gPlatform.PrepareLocalSubnets();
  int n = gPlatform.ListLocalSubnets(gOwnCards, kRollCallOwnCapacity);
  // A list that cannot be taken leaves the clients judged against the master most follow.
  gOwnCardCount = n > 0 ? n : 0;
}

void FormServerRollCallLine(char* out, int size) {
  if (size < 1) return;
  if (RunState == 0.0) {
    snprintf(out, (size_t)size, "%s", kRollCallOffLine);
    return;
  }
  ReadRoster(&gRosterCopy);
  FillRollCallFromRoster(&gRollCall, &gRosterCopy, gPlatform.GetTickCount(),
                         ModuleSettings.SocketID, gOwnCards, gOwnCardCount);
  FormRollCallLine(&gRollCall, kJudgedAt, out, size);
}

MODULE_END

// The line of the clients' roll call in the server's Parameters dialog: the roster's copy,
// judged by the roll call the monitor prints from.
#pragma once

#include "host/module.h"
#include "link/roll_call.h"
#include "server/client_roster.h"

MODULE_BEGIN

// The line while the server is switched off: the roster is heard only while it runs.
static const char kRollCallOffLine[] = "no roll call while switched off";

// The roster's copy, `nowMs` the clock now, into a roll call: each PC's last Report with the age
// it has; this PC's interfaces (`own`, `ownCount`) make its own address the master the clients
// are judged against while all report over UDP (with one on IPX, the one most of them follow).
void FillRollCallFromRoster(RollCall* call, const RosterCopy* roster, uint32_t nowMs,
                            uint16_t socketId, const LocalSubnet* own, int ownCount);
// At the start, on the simulator's thread before the worker exists: this PC's cards, the
// addresses it is known by as the master.
void TakeOwnCardsForRollCall(void);
// For the dialog, on the simulator's thread: the roster read now, judged, in one line.
void FormServerRollCallLine(char* out, int size);

MODULE_END

// The monitor's roll call: the Reports of every client PC, the master this PC hears, and the
// plain-words state of each client drawn from them. It reads no clock: the monitor hands it the
// time of each datagram, in seconds of its run, and this PC's local time for the words.
#pragma once

// The roll call reads Reports with the client's own code: only a client source includes it.
#include <stdint.h>
#include <stdio.h>

#include "link/report.h"
#include "link/roll_call.h"
#include "platform/platform.h"

// The record and the judgement are the link's, compiled into the server module as well, so that
// its dialog judges as the monitor does; the monitor takes the client module's copy.
using client_module::ChooseReferenceMaster;
using client_module::CountStraysHeard;
using client_module::EscapeReportName;
using client_module::FindHeardMaster;
using client_module::FindReportFault;
using client_module::FormRollCallLine;
using client_module::IsStrayHeard;
using client_module::JudgeRollCall;
using client_module::JudgeRollCallAt;
using client_module::JudgeRollCallPc;
using client_module::kPcBeyondReason;
using client_module::kPcClockRefused;
using client_module::kPcFollows;
using client_module::kPcHearsNothing;
using client_module::kPcOtherMaster;
using client_module::kPcRefusesAll;
using client_module::kPcSilent;
using client_module::kPcStateCount;
using client_module::kPcStopped;
using client_module::kRollCallClockRefused;
using client_module::kRollCallIpx;
using client_module::kRollCallNoReports;
using client_module::kRollCallNotFollowing;
using client_module::kRollCallOtherSocketId;
using client_module::kRollCallUdp;
using client_module::NoteOwnAddresses;
using client_module::NotePositionHeard;
using client_module::NoteReportDatagram;
using client_module::ProblemOfPcState;
using client_module::RollCall;
using client_module::RollCallMaster;
using client_module::RollCallPc;
using client_module::RollCallSender;
using client_module::RollCallStray;
using client_module::StartRollCall;
using client_module::TakeMasterOfPc;

void FormatRollCallState(const RollCall* call, const RollCallPc* pc, double now, char* out,
                         int size);
// The problem names for the verdict line, "; " between them; empty when none.
void JoinRollCallProblems(unsigned problems, char* out, int size);

// The roll call as a table: a title line, then one line per PC.
void PrintRollCall(FILE* out, RollCall* call, double now, int dataPort);
// The lines after a verdict: the roll call, then one line per PC that does not follow with its
// cause and fix, or "no client reports" with the likely causes. With `clientsAsked` the verdict
// is the cockpit's and each such line a "PROBLEM:"; without, the verdict is this PC's link and
// the other PCs' lines are information beneath it ("other PC:").
void PrintRollCallVerdict(FILE* out, RollCall* call, double now, int dataPort, int clientsAsked);
// "10.79.0.2" for UDP, "00000000:02:00:00:00:00:05" for IPX (network, node).
void FormatRollCallSender(const RollCallSender* s, char* out, int size);

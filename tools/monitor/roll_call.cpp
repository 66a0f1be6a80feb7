// The roll call: each client PC's last Report, the master this PC hears, and the plain words of
// each PC's state, with the cause and the fix of each that does not follow.
#include "tools/monitor/roll_call.h"

#include <string.h>

#include "link/endpoint.h"
#include "tools/monitor/receive_buffer.h"

using client_module::ReportFields;
using client_module::ReportWireNumber;

// Each row is one bit of the problem mask; the order here is the order of the names in the joined
// text.
static const struct {
  unsigned problem;
  const char* name;
} kRollCallProblemNames[] = {
    {kRollCallNoReports, "no client reports"},
    {kRollCallNotFollowing, "a client PC does not follow"},
    {kRollCallClockRefused, "a client PC cannot set its clock"},
    {kRollCallOtherSocketId, "a client PC uses another SocketID"},
};

// What to do about a refused clock. Only the missing privilege is mended by running the
// simulator as an administrator; for any other error that advice would send the user the
// wrong way, so the error itself is shown: its number, and the system's name of it where the
// platform's list has one.
static void FormatClockAdvice(uint32_t error, char* out, int size) {
  // The texts begin with ": " because WordsClockRefused sets them straight behind "its clock
  // cannot be set".
  if (error == kErrorPrivilegeNotHeld) {
    snprintf(out, (size_t)size, ": run its simulator as an administrator");
    return;
  }
  // Without an error number the advice is empty, so the words end after "cannot be set" with no
  // loose colon.
  if (error == 0) {
    out[0] = 0;
    return;
  }
  const char* name = PlatformErrorName(error);
  if (name)
    snprintf(out, (size_t)size, ": error %u (%s)", (unsigned)error, name);
  else
    snprintf(out, (size_t)size, ": error %u", (unsigned)error);
}

// An IPX sender is written as network and node: network 1 with node 00 11 22 33 44 55 becomes
// "00000001:001122334455". These 21 characters overrun the address column's 15, which pushes that
// row's later cells to the right.
void FormatRollCallSender(const RollCallSender* s, char* out, int size) {
  const uint8_t* a = s->address;
  uint32_t address;
  // The copy keeps the four bytes in network order and needs no alignment of the address bytes;
  // only the UDP branch uses it.
  memcpy(&address, a, 4);
  if (s->transport == kRollCallUdp)
    client_module::FormatDottedAddress(address, -1, out, (size_t)size);
  else
    snprintf(out, (size_t)size, "%08X:%02X%02X%02X%02X%02X%02X", (unsigned)s->network, a[0], a[1],
             a[2], a[3], a[4], a[5]);
}

// A master as a Report names it: an IPv4 address, or an IPX node.
static void FormatMaster(const RollCallSender* m, char* out, int size) {
  const uint8_t* a = m->address;
  uint32_t address;
  memcpy(&address, a, 4);
  // Unlike FormatRollCallSender this leaves the network number out. The IPX form is at most 17
  // characters, which fits the 32 and 40 byte buffers of the callers.
  if (m->transport == kRollCallUdp)
    client_module::FormatDottedAddress(address, -1, out, (size_t)size);
  else
    snprintf(out, (size_t)size, "node %02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
             a[5]);
}

// A Report that does not add up still gets its row in the table, so a transport value that is
// neither of the two must print as something.
static const char* TransportName(int reportTransport) {
  return reportTransport == kReportTransportUdp   ? "UDP"
         : reportTransport == kReportTransportIpx ? "IPX"
                                                  : "?";
}

// What the words and the fixes of a PC are drawn from: the PC, the roll call's judgement, and
// the data port its user is told about.
typedef struct PcView {
  // The view borrows the roll call and the PC, so it may not outlive them; the callers build it on
  // the stack for one PC at a time.
  const RollCall* call;
  const RollCallPc* pc;
  // Seconds on the same clock as the PC's lastHeard, since WordsSilent subtracts one from the
  // other.
  double now;
  // Only a fix prints it, so FormatRollCallState, which needs the words alone, passes 0.
  int dataPort;
  // The reference is the master the PCs are compared with; referenceHeard tells whether this PC
  // hears it itself, which decides how WordsOtherMaster ends.
  int hasReference, referenceHeard;
  RollCallSender reference;
} PcView;

// ---- Each state's words and its cause and fix, one row per state ----

static void WordsStopped(const PcView* v, char* out, int size) {
  // The time shown is when the PC was last heard, not when the line is printed.
  const LocalTimeRecord* at = &v->pc->lastHeardAt;
  snprintf(out, (size_t)size, "stopped at %02u:%02u:%02u", at->hour, at->minute, at->second);
}
static void FixStopped(FILE* out, const PcView*) {
  fprintf(out, "left-click its Tandemix 2004 Client gauge, or set Autostart=1 in its "
               "tandemix.ini\n");
}

static void WordsSilent(const PcView* v, char* out, int size) {
  // The cast cuts the fraction: 12.9 seconds reads "silent for 12 s".
  snprintf(out, (size_t)size, "silent for %d s", (int)(v->now - v->pc->lastHeard));
}
static void FixSilent(FILE* out, const PcView*) {
  fprintf(out, "its simulator or PC ended without a last Report, or its Reports no longer "
               "reach this PC\n");
}

static void WordsBeyondReason(const PcView* v, char* out, int size) {
  char fault[128];
  // FindReportFault gives NULL for a Report that adds up, and NULL must not reach %s, so these
  // words belong only to a PC judged to have a fault.
  snprintf(out, (size_t)size, "its Report does not add up: %s",
           FindReportFault(&v->pc->last, fault, sizeof fault));
}
static void FixBeyondReason(FILE* out, const PcView*) {
  fprintf(out, "something other than a Tandemix client sends on the report port, or a "
               "damaged copy of the client\n");
}

static void WordsOtherMaster(const PcView* v, char* out, int size) {
  RollCallSender mine;
  TakeMasterOfPc(v->pc, &mine);
  char master[40];
  FormatMaster(&mine, master, sizeof master);
  snprintf(out, (size_t)size, "follows %s, not the master %s", master,
           v->referenceHeard ? "this PC hears" : "the others follow");
}
// The reference is named as the server to keep on, so the view must carry the same reference the
// PC was judged against.
static void FixOtherMaster(FILE* out, const PcView* v) {
  char other[40];
  FormatMaster(&v->reference, other, sizeof other);
  fprintf(out,
          "a second master runs; switch every server but %s off (a client keeps to the "
          "master it heard first)\n",
          other);
}

static void WordsRefusesAll(const PcView*, char* out, int size) {
  snprintf(out, (size_t)size, "switched on, refuses all it hears");
}
static void FixRefusesAll(FILE* out, const PcView*) {
  fprintf(out, "what it hears comes from off its subnets or from a second master: give it "
               "and the master addresses in one subnet, and run one master\n");
}

// Tells the state only; the likely causes depend on the transport and the master heard, and
// FixHearsNothing works them out.
static void WordsHearsNothing(const PcView*, char* out, int size) {
  snprintf(out, (size_t)size, "switched on, hears nothing");
}
// Writes one line in two halves: the firewall cause ends in a comma and the transport cause brings
// the newline, so exactly one branch of both choices must run.
static void FixHearsNothing(FILE* out, const PcView* v) {
  const ReportFields* r = &v->pc->last;
  // NULL when no master is heard here; the transports cannot be compared then, and the general
  // advice is given instead.
  const RollCallMaster* m = FindHeardMaster(v->call, v->now);
  // Report transports and roll call transports are separate sets of values, so the Report's is
  // translated before the comparison with the master's. Whatever is not IPX counts as UDP, as in
  // the firewall advice below.
  int pcTransport = r->transport == kReportTransportIpx ? kRollCallIpx : kRollCallUdp;
  if (r->transport == kReportTransportIpx)
    fprintf(out, "its firewall blocks the simulator (let fs9.exe receive on IPX), ");
  else
    fprintf(out, "its firewall blocks the simulator (let fs9.exe receive UDP port %d), ",
            v->dataPort);
  // Without a UdpTransport line every PC meets every other on UDP (a PC with IPX opens both), so
  // two PCs on different transports mean an IPX-alone line (UdpTransport=0) on the one on IPX.
  if (m && m->from.transport != pcTransport)
    fprintf(out,
            "or it is on the other transport: it listens on %s, the master sends on %s: "
            "remove the line UdpTransport=0 (IPX alone) from %s tandemix.ini, or leave the "
            "UdpTransport key out on every PC\n",
            pcTransport == kRollCallIpx ? "IPX" : "UDP",
            m->from.transport == kRollCallIpx ? "IPX" : "UDP",
            pcTransport == kRollCallIpx ? "its" : "the master's");
  else
    fprintf(out, "or it is on the other transport: remove a line UdpTransport=0 (IPX alone) "
                 "from its or the master's tandemix.ini, or leave the UdpTransport key out on "
                 "every PC\n");
}

static void WordsClockRefused(const PcView* v, char* out, int size) {
  // The longest fixed advice has 39 characters; a longer system name of an error is cut at the
  // buffer's end.
  char advice[64];
  FormatClockAdvice(v->pc->last.clockError, advice, sizeof advice);
  snprintf(out, (size_t)size, "its clock cannot be set%s", advice);
}
static void FixClockRefused(FILE* out, const PcView* v) {
  const ReportFields* r = &v->pc->last;
  if (r->clockError == kErrorPrivilegeNotHeld)
    fprintf(out, "SetLocalTime was refused with error 1314 (the privilege to set the clock is "
                 "not held)\n");
  else // any other error is already named in the state's words
    fprintf(out, "SetLocalTime was refused in its last period\n");
}

// Shares its opening with WordsOtherMaster, but names no second master, since nothing has to be
// told apart here.
static void WordsFollows(const PcView* v, char* out, int size) {
  RollCallSender mine;
  TakeMasterOfPc(v->pc, &mine);
  char master[40];
  FormatMaster(&mine, master, sizeof master);
  snprintf(out, (size_t)size, "follows %s", master);
}

// In RollCallState's order; a state without a fix follows (the problem each state makes is the
// judgement's own, ProblemOfPcState).
static const struct PcStateRow {
  // The lookups below index the table by the state's value and do not compare this field, so a row
  // moved out of order would give a PC another state's words and fix.
  int state;
  // Required in every row: FormatRollCallState and CellState call it without a test.
  void (*words)(const PcView* v, char* out, int size);
  // May be NULL, which PrintPcProblem takes as nothing to mend. A fix writes its own newline, as
  // it ends the line begun there.
  void (*fix)(FILE* out, const PcView* v);
} kPcStates[kPcStateCount] = {
    {kPcStopped, WordsStopped, FixStopped},
    {kPcSilent, WordsSilent, FixSilent},
    {kPcBeyondReason, WordsBeyondReason, FixBeyondReason},
    {kPcOtherMaster, WordsOtherMaster, FixOtherMaster},
    {kPcRefusesAll, WordsRefusesAll, FixRefusesAll},
    {kPcHearsNothing, WordsHearsNothing, FixHearsNothing},
    {kPcClockRefused, WordsClockRefused, FixClockRefused},
    {kPcFollows, WordsFollows, NULL},
};

// Takes the reference stored in the roll call, so JudgeRollCallAt must have run for this moment
// first.
static PcView ViewOfPc(const RollCall* call, const RollCallPc* pc, double now, int dataPort) {
  PcView v = {call, pc, now, dataPort, call->hasReference, call->referenceHeard, call->reference};
  return v;
}

void FormatRollCallState(const RollCall* call, const RollCallPc* pc, double now, char* out,
                         int size) {
  PcView v = ViewOfPc(call, pc, now, 0);
  // The roll call is const here and its stored judgement may be of an earlier moment, so the
  // reference is chosen afresh for `now` and replaces the one ViewOfPc copied.
  v.hasReference = ChooseReferenceMaster(call, now, &v.reference, &v.referenceHeard);
  // The state is judged afresh too, not read from the PC, so that words and reference belong to
  // the same moment.
  kPcStates[JudgeRollCallPc(call, pc, now)].words(&v, out, size);
}

// Needs room for at least the closing NUL. With the bits for not following and a refused clock
// set, it gives "a client PC does not follow; a client PC cannot set its clock"; with no bit set,
// an empty text.
void JoinRollCallProblems(unsigned problems, char* out, int size) {
  out[0] = 0;
  for (const auto& p : kRollCallProblemNames) {
    if (!(problems & p.problem)) continue;
    // snprintf always closes the text inside the buffer, so the length stays below the size and
    // the room left is at least 1. A length above 0 also means a name is already there and needs
    // the "; ".
    size_t used = strlen(out);
    snprintf(out + used, (size_t)size - used, "%s%s", used ? "; " : "", p.name);
  }
}

// Datagrams a second of a period's count, or "-" when the period cannot say.
static void FormatRate(uint32_t count, const ReportFields* r, int trusted, char* out, int size) {
  // A period of 0 would divide by zero. Otherwise half the period is added to round to the
  // nearest: 93 datagrams in 5000 ms give (93000 + 2500) / 5000 = 19. The 64-bit product keeps
  // counts above 4294967 from overflowing.
  if (!trusted || r->periodMs == 0)
    snprintf(out, (size_t)size, "-");
  else
    snprintf(out, (size_t)size, "%u",
             (unsigned)(((uint64_t)count * 1000u + r->periodMs / 2) / r->periodMs));
}

// ---- The roll call's columns, one row each: heading, width, how to print ----

typedef struct PcLine {
  // Points to the view on PrintRollCall's stack and is good for that one row.
  const PcView* view;
  int trusted; // the Report adds up: its rates are shown
} PcLine;

static void CellName(const PcLine* l, char* out, int size) {
  snprintf(out, (size_t)size, "%s", l->view->pc->name);
}
static void CellAddress(const PcLine* l, char* out, int size) {
  FormatRollCallSender(&l->view->pc->from, out, size);
}
static void CellTransport(const PcLine* l, char* out, int size) {
  snprintf(out, (size_t)size, "%s", TransportName(l->view->pc->last.transport));
}
static void CellMaster(const PcLine* l, char* out, int size) {
  RollCallSender mine;
  TakeMasterOfPc(l->view->pc, &mine);
  // The flag counts only in a Report that adds up; a PC that follows nobody shows "-" too, rather
  // than whatever address the master field holds.
  if (l->trusted && (l->view->pc->last.flags & kReportFlagFollowsMaster))
    FormatMaster(&mine, out, size);
  else
    snprintf(out, (size_t)size, "-");
}
// This and the next two turn a count of the Report's period into a rate, so PCs whose periods
// differ can be compared.
static void CellReceived(const PcLine* l, char* out, int size) {
  FormatRate(l->view->pc->last.received, &l->view->pc->last, l->trusted, out, size);
}
static void CellApplied(const PcLine* l, char* out, int size) {
  FormatRate(l->view->pc->last.applied, &l->view->pc->last, l->trusted, out, size);
}
static void CellRefused(const PcLine* l, char* out, int size) {
  FormatRate(l->view->pc->last.refused, &l->view->pc->last, l->trusted, out, size);
}
static void CellAge(const PcLine* l, char* out, int size) {
  // Shown even when the Report does not add up, unlike the rates.
  uint32_t ms = l->view->pc->last.sincePositionMs;
  // The "no Position" marker has to be tested before the ranges, or it would be printed as an age.
  // Then 9999 reads "9999 ms", 10000 reads "10 s" and 12999 is cut to "12 s".
  if (ms == kReportNoPosition)
    snprintf(out, (size_t)size, "none");
  else if (ms < 10000)
    snprintf(out, (size_t)size, "%u ms", (unsigned)ms);
  else
    snprintf(out, (size_t)size, "%u s", (unsigned)(ms / 1000));
}
static void CellState(const PcLine* l, char* out, int size) {
  // Uses the state stored in the PC, so the roll call must be judged before a table line is
  // printed.
  kPcStates[l->view->pc->state].words(l->view, out, size);
}

// A negative width aligns left; the last column takes the rest of the line.
static const struct RollCallColumn {
  const char* heading;
  // A least width, not a limit: longer cells are printed whole. 0 marks the column that is not
  // padded.
  int width;
  void (*cell)(const PcLine* line, char* out, int size);
} kRollCallColumns[] = {
    {"PC", -15, CellName},        {"address", -15, CellAddress},   {"via", -3, CellTransport},
    {"follows", -15, CellMaster}, {"recv/s", 6, CellReceived},     {"appl/s", 6, CellApplied},
    {"refu/s", 6, CellRefused},   {"last Position", -13, CellAge}, {"state", 0, CellState},
};
static const int kRollCallColumnCount = (int)(sizeof kRollCallColumns / sizeof kRollCallColumns[0]);

// One line of the table: the heading's words (line NULL) or one PC's cells, two spaces apart.
static void PrintTableLine(FILE* out, const PcLine* line) {
  // This blank and the one that opens the first column indent the line by two.
  fprintf(out, " ");
  for (int c = 0; c < kRollCallColumnCount; ++c) {
    const auto& column = kRollCallColumns[c];
    char cell[200];
    // Heading and cells go through the same widths below, which keeps them in line.
    if (line)
      column.cell(line, cell, sizeof cell);
    else
      snprintf(cell, sizeof cell, "%s", column.heading);
    // printf takes a negative * width as left alignment, so -15 prints "PC" and 13 blanks. The
    // blank on either side of a cell makes the two between columns.
    if (column.width)
      fprintf(out, " %*s ", column.width, cell);
    else
      fprintf(out, " %s", cell);
  }
  fprintf(out, "\n");
}

// Writes nothing when there is nothing to tell, so callers need no test of their own.
static void PrintUnreadable(FILE* out, const RollCall* call, double now) {
  char from[40];
  // The count covers all reasons together while the words come from the last one alone: two of a
  // wrong length and then one of a wrong type read as 3 datagrams "not of a Report's type".
  if (call->unreadable) {
    FormatRollCallSender(&call->lastUnreadableFrom, from, sizeof from);
    char length[32];
    // The reasons are told apart because each has its own detail: a length, which may be "more
    // than 2048 bytes", a wrong type, or a layout version.
    if (call->lastUnreadableWhy == kReportWrongLength)
      fprintf(out,
              "  %ld datagrams on the report port that are no Report, the last from %s: %s, "
              "not 64\n",
              call->unreadable, from,
              FormatReceivedLength(call->lastUnreadableLength, length, sizeof length));
    else if (call->lastUnreadableWhy == kReportWrongType)
      fprintf(out,
              "  %ld datagrams on the report port that are no Report, the last from %s: not "
              "of a Report's type 0x71\n",
              call->unreadable, from);
    else
      fprintf(out,
              "  %ld Reports this monitor cannot read, the last from %s: layout version %d "
              "(a newer release: use the monitor of that release)\n",
              call->unreadable, from, call->lastUnreadableVersion);
  }
  for (int i = 0; i < call->strayCount; ++i) {
    const RollCallStray* s = &call->strays[i];
    // A PC once seen with another SocketID keeps its entry, but is passed over when IsStrayHeard
    // no longer counts it as heard at `now`.
    if (!IsStrayHeard(s, now)) continue;
    FormatRollCallSender(&s->from, from, sizeof from);
    fprintf(out, "  %s (%s, %s) reports SocketID %u, this cockpit uses %u\n", s->name, from,
            TransportName(s->transport), (unsigned)s->socketId, (unsigned)call->socketId);
  }
  // This counts Reports, not PCs: one PC beyond the list raises it with each Report that finds no
  // place.
  if (call->unlistedStrays)
    fprintf(out,
            "  %ld Reports of further PCs of another SocketID, beyond the %d the roll call "
            "names\n",
            call->unlistedStrays, kRollCallStrayCapacity);
  if (call->unlisted)
    fprintf(out, "  %ld Reports of further PCs, beyond the %d the roll call keeps\n",
            call->unlisted, kRollCallCapacity);
}

void PrintRollCall(FILE* out, RollCall* call, double now, int dataPort) {
  // Comes first because the rows read the stored states and the views copy the stored reference;
  // it is also why the roll call is not const here.
  JudgeRollCallAt(call, now);
  // NULL leaves the text at "no master".
  const RollCallMaster* m = FindHeardMaster(call, now);
  char master[64] = "no master";
  if (m) {
    char text[32];
    FormatMaster(&m->from, text, sizeof text);
    snprintf(master, sizeof master, "the master %s over %s", text,
             m->from.transport == kRollCallUdp ? "UDP" : "IPX");
  }
  int strays = CountStraysHeard(call, now);
  char others[64] = "";
  if (strays) snprintf(others, sizeof others, " (and %d of another SocketID)", strays);
  // Noun and verb change together: "1 client PC reports", but "0 client PCs report" and "2 client
  // PCs report".
  fprintf(out, "roll call at %d s: %d client PC%s report%s%s on UDP port %u; this PC hears %s\n",
          (int)(now - call->begin), call->pcCount, call->pcCount == 1 ? "" : "s",
          call->pcCount == 1 ? "s" : "", others, (unsigned)ReportWireNumber((uint16_t)dataPort),
          master);
  // The headings are left out when no row would follow them.
  if (call->pcCount) PrintTableLine(out, NULL);
  for (int i = 0; i < call->pcCount; ++i) {
    char fault[128];
    PcView v = ViewOfPc(call, &call->pcs[i], now, dataPort);
    // No fault found means the Report is trusted; the fault's text is not used here, as the
    // state's words fetch it again.
    PcLine line = {&v, FindReportFault(&call->pcs[i].last, fault, sizeof fault) == NULL};
    PrintTableLine(out, &line);
  }
  PrintUnreadable(out, call, now);
}

static void PrintNoReports(FILE* out, const RollCall* call, double now, int dataPort,
                           int clientsAsked) {
  unsigned reportPort = ReportWireNumber((uint16_t)dataPort);
  // When the clients were not asked about, a missing Report is no problem of this check, so one
  // hint replaces the list of causes.
  if (!clientsAsked) {
    fprintf(out,
            "  no client reports on UDP port %u (the roll call of the clients: "
            "tandemix-monitor --clients)\n",
            reportPort);
    PrintUnreadable(out, call, now);
    return;
  }
  fprintf(out,
          "  no client reports on UDP port %u%s in %.1f s; the likely causes, the likeliest "
          "first:\n",
          reportPort, call->ipxListening ? " or on IPX" : "", now - call->begin);
  // Counted as the lines are printed, because the IPX cause is left out when this PC listens on
  // IPX: the causes then run from 1 to 5, otherwise from 1 to 6, with no gap.
  int n = 1;
  fprintf(out,
          "  %d. no client runs: left-click the Tandemix 2004 Client gauge on each client "
          "(or set Autostart=1), and check that its panel has the gauge line\n",
          n++);
  fprintf(out,
          "  %d. a firewall on this PC keeps UDP port %u out: let it in (see the install "
          "guide)\n",
          n++, reportPort);
  if (!call->ipxListening)
    fprintf(out,
            "  %d. the clients are on IPX alone, which this PC does not have: remove the line "
            "UdpTransport=0 from their tandemix.ini, or leave the UdpTransport key out on "
            "every PC\n",
            n++);
  fprintf(out,
          "  %d. the clients' tandemix.ini turns their Reports off (Report=0, no, off or "
          "false): remove that line\n",
          n++);
  fprintf(out,
          "  %d. the clients use another SocketID: the same number on every PC "
          "(tandemix.ini, [Settings])\n",
          n++);
  fprintf(out,
          "  %d. the clients' Reports leave by another network card: remove "
          "BroadcastAddress from their tandemix.ini (every card) or set it to this LAN's "
          "broadcast address\n",
          n++);
  // Datagrams that were no readable Report can themselves explain why no client shows, so they
  // follow the causes.
  PrintUnreadable(out, call, now);
}

// The cause and the fix of one PC that does not follow, after `lead` ("PROBLEM:" or
// "other PC:").
static void PrintPcProblem(FILE* out, const PcView* v, const char* lead) {
  // Reads the stored state, so it must run after the judgement.
  const auto& row = kPcStates[v->pc->state];
  // A PC that follows has no fix and gets no line.
  if (!row.fix) return;
  char address[40], text[160];
  FormatRollCallSender(&v->pc->from, address, sizeof address);
  // The words go through a buffer because they stand in the middle of the line; the fix then
  // writes the rest straight to the output.
  row.words(v, text, sizeof text);
  fprintf(out, "  %s %s (%s, %s) %s: ", lead, v->pc->name, address,
          v->pc->last.transport == kReportTransportIpx ? "IPX" : "UDP", text);
  row.fix(out, v);
}

static void PrintStrayProblems(FILE* out, const RollCall* call, double now, const char* lead) {
  for (int i = 0; i < call->strayCount; ++i) {
    const RollCallStray* s = &call->strays[i];
    // The same test as in PrintUnreadable and, by its name, the count, so the PCs named here are
    // the ones the table's notes name.
    if (!IsStrayHeard(s, now)) continue;
    char from[40];
    FormatRollCallSender(&s->from, from, sizeof from);
    // The advice works both ways, as either side may hold the wrong number: with 8001 reported and
    // 8000 here, it offers one number for all PCs or this monitor run with --socket-id 8001.
    fprintf(out,
            "  %s %s (%s, %s) reports SocketID %u, this cockpit uses %u: the same number on "
            "every PC (its tandemix.ini, [Settings]; or, if %u is the cockpit's, this monitor "
            "with --socket-id %u)\n",
            lead, s->name, from, TransportName(s->transport), (unsigned)s->socketId,
            (unsigned)call->socketId, (unsigned)s->socketId, (unsigned)s->socketId);
  }
}

void PrintRollCallVerdict(FILE* out, RollCall* call, double now, int dataPort, int clientsAsked) {
  // The same findings are a failure when the clients were asked about and only information when
  // they were not.
  const char* lead = clientsAsked ? "PROBLEM:" : "other PC:";
  // PCs of another SocketID are not in pcCount but do prove that Reports arrive, so one heard
  // leads past the list of causes to the roll call and its own advice.
  if (call->pcCount == 0 && !CountStraysHeard(call, now)) {
    PrintNoReports(out, call, now, dataPort, clientsAsked);
    return;
  }
  JudgeRollCallAt(call, now);
  if (!clientsAsked)
    fprintf(out, "  the other PCs, for information (this check judges this PC's link; "
                 "tandemix-monitor --clients --check judges the cockpit):\n");
  // Indents the "roll call at" line, which PrintRollCall starts without blanks.
  fprintf(out, "  ");
  PrintRollCall(out, call, now, dataPort);
  // Runs after the table, so the problems come in the order of its rows and the whole cockpit is
  // seen first.
  for (int i = 0; i < call->pcCount; ++i) {
    PcView v = ViewOfPc(call, &call->pcs[i], now, dataPort);
    PrintPcProblem(out, &v, lead);
  }
  PrintStrayProblems(out, call, now, lead);
}

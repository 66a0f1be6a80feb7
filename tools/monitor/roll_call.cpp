// The roll call: each client PC's last Report, the master this PC hears, and the plain words of
// each PC's state, with the cause and the fix of each that does not follow.
#include "tools/monitor/roll_call.h"

#include <string.h>

using client_module::ReadReport;
using client_module::ReportFields;
using client_module::ReportWireNumber;

static const struct {
  unsigned problem;
  const char* name;
} kRollCallProblemNames[] = {
    {kRollCallNoReports, "no client reports"},
    {kRollCallNotFollowing, "a client PC does not follow"},
    {kRollCallClockRefused, "a client PC cannot set its clock"},
};

// The errors SetLocalTime is likely to give, by name; any other is shown by its number alone.
static const struct {
  uint32_t error;
  const char* name;
} kClockErrorNames[] = {
    {kErrorAccessDenied, "ERROR_ACCESS_DENIED"},
    {kErrorInvalidParameter, "ERROR_INVALID_PARAMETER"}, // a date or time Windows does not take
    {kErrorPrivilegeNotHeld, "ERROR_PRIVILEGE_NOT_HELD"},
};

// What to do about a refused clock. Only the missing privilege is mended by running the
// simulator as an administrator; for any other error that advice would send the user the
// wrong way, so the error itself is named.
static void FormatClockAdvice(uint32_t error, char* out, int size) {
  if (error == kErrorPrivilegeNotHeld) {
    snprintf(out, (size_t)size, ": run its simulator as an administrator");
    return;
  }
  if (error == 0) {
    out[0] = 0;
    return;
  }
  for (const auto& e : kClockErrorNames)
    if (e.error == error) {
      snprintf(out, (size_t)size, ": error %u (%s)", (unsigned)error, e.name);
      return;
    }
  snprintf(out, (size_t)size, ": error %u", (unsigned)error);
}

static int SameSender(const RollCallSender* a, const RollCallSender* b) {
  return a->transport == b->transport && a->network == b->network && a->port == b->port &&
         memcmp(a->address, b->address, sizeof a->address) == 0;
}

// A master is a PC: its transport and its address (an IPX Report names the node alone).
static int SameMaster(const RollCallSender* a, const RollCallSender* b) {
  return a->transport == b->transport && memcmp(a->address, b->address, sizeof a->address) == 0;
}

static void TakeMasterOfPc(const RollCallPc* pc, RollCallSender* master) {
  memset(master, 0, sizeof *master);
  master->transport = pc->last.transport == kReportTransportIpx ? kRollCallIpx : kRollCallUdp;
  memcpy(master->address, pc->last.master, sizeof master->address);
}

void StartRollCall(RollCall* call, double now, uint16_t socketId, int ipxListening) {
  memset(call, 0, sizeof *call);
  call->begin = now;
  call->socketId = socketId;
  call->ipxListening = ipxListening;
}

int EscapeReportName(const uint8_t* name, int length, char* out, int size) {
  if (size < 1) return 0;
  out[0] = 0;
  if (length <= 0) {
    snprintf(out, (size_t)size, "(no name)");
    return (int)strlen(out);
  }
  int used = 0;
  for (int i = 0; i < length; ++i) {
    char piece[5];
    uint8_t c = name[i];
    if (c == '\\')
      snprintf(piece, sizeof piece, "\\\\");
    else if (c >= 0x20 && c < 0x7F)
      snprintf(piece, sizeof piece, "%c", (char)c);
    else
      snprintf(piece, sizeof piece, "\\x%02X", c);
    int n = (int)strlen(piece);
    if (used + n >= size) break;
    memcpy(out + used, piece, (size_t)n + 1);
    used += n;
  }
  return used;
}

static int NamesNoMaster(const ReportFields* r) {
  for (int i = 0; i < kReportMasterSize; ++i)
    if (r->master[i]) return 0;
  return 1;
}

const char* FindReportFault(const ReportFields* r, char* out, int size) {
  uint64_t taken = (uint64_t)r->applied + r->refused;
  uint64_t most = (uint64_t)r->periodMs * kRollCallMostDatagramsPerMs;
  if (r->state > kReportRunning)
    snprintf(out, (size_t)size, "state %u is neither running nor stopped", r->state);
  else if (r->transport > kReportTransportUdp)
    snprintf(out, (size_t)size, "transport %u is neither IPX nor UDP", r->transport);
  else if (r->periodMs > kRollCallLongestPeriodMs)
    snprintf(out, (size_t)size, "a period of %u ms, where a Report is due every second",
             (unsigned)r->periodMs);
  else if (taken > r->received)
    snprintf(out, (size_t)size, "%u applied and %u refused of %u received", (unsigned)r->applied,
             (unsigned)r->refused, (unsigned)r->received);
  else if ((uint64_t)r->received > most)
    snprintf(out, (size_t)size, "%u datagrams in %u ms, more than a LAN carries",
             (unsigned)r->received, (unsigned)r->periodMs);
  else if ((r->flags & kReportFlagFollowsMaster) && NamesNoMaster(r))
    snprintf(out, (size_t)size, "it follows a master it does not name");
  else if (r->sincePositionMs != kReportNoPosition &&
           r->sincePositionMs / 1000u > (uint64_t)r->uptimeSeconds + 1)
    snprintf(out, (size_t)size, "its last Position is %u s old, its start %u s",
             (unsigned)(r->sincePositionMs / 1000u), (unsigned)r->uptimeSeconds);
  else
    return NULL;
  return out;
}

int NoteReportDatagram(RollCall* call, double now, const LocalTimeRecord* at,
                       const RollCallSender* from, const uint8_t* bytes, int length) {
  ReportFields r;
  int why = ReadReport(bytes, length, &r);
  if (why != kReportTaken) {
    call->unreadable++;
    call->lastUnreadableWhy = why;
    call->lastUnreadableLength = length;
    call->lastUnreadableVersion = why == kReportWrongVersion ? bytes[kReportVersionByte] : 0;
    call->lastUnreadableFrom = *from;
    return why;
  }
  if (r.socketId != call->socketId) {
    call->otherLink++;
    call->lastOtherSocketId = r.socketId;
    return why;
  }
  char name[kRollCallNameSize];
  EscapeReportName(r.name, r.nameLength, name, sizeof name);
  // One PC is one sender and one name: two clients on one PC share the address and the port.
  RollCallPc* pc = NULL;
  for (int i = 0; i < call->pcCount && !pc; ++i)
    if (SameSender(&call->pcs[i].from, from) && strcmp(call->pcs[i].name, name) == 0)
      pc = &call->pcs[i];
  if (!pc) {
    if (call->pcCount == kRollCallCapacity) {
      call->unlisted++;
      return why;
    }
    pc = &call->pcs[call->pcCount++];
    memset(pc, 0, sizeof *pc);
    pc->from = *from;
    memcpy(pc->name, name, sizeof name);
    pc->firstHeard = now;
  }
  pc->last = r;
  pc->lastHeard = now;
  pc->lastHeardAt = *at;
  pc->reports++;
  return why;
}

void NotePositionHeard(RollCall* call, double now, const RollCallSender* from) {
  RollCallMaster* m = &call->heard[from->transport == kRollCallIpx ? kRollCallIpx : kRollCallUdp];
  if (m->heard && !SameMaster(&m->from, from) &&
      now - m->lastPosition < kRollCallMasterSilenceSeconds)
    return; // another master while the first still sends: a client keeps to the first
  m->heard = 1;
  m->from = *from;
  m->from.port = 0;
  m->lastPosition = now;
}

const RollCallMaster* FindHeardMaster(const RollCall* call, double now) {
  const int order[2] = {kRollCallUdp, kRollCallIpx};
  for (int t : order) {
    const RollCallMaster* m = &call->heard[t];
    if (m->heard && now - m->lastPosition < kRollCallMasterSilenceSeconds) return m;
  }
  return NULL;
}

// The state before any master is compared: kPcFollows for a PC that follows some master.
static int JudgeOwnState(const RollCallPc* pc, double now) {
  const ReportFields* r = &pc->last;
  char fault[128];
  if (r->state == kReportStopped) return kPcStopped;
  if (now - pc->lastHeard >= kRollCallSilentSeconds) return kPcSilent;
  if (FindReportFault(r, fault, sizeof fault)) return kPcBeyondReason;
  if (r->flags & kReportFlagFollowsMaster) return kPcFollows;
  return r->refused > 0 ? kPcRefusesAll : kPcHearsNothing;
}

int ChooseReferenceMaster(const RollCall* call, double now, RollCallSender* master, int* heard) {
  const RollCallMaster* h = FindHeardMaster(call, now);
  *heard = h != NULL;
  if (h) {
    *master = h->from;
    return 1;
  }
  int best = 0;
  for (int i = 0; i < call->pcCount; ++i) {
    if (JudgeOwnState(&call->pcs[i], now) != kPcFollows) continue;
    RollCallSender mine;
    TakeMasterOfPc(&call->pcs[i], &mine);
    int alike = 0;
    for (int j = 0; j < call->pcCount; ++j) {
      RollCallSender other;
      TakeMasterOfPc(&call->pcs[j], &other);
      if (JudgeOwnState(&call->pcs[j], now) == kPcFollows && SameMaster(&mine, &other)) alike++;
    }
    if (alike > best) {
      best = alike;
      *master = mine;
    }
  }
  return best > 0;
}

int JudgeRollCallPc(const RollCall* call, const RollCallPc* pc, double now) {
  int own = JudgeOwnState(pc, now);
  if (own != kPcFollows) return own;
  RollCallSender reference, mine;
  int heard = 0;
  TakeMasterOfPc(pc, &mine);
  if (ChooseReferenceMaster(call, now, &reference, &heard) && !SameMaster(&reference, &mine))
    return kPcOtherMaster;
  if (pc->last.clockError || (pc->last.flags & kReportFlagClockRefused)) return kPcClockRefused;
  return kPcFollows;
}

void FormatRollCallSender(const RollCallSender* s, char* out, int size) {
  const uint8_t* a = s->address;
  if (s->transport == kRollCallUdp)
    snprintf(out, (size_t)size, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  else
    snprintf(out, (size_t)size, "%08X:%02X%02X%02X%02X%02X%02X", (unsigned)s->network, a[0], a[1],
             a[2], a[3], a[4], a[5]);
}

// A master as a Report names it: an IPv4 address, or an IPX node.
static void FormatMaster(const RollCallSender* m, char* out, int size) {
  const uint8_t* a = m->address;
  if (m->transport == kRollCallUdp)
    snprintf(out, (size_t)size, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  else
    snprintf(out, (size_t)size, "node %02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
             a[5]);
}

void FormatRollCallState(const RollCall* call, const RollCallPc* pc, double now, char* out,
                         int size) {
  RollCallSender mine;
  TakeMasterOfPc(pc, &mine);
  char master[40], fault[128];
  FormatMaster(&mine, master, sizeof master);
  int heard = 0;
  switch (JudgeRollCallPc(call, pc, now)) {
  case kPcStopped:
    snprintf(out, (size_t)size, "stopped at %02u:%02u:%02u", pc->lastHeardAt.hour,
             pc->lastHeardAt.minute, pc->lastHeardAt.second);
    break;
  case kPcSilent: snprintf(out, (size_t)size, "silent for %d s", (int)(now - pc->lastHeard)); break;
  case kPcBeyondReason:
    snprintf(out, (size_t)size, "its Report does not add up: %s",
             FindReportFault(&pc->last, fault, sizeof fault));
    break;
  case kPcOtherMaster: {
    RollCallSender reference;
    ChooseReferenceMaster(call, now, &reference, &heard);
    snprintf(out, (size_t)size, "follows %s, not the master %s", master,
             heard ? "this PC hears" : "the others follow");
    break;
  }
  case kPcRefusesAll: snprintf(out, (size_t)size, "switched on, refuses all it hears"); break;
  case kPcHearsNothing: snprintf(out, (size_t)size, "switched on, hears nothing"); break;
  case kPcClockRefused: {
    char advice[64];
    FormatClockAdvice(pc->last.clockError, advice, sizeof advice);
    snprintf(out, (size_t)size, "its clock cannot be set%s", advice);
    break;
  }
  default: snprintf(out, (size_t)size, "follows %s", master); break;
  }
}

unsigned JudgeRollCall(const RollCall* call, double now, int clientsAsked) {
  if (call->pcCount == 0) return clientsAsked ? kRollCallNoReports : 0;
  unsigned problems = 0;
  for (int i = 0; i < call->pcCount; ++i) {
    int state = JudgeRollCallPc(call, &call->pcs[i], now);
    if (state == kPcClockRefused)
      problems |= kRollCallClockRefused;
    else if (state != kPcFollows)
      problems |= kRollCallNotFollowing;
  }
  return problems;
}

void JoinRollCallProblems(unsigned problems, char* out, int size) {
  out[0] = 0;
  for (const auto& p : kRollCallProblemNames) {
    if (!(problems & p.problem)) continue;
    size_t used = strlen(out);
    snprintf(out + used, (size_t)size - used, "%s%s", used ? "; " : "", p.name);
  }
}

// Datagrams a second of a period's count, or "-" when the period cannot say.
static void FormatRate(uint32_t count, const ReportFields* r, int trusted, char* out, int size) {
  if (!trusted || r->periodMs == 0)
    snprintf(out, (size_t)size, "-");
  else
    snprintf(out, (size_t)size, "%u",
             (unsigned)(((uint64_t)count * 1000u + r->periodMs / 2) / r->periodMs));
}

static void FormatAge(uint32_t ms, char* out, int size) {
  if (ms == kReportNoPosition)
    snprintf(out, (size_t)size, "none");
  else if (ms < 10000)
    snprintf(out, (size_t)size, "%u ms", (unsigned)ms);
  else
    snprintf(out, (size_t)size, "%u s", (unsigned)(ms / 1000));
}

static void PrintPcLine(FILE* out, const RollCall* call, const RollCallPc* pc, double now) {
  const ReportFields* r = &pc->last;
  char address[40], master[40], state[160], fault[128], received[16], applied[16], refused[16],
      age[16];
  FormatRollCallSender(&pc->from, address, sizeof address);
  int trusted = FindReportFault(r, fault, sizeof fault) == NULL;
  const char* transport = r->transport == kReportTransportUdp   ? "UDP"
                          : r->transport == kReportTransportIpx ? "IPX"
                                                                : "?";
  RollCallSender mine;
  TakeMasterOfPc(pc, &mine);
  if (trusted && (r->flags & kReportFlagFollowsMaster))
    FormatMaster(&mine, master, sizeof master);
  else
    snprintf(master, sizeof master, "-");
  FormatRate(r->received, r, trusted, received, sizeof received);
  FormatRate(r->applied, r, trusted, applied, sizeof applied);
  FormatRate(r->refused, r, trusted, refused, sizeof refused);
  FormatAge(r->sincePositionMs, age, sizeof age);
  FormatRollCallState(call, pc, now, state, sizeof state);
  fprintf(out, "  %-15s  %-15s  %-3s  %-15s  %6s  %6s  %6s  %-13s  %s\n", pc->name, address,
          transport, master, received, applied, refused, age, state);
}

static void PrintUnreadable(FILE* out, const RollCall* call) {
  char from[40];
  if (call->unreadable) {
    FormatRollCallSender(&call->lastUnreadableFrom, from, sizeof from);
    if (call->lastUnreadableWhy == kReportWrongLength)
      fprintf(out,
              "  %ld datagrams on the report port that are no Report, the last from %s: %d "
              "bytes, not 64\n",
              call->unreadable, from, call->lastUnreadableLength);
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
  if (call->otherLink)
    fprintf(out, "  %ld Reports of another link (SocketID %u), not counted\n", call->otherLink,
            (unsigned)call->lastOtherSocketId);
  if (call->unlisted)
    fprintf(out, "  %ld Reports of further PCs, beyond the %d the roll call keeps\n",
            call->unlisted, kRollCallCapacity);
}

void PrintRollCall(FILE* out, const RollCall* call, double now, int dataPort) {
  const RollCallMaster* m = FindHeardMaster(call, now);
  char master[64] = "no master";
  if (m) {
    char text[32];
    FormatMaster(&m->from, text, sizeof text);
    snprintf(master, sizeof master, "the master %s over %s", text,
             m->from.transport == kRollCallUdp ? "UDP" : "IPX");
  }
  fprintf(out, "roll call at %d s: %d client PC%s report%s on UDP port %u; this PC hears %s\n",
          (int)(now - call->begin), call->pcCount, call->pcCount == 1 ? "" : "s",
          call->pcCount == 1 ? "s" : "", (unsigned)ReportWireNumber((uint16_t)dataPort), master);
  if (call->pcCount)
    fprintf(out, "  %-15s  %-15s  %-3s  %-15s  %6s  %6s  %6s  %-13s  %s\n", "PC", "address", "via",
            "follows", "recv/s", "appl/s", "refu/s", "last Position", "state");
  for (int i = 0; i < call->pcCount; ++i)
    PrintPcLine(out, call, &call->pcs[i], now);
  PrintUnreadable(out, call);
}

static void PrintNoReports(FILE* out, const RollCall* call, double now, int dataPort,
                           int clientsAsked) {
  unsigned reportPort = ReportWireNumber((uint16_t)dataPort);
  if (!clientsAsked) {
    fprintf(out,
            "  no client reports on UDP port %u (the roll call of the clients: "
            "tandemix-monitor --clients)\n",
            reportPort);
    PrintUnreadable(out, call);
    return;
  }
  fprintf(out,
          "  no client reports on UDP port %u%s in %.1f s; the likely causes, the likeliest "
          "first:\n",
          reportPort, call->ipxListening ? " or on IPX" : "", now - call->begin);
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
            "  %d. the clients are on IPX, which this PC does not have: set UdpTransport=1 "
            "in tandemix.ini on every PC\n",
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
  PrintUnreadable(out, call);
}

// The cause and the fix of one PC that does not follow.
static void PrintPcProblem(FILE* out, const RollCall* call, const RollCallPc* pc, double now,
                           int dataPort) {
  int state = JudgeRollCallPc(call, pc, now);
  if (state == kPcFollows) return;
  const ReportFields* r = &pc->last;
  char who[128], address[40], text[160];
  FormatRollCallSender(&pc->from, address, sizeof address);
  snprintf(who, sizeof who, "%s (%s, %s)", pc->name, address,
           r->transport == kReportTransportIpx ? "IPX" : "UDP");
  FormatRollCallState(call, pc, now, text, sizeof text);
  fprintf(out, "  PROBLEM: %s %s: ", who, text);
  switch (state) {
  case kPcStopped:
    fprintf(out, "left-click its Tandemix 2004 Client gauge, or set Autostart=1 in its "
                 "tandemix.ini\n");
    break;
  case kPcSilent:
    fprintf(out, "its simulator or PC ended without a last Report, or its Reports no longer "
                 "reach this PC\n");
    break;
  case kPcBeyondReason:
    fprintf(out, "something other than a Tandemix client sends on the report port, or a "
                 "damaged copy of the client\n");
    break;
  case kPcOtherMaster: {
    RollCallSender reference;
    int heard = 0;
    ChooseReferenceMaster(call, now, &reference, &heard);
    char other[40];
    FormatMaster(&reference, other, sizeof other);
    fprintf(out,
            "a second master runs; switch every server but %s off (a client keeps to the "
            "master it heard first)\n",
            other);
    break;
  }
  case kPcRefusesAll:
    fprintf(out, "what it hears comes from off its subnets or from a second master: give it "
                 "and the master addresses in one subnet, and run one master\n");
    break;
  case kPcHearsNothing: {
    const RollCallMaster* m = FindHeardMaster(call, now);
    int pcTransport = r->transport == kReportTransportIpx ? kRollCallIpx : kRollCallUdp;
    if (r->transport == kReportTransportIpx)
      fprintf(out, "its firewall blocks the simulator (let fs9.exe receive on IPX), ");
    else
      fprintf(out, "its firewall blocks the simulator (let fs9.exe receive UDP port %d), ",
              dataPort);
    if (m && m->from.transport != pcTransport)
      fprintf(out,
              "or it is on the other transport: it listens on %s, the master sends on %s: "
              "set UdpTransport=1 in tandemix.ini on every PC\n",
              pcTransport == kRollCallIpx ? "IPX" : "UDP",
              m->from.transport == kRollCallIpx ? "IPX" : "UDP");
    else
      fprintf(out, "or it is on the other transport: set UdpTransport=1 in tandemix.ini on "
                   "every PC\n");
    break;
  }
  case kPcClockRefused:
    // Any other error is already named in the state's words.
    if (r->clockError == kErrorPrivilegeNotHeld)
      fprintf(out, "SetLocalTime was refused with error 1314 (the privilege to set the clock is "
                   "not held)\n");
    else
      fprintf(out, "SetLocalTime was refused in its last period\n");
    break;
  }
}

void PrintRollCallVerdict(FILE* out, const RollCall* call, double now, int dataPort,
                          int clientsAsked) {
  if (call->pcCount == 0) {
    PrintNoReports(out, call, now, dataPort, clientsAsked);
    return;
  }
  fprintf(out, "  ");
  PrintRollCall(out, call, now, dataPort);
  for (int i = 0; i < call->pcCount; ++i)
    PrintPcProblem(out, call, &call->pcs[i], now, dataPort);
}

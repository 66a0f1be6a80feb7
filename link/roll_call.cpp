// The roll call's record and its judgement: the Reports of each client PC, the master this PC
// hears, each PC's state, and the roll call in one line.
#include "link/roll_call.h"

#include <stdio.h>
#include <string.h>

// Keeps the latest Report of each client PC and judges from these records whether the PCs follow
// one and the same master. StartRollCall zeroes the record, so it comes before everything else.
// NoteReportDatagram and NotePositionHeard then feed it, and JudgeRollCallAt turns it into the
// states that JudgeRollCall and FormRollCallLine go by. Those states are kept for one value of
// `now`, so the functions that add data clear `judged`. No clock is read here: the caller passes
// every time in seconds, and all of them must come from the same clock.
MODULE_BEGIN

static int SameSender(const RollCallSender* a, const RollCallSender* b) {
  // The whole address array is compared, so bytes that a shorter address leaves over must be
  // filled alike in both records.
  return a->transport == b->transport && a->network == b->network && a->port == b->port &&
         memcmp(a->address, b->address, sizeof a->address) == 0;
}

// Whether a UDP master's address is one of this PC's: then it is this PC's own master.
static int IsOwnMaster(const RollCall* call, const RollCallSender* m) {
  if (m->transport != kRollCallUdp) return 0;
  uint32_t address;
  memcpy(&address, m->address, 4);
  // The numbers are compared as loaded, without a swap, so ownAddresses must hold the same byte
  // order as the sender's address bytes.
  for (int i = 0; i < call->ownCount; ++i)
    if (call->ownAddresses[i] == address) return 1;
  return 0;
}

// A master is a PC: its transport and its address (an IPX Report names the node alone). This
// PC's own master is one, whichever of its cards a client hears it through.
static int SameMaster(const RollCall* call, const RollCallSender* a, const RollCallSender* b) {
  if (a->transport == b->transport && memcmp(a->address, b->address, sizeof a->address) == 0)
    return 1;
  // With two cards in this PC, one client may name the first card's address and another the
  // second's. Both are found among ownAddresses, so they count as one master.
  return IsOwnMaster(call, a) && IsOwnMaster(call, b);
}

// The result means something only for a PC whose Report has the follows flag. Network and port
// stay zero because a Report carries neither, so compare it with SameMaster: SameSender would tell
// it apart from a heard master that has a network number.
void TakeMasterOfPc(const RollCallPc* pc, RollCallSender* master) {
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

// Addresses past kRollCallOwnCapacity are dropped. The kept states are discarded because
// SameMaster depends on this list.
void NoteOwnAddresses(RollCall* call, const LocalSubnet* interfaces, int count) {
  call->ownCount = 0;
  for (int i = 0; i < count && call->ownCount < kRollCallOwnCapacity; ++i)
    call->ownAddresses[call->ownCount++] = interfaces[i].address;
  call->judged = 0;
}

// Makes the sender's raw bytes printable and returns the length written, without the NUL. The byte
// 7 becomes the four characters \x07, and a backslash is doubled so that a name spelling out \x07
// still reads differently. With `size` below 1 nothing is written at all.
int EscapeReportName(const uint8_t* name, int length, char* out, int size) {
  if (size < 1) return 0;
  out[0] = 0;
  if (length <= 0) {
    snprintf(out, (size_t)size, "(no name)");
    return (int)strlen(out);
  }
  int used = 0;
  for (int i = 0; i < length; ++i) {
    // The longest piece is a backslash, an x and two hex digits: four characters and the NUL.
    char piece[5];
    uint8_t c = name[i];
    if (c == '\\')
      snprintf(piece, sizeof piece, "\\\\");
    else if (c >= 0x20 && c < 0x7F)
      snprintf(piece, sizeof piece, "%c", (char)c);
    else
      snprintf(piece, sizeof piece, "\\x%02X", c);
    int n = (int)strlen(piece);
    // A piece goes in whole or not at all, so an escape is never cut in half. With size 6 and 1
    // character used, a piece of 4 still fits (5 < 6) and its NUL takes the last byte.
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

// Returns NULL for a Report that adds up, otherwise `out` with the first fault found. The age of
// the last Position gets a second of slack because both values are cut to whole seconds: with an
// uptime of 10 s, 11999 ms passes and 12000 ms is a fault.
const char* FindReportFault(const ReportFields* r, char* out, int size) {
  // Added in 64 bits because the counters are the sender's word: 0xFFFFFFFF applied and 2 refused
  // would wrap to 1 in 32 bits and pass for 1 received.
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

// A Report of another SocketID: its PC is named, not listed, so that a mistyped number shows.
static void NoteStray(RollCall* call, double now, const RollCallSender* from,
                      const ReportFields* r) {
  call->otherLink++;
  char name[kRollCallNameSize];
  EscapeReportName(r->name, r->nameLength, name, sizeof name);
  RollCallStray* stray = NULL;
  for (int i = 0; i < call->strayCount && !stray; ++i)
    if (SameSender(&call->strays[i].from, from) && strcmp(call->strays[i].name, name) == 0)
      stray = &call->strays[i];
  if (!stray) {
    if (call->strayCount == kRollCallStrayCapacity) {
      // Counts Reports, not PCs: a sender that found no room adds one with each Report it sends.
      call->unlistedStrays++;
      return;
    }
    stray = &call->strays[call->strayCount++];
    memset(stray, 0, sizeof *stray);
    stray->from = *from;
    memcpy(stray->name, name, sizeof name);
  }
  // Refreshed with each Report, so a PC whose SocketID is changed to another wrong one keeps its
  // single row and shows the latest number.
  stray->socketId = r->socketId;
  stray->transport = r->transport;
  stray->lastHeard = now;
}

int NoteReportDatagram(RollCall* call, double now, const LocalTimeRecord* at,
                       const RollCallSender* from, const uint8_t* bytes, int length) {
  call->judged = 0;
  ReportFields r;
  int why = ReadReport(bytes, length, &r);
  if (why != kReportTaken) {
    call->unreadable++;
    call->lastUnreadableWhy = why;
    call->lastUnreadableLength = length;
    // The version byte is read only on this verdict. ReadReport checks the length first, so a
    // wrong version means all 64 bytes are there, while a datagram of the wrong length may end
    // before that byte.
    call->lastUnreadableVersion = why == kReportWrongVersion ? bytes[kReportVersionByte] : 0;
    call->lastUnreadableFrom = *from;
    return why;
  }
  // A stray still returns kReportTaken, as does a PC that finds no room below: the return value
  // tells only whether the bytes were a Report.
  if (r.socketId != call->socketId) {
    NoteStray(call, now, from, &r);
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
  call->judged = 0;
  RollCallMaster* m = &call->heard[from->transport == kRollCallIpx ? kRollCallIpx : kRollCallUdp];
  // Each transport has its own slot, so a UDP master and an IPX master are tracked side by side.
  // The same master heard through another card passes this test and replaces the stored address.
  if (m->heard && !SameMaster(call, &m->from, from) &&
      now - m->lastPosition < kRollCallMasterSilenceSeconds)
    return; // another master while the first still sends: a client keeps to the first
  m->heard = 1;
  m->from = *from;
  m->from.port = 0;
  m->lastPosition = now;
}

// A UDP master still sending wins over an IPX one. The pointer leads into `call`, so the next
// NotePositionHeard may change what it shows.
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
  // Tested before silence: a PC whose last Report said stopped stays switched off however long ago
  // that was, instead of turning silent.
  if (r->state == kReportStopped) return kPcStopped;
  if (now - pc->lastHeard >= kRollCallSilentSeconds) return kPcSilent;
  if (FindReportFault(r, fault, sizeof fault)) return kPcBeyondReason;
  if (r->flags & kReportFlagFollowsMaster) return kPcFollows;
  return r->refused > 0 ? kPcRefusesAll : kPcHearsNothing;
}

// Prefers a master this PC hears itself; otherwise the one most following PCs name. When it
// returns 0, `master` has not been written.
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
      if (JudgeOwnState(&call->pcs[j], now) == kPcFollows && SameMaster(call, &mine, &other))
        alike++;
    }
    // Strictly more, so a tie stays with the PC listed first. Masters A, B, B give counts 1, 2, 2
    // and B is chosen; A, B give 1, 1 and A stays.
    if (alike > best) {
      best = alike;
      *master = mine;
    }
  }
  return best > 0;
}

// The state against a chosen reference master (`has` 0: there is none).
static int JudgeAgainst(const RollCall* call, const RollCallPc* pc, double now, int has,
                        const RollCallSender* reference) {
  int own = JudgeOwnState(pc, now);
  if (own != kPcFollows) return own;
  RollCallSender mine;
  TakeMasterOfPc(pc, &mine);
  // Comes before the clock test, so a PC with both troubles is shown under the other master.
  if (has && !SameMaster(call, reference, &mine)) return kPcOtherMaster;
  if (pc->last.clockError || (pc->last.flags & kReportFlagClockRefused)) return kPcClockRefused;
  return kPcFollows;
}

// Works everything out anew and leaves pc->state as it was. For the whole list JudgeRollCallAt is
// cheaper, since it chooses the reference once.
int JudgeRollCallPc(const RollCall* call, const RollCallPc* pc, double now) {
  RollCallSender reference;
  int heard = 0;
  int has = ChooseReferenceMaster(call, now, &reference, &heard);
  return JudgeAgainst(call, pc, now, has, &reference);
}

void JudgeRollCallAt(RollCall* call, double now) {
  // An equal time is required, not just unchanged data, because a PC can fall silent merely by
  // time passing.
  if (call->judged && call->judgedAt == now) return;
  call->hasReference = ChooseReferenceMaster(call, now, &call->reference, &call->referenceHeard);
  for (int i = 0; i < call->pcCount; ++i)
    call->pcs[i].state =
        JudgeAgainst(call, &call->pcs[i], now, call->hasReference, &call->reference);
  call->judged = 1;
  call->judgedAt = now;
}

int IsStrayHeard(const RollCallStray* s, double now) {
  return now - s->lastHeard < kRollCallSilentSeconds;
}

int CountStraysHeard(const RollCall* call, double now) {
  int n = 0;
  for (int i = 0; i < call->strayCount; ++i)
    n += IsStrayHeard(&call->strays[i], now);
  return n;
}

// In RollCallState's order: the problem each state makes, and its words in the dialog's line
// (NULL: the PC follows).
static const struct PcStateRow {
  unsigned problem;
  const char* lineWords;
} kPcStateRows[kPcStateCount] = {
    {kRollCallNotFollowing, "is switched off"},
    {kRollCallNotFollowing, "is silent"},
    {kRollCallNotFollowing, "sends Reports that do not add up"},
    {kRollCallNotFollowing, "follows another master"},
    {kRollCallNotFollowing, "refuses all it hears"},
    {kRollCallNotFollowing, "hears nothing"},
    {kRollCallClockRefused, NULL}, // it follows; its clock is the monitor's to explain
    {0, NULL},
};

unsigned ProblemOfPcState(int state) {
  return state >= 0 && state < kPcStateCount ? kPcStateRows[state].problem : 0;
}

unsigned JudgeRollCall(RollCall* call, double now, int clientsAsked) {
  unsigned problems = CountStraysHeard(call, now) ? kRollCallOtherSocketId : 0;
  // Without a listed PC, strays explain the gap better than missing Reports do, so
  // kRollCallNoReports is given only when there are none and clients were asked for.
  if (call->pcCount == 0) return problems ? problems : clientsAsked ? kRollCallNoReports : 0;
  JudgeRollCallAt(call, now);
  for (int i = 0; i < call->pcCount; ++i)
    problems |= ProblemOfPcState(call->pcs[i].state);
  return problems;
}

// Appends to the line; a piece that does not fit ends it with "...", and nothing more is added.
typedef struct LineText {
  // `used` leaves out the NUL and stays at most size - 1; once `full` is set, later pieces are
  // ignored.
  char* out;
  int size, used, full;
} LineText;

static const char kLineCut[] = "...";

static void AddToLine(LineText* t, const char* piece) {
  if (t->full) return;
  int length = (int)strlen(piece);
  // With size 10 and 4 used, room is 5. A piece of 7 gives its first 5 characters, and the mark
  // then covers the last 3 of the 9.
  int room = t->size - 1 - t->used;
  if (length <= room) {
    memcpy(t->out + t->used, piece, (size_t)length + 1);
    t->used += length;
    return;
  }
  // What fits, then the mark over its last characters.
  memcpy(t->out + t->used, piece, (size_t)room);
  t->used += room;
  t->out[t->used] = 0;
  int mark = (int)(sizeof kLineCut - 1);
  if (t->used >= mark) memcpy(t->out + t->used - mark, kLineCut, (size_t)mark);
  t->full = 1;
}

// Indexes the table unchecked, so JudgeRollCallAt must have set the state. A PC whose clock was
// refused counts as following here, though JudgeRollCall still reports its problem.
static int PcFollows(const RollCallPc* pc) { return kPcStateRows[pc->state].lineWords == NULL; }

// Three PCs that all follow give "3 clients follow: A, B, C"; if C hears nothing, the line is "2
// follow, 1 does not: C hears nothing".
void FormRollCallLine(RollCall* call, double now, char* out, int size) {
  if (size < 1) return;
  out[0] = 0;
  LineText t = {out, size, 0, 0};
  if (call->pcCount == 0) {
    AddToLine(&t, "no client reports");
    return;
  }
  JudgeRollCallAt(call, now);
  int follow = 0;
  for (int i = 0; i < call->pcCount; ++i)
    follow += PcFollows(&call->pcs[i]);
  int others = call->pcCount - follow;
  char head[64];
  if (others == 0)
    snprintf(head, sizeof head, "%d client%s follow%s: ", follow, follow == 1 ? "" : "s",
             follow == 1 ? "s" : "");
  else if (follow == 0)
    snprintf(head, sizeof head, "%d client%s do%s not follow: ", others, others == 1 ? "" : "s",
             others == 1 ? "es" : "");
  else
    snprintf(head, sizeof head, "%d follow%s, %d do%s not: ", follow, follow == 1 ? "s" : "",
             others, others == 1 ? "es" : "");
  AddToLine(&t, head);
  // All follow: their names. Otherwise the ones that do not, each with its cause.
  int named = 0;
  for (int i = 0; i < call->pcCount; ++i) {
    const RollCallPc* pc = &call->pcs[i];
    if (others > 0 && PcFollows(pc)) continue;
    if (named++) AddToLine(&t, others ? "; " : ", ");
    AddToLine(&t, pc->name);
    if (others) {
      AddToLine(&t, " ");
      AddToLine(&t, kPcStateRows[pc->state].lineWords);
    }
  }
}

MODULE_END

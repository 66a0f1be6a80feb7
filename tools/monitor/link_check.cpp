// The monitor's link check: counts per sender, and the problems a client PC's user can act on.
#include "tools/monitor/link_check.h"

#include <stdio.h>
#include <string.h>

#include "link/datagram.h"
#include "link/endpoint.h"
#include "tools/monitor/probe.h"
#include "tools/monitor/receive_buffer.h"

// Keeps a record for each sender, told apart by address and port, and turns the counts into
// problem bits and printed advice. StartLinkCheck comes first; NoteLinkDatagram then counts each
// listed sender's datagram into two tallies, one for the whole run and one for the current second,
// which StartLinkSecond clears. JudgeTallies reads either tally for the verdicts, and the print
// functions explain the bits it sets. Times are seconds and must come from one clock, as gaps and
// silences are differences between them.
static const char* const kTypeNames[5] = {"Position", "Shutdown", "SimClock", "SystemClock",
                                          "BothClocks"};

// The order here is the order in which JoinProblemNames lists the problems. A problem bit without
// a row would still make the verdict a problem but would go unnamed.
static const struct {
  unsigned problem;
  const char* name;
} kProblemNames[] = {
    {kLinkNothingArrives, "nothing arrives"},
    {kLinkNoMaster, "no master"},
    {kLinkSeveralMasters, "more than one master"},
    {kLinkOffSubnet, "senders off this PC's subnets"},
    {kLinkStalls, "the link stalls"},
    {kLinkWrongLength, "datagrams of a wrong length"},
    {kLinkUnknownType, "datagrams of an unknown type"},
};

// Zero can be a real time, so -1 marks that no Position datagram has been heard; the tests for
// "none yet" look for a negative value.
static void ClearTally(LinkTally* t) {
  memset(t, 0, sizeof *t);
  t->firstPosition = -1;
  t->lastPosition = -1;
}

// CountInto puts a datagram into exactly one of these counters, so the sum is the number of
// datagrams in the tally, and 0 means that the sender was silent in it.
static long CountSeen(const LinkTally* t) {
  long seen = t->wrongLength + t->unknownType + t->probes;
  for (int k = 0; k < 5; ++k)
    seen += t->byType[k];
  return seen;
}

static void FormatAddress(const LinkSender* s, char* out, int size) {
  client_module::FormatDottedAddress(s->address, s->port, out, (size_t)size);
}

// An address of one of this PC's interfaces, or of loopback: what this PC itself sends.
static int IsOwnAddress(const LinkCheck* check, uint32_t address) {
  uint8_t first;
  // The address is kept in network byte order, so its first byte in memory is the first number of
  // the dotted form on any machine. The whole of 127.x.x.x is loopback.
  memcpy(&first, &address, 1);
  if (first == 127) return 1;
  for (int i = 0; i < check->subnetCount; ++i)
    if (check->subnets[i].address == address) return 1;
  return 0;
}

void StartLinkCheck(LinkCheck* check, double now) {
  memset(check, 0, sizeof *check);
  check->begin = now;
  check->secondFrom = now;
  gPlatform.PrepareLocalSubnets();
  int n = gPlatform.ListLocalSubnets(check->subnets, kLinkSubnetCapacity);
  // A failed listing counts as no subnets, and a larger count is cut to what the array holds,
  // since later loops run up to subnetCount.
  check->subnetCount = n < 0 ? 0 : (n > kLinkSubnetCapacity ? kLinkSubnetCapacity : n);
}

// Reads the raw bytes of an IPv4 socket address: the port in bytes 2 and 3, high byte first, and
// the address in bytes 4 to 7. The bytes 0x40 0x1F give port 16415. The address is copied without
// swapping, which IsOwnAddress relies on.
static LinkSender* FindSender(LinkCheck* check, const uint8_t* from) {
  uint32_t address;
  memcpy(&address, from + 4, 4);
  uint16_t port = (uint16_t)((from[2] << 8) | from[3]);
  for (int i = 0; i < check->senderCount; ++i)
    if (check->senders[i].address == address && check->senders[i].port == port)
      return &check->senders[i];
  // The search comes first, so a full list still finds the senders it knows; a new one gets NULL,
  // which NoteLinkDatagram counts as unlisted.
  if (check->senderCount == kLinkSenderCapacity) return NULL;
  LinkSender* s = &check->senders[check->senderCount++];
  s->address = address;
  s->port = port;
  // Settled once, when the sender is first heard, against the subnets listed at the start; a later
  // change of this PC's addresses does not alter it.
  s->onSubnet = client_module::IsSenderOnLocalNetwork(address, check->subnets, check->subnetCount);
  s->own = IsOwnAddress(check, address);
  ClearTally(&s->whole);
  ClearTally(&s->second);
  return s;
}

// A gap exactly as long as a limit does not count. The two limits are tested separately, so one
// long gap can raise both counters.
static void NoteGap(LinkTally* t, double gap) {
  if (gap > t->longestGap) t->longestGap = gap;
  if (gap > kLinkStallSeconds) t->stalls++;
  if (gap > kLinkNotedGapSeconds) t->notedGaps++;
}

// The order of the tests decides the class: probes first, then known types, then the length. A
// negative length, a failed receive, skips the parsing and ends up among the wrong lengths with
// its value kept. The type byte is read as unknown only after the length has proved to be
// kDatagramSize.
static void CountInto(LinkTally* t, double now, const uint8_t* datagram, int received) {
  int type = received >= 0 ? client_module::TakeDatagramIn(datagram, received) : 0;
  if (received >= 0 && IsProbeDatagram(datagram, received, NULL)) {
    t->probes++;
  } else if (type) {
    // Types run on from kDatagramPosition, so index 0 is Position, the same order as kTypeNames.
    t->byType[type - kDatagramPosition]++;
  } else if (received != kDatagramSize) {
    t->wrongLength++;
    t->lastWrongLength = received;
  } else {
    t->unknownType++;
    t->lastUnknownType = (int8_t)datagram[kDatagramTypeByte];
  }
  // Other types, probes and bad datagrams neither end a gap nor start one: a sender that goes on
  // with clock datagrams alone still counts as stalled.
  if (type != kDatagramPosition) return;
  // The gap must be taken before lastPosition moves on to now.
  if (t->lastPosition >= 0) NoteGap(t, now - t->lastPosition);
  if (t->firstPosition < 0) t->firstPosition = now;
  t->lastPosition = now;
}

// A Position datagram that repeats, byte for byte and within kLinkCopySeconds, the last one of
// a sender of another address: the same master's datagram through another card of this PC.
static void NoteCopies(LinkCheck* check, LinkSender* s, double now, const uint8_t* datagram,
                       int received) {
  if (client_module::TakeDatagramIn(datagram, received) != kDatagramPosition) return;
  // Fresh means that the bytes differ from this sender's previous Position, so its first one is
  // not fresh. byType[0] does not yet include this datagram, as CountInto runs later. A parked
  // aircraft repeats its bytes and so adds neither fresh positions nor copies, which would
  // otherwise make two parked masters look like one.
  int fresh = s->whole.byType[0] > 0 && memcmp(s->lastPositionDatagram, datagram, kDatagramSize);
  // Stored even when not fresh, since the other senders' datagrams are compared with it.
  memcpy(s->lastPositionDatagram, datagram, kDatagramSize);
  if (!fresh) return;
  s->freshPositions++;
  int self = (int)(s - check->senders);
  for (int j = 0; j < check->senderCount; ++j) {
    const LinkSender* o = &check->senders[j];
    if (o->address == s->address || o->whole.lastPosition < 0) continue;
    if (now - o->whole.lastPosition > kLinkCopySeconds) continue;
    // The row is the sender whose datagram came second, the column the one it repeats. If sender 2
    // repeats sender 0's bytes in time, copies[2][0] goes up.
    if (memcmp(o->lastPositionDatagram, datagram, kDatagramSize) == 0) check->copies[self][j]++;
  }
}

int AreOneMasterThroughTwoCards(const LinkCheck* check, int i, int j) {
  const LinkSender *a = &check->senders[i], *b = &check->senders[j];
  if (i == j || a->address == b->address) return 0;
  // Either card may deliver first, and that can change from one datagram to the next, so both
  // directions are added.
  long copies = check->copies[i][j] + check->copies[j][i];
  long fewer = a->freshPositions < b->freshPositions ? a->freshPositions : b->freshPositions;
  // The copies must reach half the fresh positions of the sender that has fewer. With 40 and 100
  // fresh positions, 20 copies are enough (40 >= 40) and 19 are not (38 < 40). The test for copies
  // > 0 keeps two senders without fresh positions from passing as 0 >= 0.
  return copies > 0 && copies * 2 >= fewer;
}

// Whether a sender of this address other than `s` has sent a probe already.
static int AddressProbedBefore(const LinkCheck* check, const LinkSender* s) {
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* o = &check->senders[i];
    if (o != s && o->address == s->address && o->whole.probes) return 1;
  }
  return 0;
}

// Returns 1 for the first probe from an address and 0 for everything else, including later probes
// from another port of that address and datagrams from unlisted senders.
int NoteLinkDatagram(LinkCheck* check, double now, const uint8_t* from, const uint8_t* datagram,
                     int received) {
  // The totals rise before the sender is looked up, so they include unlisted senders and can
  // exceed the sum of the tallies.
  check->total++;
  check->secondTotal++;
  LinkSender* s = FindSender(check, from);
  if (!s) {
    check->unlisted++;
    return 0;
  }
  // A gap that ends in this second belongs to it, so the second's tally starts from the last
  // Position datagram of the whole run.
  if (s->second.lastPosition < 0 && s->whole.lastPosition >= 0 &&
      client_module::TakeDatagramIn(datagram, received) == kDatagramPosition)
    NoteGap(&s->second, now - s->whole.lastPosition);
  // Must come before CountInto, which raises byType[0] and would make a sender's first Position
  // look fresh. The gap above likewise needs whole.lastPosition before it is overwritten.
  NoteCopies(check, s, now, datagram, received);
  CountInto(&s->whole, now, datagram, received);
  // The second's own lastPosition is still negative at its first Position, so the gap noted above
  // is not counted twice. With Positions at 9.4 and 10.1 and a second begun at 10.0, the second
  // shows one gap of 0.7 s.
  CountInto(&s->second, now, datagram, received);
  // The count is 1 because the probe has just been added; the other ports of the address are
  // checked apart, as each has a record of its own.
  return received >= 0 && IsProbeDatagram(datagram, received, NULL) && s->whole.probes == 1 &&
         !AddressProbedBefore(check, s);
}

// Senders, whole-run tallies and copies stay; a sender silent in the new second remains listed
// with an empty second tally.
void StartLinkSecond(LinkCheck* check, double now) {
  check->secondFrom = now;
  check->secondTotal = 0;
  for (int i = 0; i < check->senderCount; ++i)
    ClearTally(&check->senders[i].second);
}

// The tally is passed separately, so a sender can be a master over the run and not in the current
// second. A sender off the subnets is never one, however many positions it sends.
static int IsMaster(const LinkSender* s, const LinkTally* t) {
  return s->onSubnet && t->byType[0] > 0;
}

// Counts addresses, not senders: a master restarted on a new port of the same address is still one
// card. Two ports of one address and one port of another give 2.
int CountOwnMasterCards(const LinkCheck* check) {
  int cards = 0;
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    if (!s->own || !IsMaster(s, &s->whole)) continue;
    int earlier = 0;
    // Looks back only, so the first master sender of each address is the one counted.
    for (int j = 0; j < i && !earlier; ++j)
      earlier = check->senders[j].own && check->senders[j].address == s->address &&
                IsMaster(&check->senders[j], &check->senders[j].whole);
    if (!earlier) cards++;
  }
  return cards;
}

// Two masters at once: their runs of Position datagrams overlap. A master that restarts comes
// back on another port after its last datagram, which is not a second master; neither are this
// PC's own datagrams heard through several of its cards, moving or parked.
static int MastersOverlap(const LinkCheck* check, int second) {
  for (int i = 0; i < check->senderCount; ++i)
    for (int j = i + 1; j < check->senderCount; ++j) {
      const LinkSender *a = &check->senders[i], *b = &check->senders[j];
      const LinkTally* ta = second ? &a->second : &a->whole;
      const LinkTally* tb = second ? &b->second : &b->whole;
      if (!IsMaster(a, ta) || !IsMaster(b, tb)) continue;
      // The evidence of copies is that of the whole run even when one second is judged, since a
      // single second may hold too few fresh positions to tell.
      if ((a->own && b->own) || AreOneMasterThroughTwoCards(check, i, j)) continue;
      // Runs from 0 to 10 and from 12 to 20 do not overlap, as 12 <= 10 fails; runs that share a
      // single instant do.
      if (ta->firstPosition <= tb->lastPosition && tb->firstPosition <= ta->lastPosition) return 1;
    }
  return 0;
}

// The master heard last, whose silence up to now counts as a gap; NULL when none was heard.
static const LinkSender* LatestMaster(const LinkCheck* check) {
  const LinkSender* latest = NULL;
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    if (IsMaster(s, &s->whole) && (!latest || s->whole.lastPosition > latest->whole.lastPosition))
      latest = s;
  }
  return latest;
}

// The first master heard, whose wait from the start counts as a gap as well.
static const LinkSender* FirstMaster(const LinkCheck* check) {
  const LinkSender* first = NULL;
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    if (IsMaster(s, &s->whole) && (!first || s->whole.firstPosition < first->whole.firstPosition))
      first = s;
  }
  return first;
}

// The same rules serve the run and the second. total is passed in because it includes unlisted
// senders, which have no tally: datagrams from them alone mean no master, not that nothing
// arrives.
static unsigned JudgeTallies(const LinkCheck* check, int second, long total, double now) {
  unsigned problems = 0;
  int masters = 0;
  if (total == 0) problems |= kLinkNothingArrives;
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    const LinkTally* t = second ? &s->second : &s->whole;
    // A sender silent in this tally raises nothing, so one stray datagram from another subnet does
    // not mark the later seconds.
    if (CountSeen(t) == 0) continue;
    if (!s->onSubnet) problems |= kLinkOffSubnet;
    if (IsMaster(s, t)) masters++;
    if (t->stalls) problems |= kLinkStalls;
    if (t->wrongLength) problems |= kLinkWrongLength;
    if (t->unknownType) problems |= kLinkUnknownType;
  }
  // Needs some datagram, so a silent network is reported as nothing arriving and not as a missing
  // master as well.
  if (total > 0 && masters == 0) problems |= kLinkNoMaster;
  if (MastersOverlap(check, second)) problems |= kLinkSeveralMasters;
  // A gap enters a tally when the next Position ends it, so a silence still going on has to be
  // measured here up to now. It uses the whole run even for a second, which keeps every second of
  // a long silence flagged.
  const LinkSender* latest = LatestMaster(check);
  if (latest && now - latest->whole.lastPosition > kLinkStallSeconds) problems |= kLinkStalls;
  const LinkSender* first = FirstMaster(check);
  // A late first master counts against the run alone; once it is heard, the seconds after it are
  // not blamed for the wait.
  if (!second && first && first->whole.firstPosition - check->begin > kLinkStallSeconds)
    problems |= kLinkStalls;
  return problems;
}

unsigned JudgeLink(const LinkCheck* check, double now) {
  return JudgeTallies(check, 0, check->total, now);
}

unsigned JudgeLinkSecond(const LinkCheck* check, double now) {
  return JudgeTallies(check, 1, check->secondTotal, now);
}

// out must already hold a terminated string. Text beyond size is cut, and a full buffer is left as
// it is.
static void AppendText(char* out, int size, const char* text) {
  size_t used = strlen(out);
  if (used + 1 < (size_t)size) snprintf(out + used, (size_t)size - used, "%s", text);
}

// The separator goes in only when a name is already there: with "; " the bits for no master and
// for stalls give "no master; the link stalls".
static void JoinProblemNames(unsigned problems, const char* separator, char* out, int size) {
  out[0] = 0;
  for (const auto& p : kProblemNames) {
    if (!(problems & p.problem)) continue;
    if (out[0]) AppendText(out, size, separator);
    AppendText(out, size, p.name);
  }
}

void FormatLinkSecondFlags(const LinkCheck* check, double now, char* out, int size) {
  unsigned problems = JudgeLinkSecond(check, now);
  if (!problems) {
    snprintf(out, (size_t)size, "ok");
    return;
  }
  // The seven names with their separators come to 155 characters, so the list fits whole.
  char names[256];
  JoinProblemNames(problems, ", ", names, sizeof names);
  snprintf(out, (size_t)size, "PROBLEM: %s", names);
}

// now serves for judging the silence, while at is just the time shown at the start of the line.
// The figure before "/s" is the plain count since StartLinkSecond, so it is a rate when the caller
// starts a new second each second.
void PrintLinkSecondSummary(const LinkCheck* check, double now, double at) {
  long byType[5] = {0}, ignored = 0, notedGaps = 0;
  double longestGap = 0;
  int senders = 0;
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkTally* t = &check->senders[i].second;
    if (CountSeen(t) == 0) continue;
    senders++;
    for (int k = 0; k < 5; ++k)
      byType[k] += t->byType[k];
    ignored += t->wrongLength + t->unknownType + t->probes;
    notedGaps += t->notedGaps;
    // The longest gap is the worst of any sender, whereas the noted gaps are added up over all of
    // them.
    if (t->longestGap > longestGap) longestGap = t->longestGap;
  }
  printf("%6.0f s  %5ld/s", at, check->secondTotal);
  for (int k = 0; k < 5; ++k)
    printf("  %s %ld", kTypeNames[k], byType[k]);
  printf("  ignored %ld  senders %d", ignored, senders);
  // A second pass, because the number of senders is printed before their addresses.
  for (int i = 0; i < check->senderCount; ++i) {
    if (CountSeen(&check->senders[i].second) == 0) continue;
    char address[32];
    FormatAddress(&check->senders[i], address, sizeof address);
    printf(" %s", address);
  }
  char flags[256];
  FormatLinkSecondFlags(check, now, flags, sizeof flags);
  printf("  max gap %.1f ms  gaps>%.0fms %ld  %s\n", longestGap * 1000.0,
         kLinkNotedGapSeconds * 1000.0, notedGaps, flags);
}

static void PrintNothingArrives(const LinkCheck* check, double now, int port, unsigned socketId) {
  printf("  no datagram on UDP port %d (SocketID %u) in %.1f s; the likely causes, the likeliest "
         "first:\n",
         port, socketId, now - check->begin);
  printf("  1. the master's switch is off: left-click the Tandemix 2004 Server gauge on the "
         "master\n");
  printf("  2. a firewall on this PC keeps UDP port %d out: let it in (see the install guide)\n",
         port);
  // This monitor hears the data port over UDP alone. Without a UdpTransport line a master sends
  // on UDP too (beside IPX where its PC has it), so only UdpTransport=0 keeps it off UDP: a
  // line copied from an old cockpit, likelier than a SocketID changed by hand.
  printf("  3. the master is on IPX alone (UdpTransport=0 in its tandemix.ini): remove that "
         "line, or leave the UdpTransport key out on every PC\n");
  printf("  4. the master uses another SocketID: the same number on every PC (tandemix.ini, "
         "[Settings])\n");
  printf("  5. the master's datagrams leave by another network card: remove BroadcastAddress from "
         "the master's tandemix.ini (every card) or set it to this LAN's broadcast address\n");
}

// pick chooses the senders by their whole run, and the counts printed are those of the whole run
// too, whatever happened in the last second.
static void PrintSenderList(const LinkCheck* check, const char* title,
                            int (*pick)(const LinkSender*)) {
  printf("  %s:", title);
  int n = 0;
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    if (!pick(s)) continue;
    char address[32];
    FormatAddress(s, address, sizeof address);
    printf("%s %s (%ld datagrams, %ld Position)", n++ ? "," : "", address, CountSeen(&s->whole),
           s->whole.byType[0]);
  }
  printf("\n");
}

static int PickMaster(const LinkSender* s) { return IsMaster(s, &s->whole); }
static int PickOffSubnet(const LinkSender* s) { return !s->onSubnet; }

// The rate is taken over the whole check, not from the master's first datagram: 300 positions in a
// check of 60 s print as 5.0/s even if the master started halfway. The test for seconds > 0 avoids
// a division by zero at the very start.
static void PrintMasters(const LinkCheck* check, double now) {
  double seconds = now - check->begin;
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    if (!IsMaster(s, &s->whole)) continue;
    char address[32];
    FormatAddress(s, address, sizeof address);
    printf("  master %s: %ld Position datagrams in %.1f s, %.1f/s, longest gap %.1f ms\n", address,
           s->whole.byType[0], seconds, seconds > 0 ? s->whole.byType[0] / seconds : 0.0,
           s->whole.longestGap * 1000.0);
  }
}

// Shows the three ways JudgeTallies finds a stall in a run: the wait before the first master, gaps
// between a sender's positions, and the silence since the latest master. The limits must stay the
// same in both places, or the verdict would name a stall with no detail below it.
static void PrintStalls(const LinkCheck* check, double now) {
  printf("  gaps over %.0f s between Position datagrams (the link stalls):\n", kLinkStallSeconds);
  const LinkSender* first = FirstMaster(check);
  if (first && first->whole.firstPosition - check->begin > kLinkStallSeconds)
    printf("    none in the first %.2f s\n", first->whole.firstPosition - check->begin);
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    if (!s->whole.stalls) continue;
    char address[32];
    FormatAddress(s, address, sizeof address);
    printf("    %s: longest gap %.2f s, %ld over %.0f s\n", address, s->whole.longestGap,
           s->whole.stalls, kLinkStallSeconds);
  }
  const LinkSender* latest = LatestMaster(check);
  if (latest && now - latest->whole.lastPosition > kLinkStallSeconds) {
    char address[32];
    FormatAddress(latest, address, sizeof address);
    printf("    %s: silent for the last %.2f s\n", address, now - latest->whole.lastPosition);
  }
}

static void PrintBadDatagrams(const LinkCheck* check, int unknown) {
  printf("  %s, which a client ignores:\n", unknown ? "datagrams of an unknown type (byte 0)"
                                                    : "datagrams of a wrong length (not 40 bytes)");
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    // One function serves both kinds: unknown selects the counter, and below it the last type or
    // the last length.
    long n = unknown ? s->whole.unknownType : s->whole.wrongLength;
    if (!n) continue;
    char address[32];
    FormatAddress(s, address, sizeof address);
    char length[32];
    if (unknown)
      printf("    %s: %ld, the last of type %d\n", address, n, s->whole.lastUnknownType);
    else
      printf("    %s: %ld, the last %s\n", address, n,
             FormatReceivedLength(s->whole.lastWrongLength, length, sizeof length));
  }
}

void PrintProbeLine(uint32_t address) {
  char text[24];
  printf("probe from %s: this LAN and this PC's firewall let the port through\n",
         client_module::FormatDottedAddress(address, -1, text, sizeof text));
}

// This PC's own master: one, however many of its cards carry its datagrams back to it.
static void PrintOwnMaster(const LinkCheck* check) {
  int cards = CountOwnMasterCards(check);
  if (!cards) return;
  printf("  this PC is the master, heard through %d card%s:", cards, cards == 1 ? "" : "s");
  int n = 0;
  // Lists each port of an address, so there can be more entries here than cards in the count
  // before them.
  for (int i = 0; i < check->senderCount; ++i) {
    const LinkSender* s = &check->senders[i];
    if (!s->own || !IsMaster(s, &s->whole)) continue;
    char address[32];
    FormatAddress(s, address, sizeof address);
    printf("%s %s", n++ ? "," : "", address);
  }
  printf("\n");
}

// One master reaching this PC through two cards: not two masters. A client follows the address
// it hears first and drops the copies of the other.
static void PrintOneMasterThroughTwoCards(const LinkCheck* check) {
  for (int i = 0; i < check->senderCount; ++i)
    for (int j = i + 1; j < check->senderCount; ++j) {
      const LinkSender *a = &check->senders[i], *b = &check->senders[j];
      // Pairs of this PC's own addresses are left out, as PrintOwnMaster has already reported
      // them.
      if ((a->own && b->own) || !AreOneMasterThroughTwoCards(check, i, j)) continue;
      // The earlier first Position decides; on a tie it is the sender listed first.
      const LinkSender* followed = b->whole.firstPosition < a->whole.firstPosition ? b : a;
      const LinkSender* dropped = followed == a ? b : a;
      char first[32], other[32];
      FormatAddress(followed, first, sizeof first);
      FormatAddress(dropped, other, sizeof other);
      printf("  one master through two cards, not two masters: %s and %s send the same "
             "positions within %.0f ms (%ld copies)\n",
             first, other, kLinkCopySeconds * 1000.0, check->copies[i][j] + check->copies[j][i]);
      printf("  a client on this PC follows the address it hears first (%s here) and drops the "
             "copies from the other\n",
             first);
      printf("  to send on one card alone, set BroadcastAddress in the master's tandemix.ini to "
             "the cockpit LAN's broadcast address (such as 192.168.0.255)\n");
    }
}

// Masters of two addresses whose last positions are the same bytes: aircraft that stand still
// alike, or one master through two cards whose aircraft stands still. Only a moving aircraft
// tells the two apart.
static void PrintSameStandingRecords(const LinkCheck* check) {
  for (int i = 0; i < check->senderCount; ++i)
    for (int j = i + 1; j < check->senderCount; ++j) {
      const LinkSender *a = &check->senders[i], *b = &check->senders[j];
      // Being a master also ensures that each has a stored Position datagram, without which the
      // comparison below would match two zeroed buffers.
      if (!IsMaster(a, &a->whole) || !IsMaster(b, &b->whole) || a->address == b->address) continue;
      if (a->own && b->own) continue;
      // Pairs with enough copies have been explained by PrintOneMasterThroughTwoCards; this hint
      // is for pairs that the copies could not settle.
      if (AreOneMasterThroughTwoCards(check, i, j)) continue;
      if (memcmp(a->lastPositionDatagram, b->lastPositionDatagram, kDatagramSize) != 0) continue;
      char first[32], other[32];
      FormatAddress(a, first, sizeof first);
      FormatAddress(b, other, sizeof other);
      printf("  %s and %s send the same standing position: if that is one master heard through "
             "two cards, move its aircraft and check again\n",
             first, other);
    }
}

// Whether a sender listed before the i-th one, of the same address, sent probes.
static int EarlierProber(const LinkCheck* check, int i) {
  for (int j = 0; j < i; ++j)
    if (check->senders[j].address == check->senders[i].address && check->senders[j].whole.probes)
      return 1;
  return 0;
}

static int AnyProbe(const LinkCheck* check) {
  for (int i = 0; i < check->senderCount; ++i)
    if (check->senders[i].whole.probes) return 1;
  return 0;
}

// One line for each address that sent probes, in the order they were first heard.
static void PrintProbes(const LinkCheck* check) {
  for (int i = 0; i < check->senderCount; ++i) {
    if (!check->senders[i].whole.probes || EarlierProber(check, i)) continue;
    // PrintProbeLine starts at the margin, so the verdict's indent is put before it here.
    printf("  ");
    PrintProbeLine(check->senders[i].address);
  }
}

int PrintLinkVerdict(const LinkCheck* check, double now, int port, unsigned socketId) {
  return PrintLinkVerdictBeside(check, now, port, socketId, "");
}

// moreProblems is the caller's own finding, null or empty for none. It joins the names in the
// verdict and by itself makes the verdict a problem and the result 1, even when the link has none.
int PrintLinkVerdictBeside(const LinkCheck* check, double now, int port, unsigned socketId,
                           const char* moreProblems) {
  unsigned problems = JudgeLink(check, now);
  int more = moreProblems && moreProblems[0];
  if (!problems && !more) {
    printf("verdict: OK\n");
  } else {
    // Without link problems this list stays empty and the separator is left out, so the caller's
    // text follows "PROBLEM: " directly.
    char names[256];
    JoinProblemNames(problems, "; ", names, sizeof names);
    printf("verdict: PROBLEM: %s%s%s\n", names, problems && more ? "; " : "",
           more ? moreProblems : "");
  }
  if (problems & kLinkNothingArrives) PrintNothingArrives(check, now, port, socketId);
  if (problems & kLinkNoMaster)
    printf("  no Position datagram from a sender on this PC's subnets: no master runs, or only "
           "other programs%s send on UDP port %d\n",
           AnyProbe(check) ? " and probes" : "", port);
  // These three print whatever the verdict: they explain why several addresses were not taken for
  // several masters, and that probes got through.
  PrintOwnMaster(check);
  PrintProbes(check);
  PrintOneMasterThroughTwoCards(check);
  if (problems & kLinkSeveralMasters) {
    PrintSenderList(check, "more than one master at once", PickMaster);
    printf("  a client follows each of them by turns: switch all but one off\n");
    PrintSameStandingRecords(check);
  }
  if (problems & kLinkOffSubnet) {
    PrintSenderList(check, "off this PC's subnets, so a client drops their datagrams",
                    PickOffSubnet);
    printf("  give this PC and the master addresses in one subnet\n");
  }
  if (problems & kLinkStalls) PrintStalls(check, now);
  if (problems & kLinkWrongLength) PrintBadDatagrams(check, 0);
  if (problems & kLinkUnknownType) PrintBadDatagrams(check, 1);
  PrintMasters(check, now);
  if (check->total) {
    printf("  commands seen:");
    // Starts at 1 because index 0 is Position, which PrintMasters reports. Senders off the subnets
    // are left out, since a client drops their datagrams.
    for (int k = 1; k < 5; ++k) {
      long n = 0;
      for (int i = 0; i < check->senderCount; ++i)
        if (check->senders[i].onSubnet) n += check->senders[i].whole.byType[k];
      printf("%s %s %ld", k > 1 ? "," : "", kTypeNames[k], n);
    }
    printf("\n");
  }
  // These datagrams are in total but in no sender's counts, so this line accounts for the
  // difference.
  if (check->unlisted)
    printf("  %ld datagrams from further senders, beyond the %d the check tells apart\n",
           check->unlisted, kLinkSenderCapacity);
  return problems || more ? 1 : 0;
}

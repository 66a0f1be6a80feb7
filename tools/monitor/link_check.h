// The monitor's link check: what it heard, sender by sender, and the verdict drawn from it.
// It reads no clock: the monitor hands it the time of each datagram, in seconds of its run.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

static const int kLinkSenderCapacity = 16;
static const int kLinkSubnetCapacity = 64;
static const double kLinkStallSeconds = 1.0; // a pause between Position datagrams that stalls
// Two addresses whose Position datagrams repeat each other's within this time are one master
// reaching this PC through two of its cards.
static const double kLinkCopySeconds = 0.010;
// A pause between Position datagrams worth a count on the summary line.
static const double kLinkNotedGapSeconds = 0.050;

// Each problem the check can name; a verdict is a set of them.
enum LinkProblem {
  kLinkNothingArrives = 1 << 0,
  kLinkNoMaster = 1 << 1, // datagrams, but no Position from a sender a client takes in
  kLinkSeveralMasters = 1 << 2,
  kLinkOffSubnet = 1 << 3,
  kLinkStalls = 1 << 4,
  kLinkWrongLength = 1 << 5,
  kLinkUnknownType = 1 << 6,
};

// Counts of one sender, for the whole check and for the current second.
typedef struct LinkTally {
  long byType[5];       // Position .. BothClocks
  long wrongLength;     // not exactly 40 bytes
  long unknownType;     // 40 bytes, byte 0 (signed) outside 10..14, no probe
  long probes;          // the monitor's probes (tools/monitor/probe.h), which no client acts on
  int lastWrongLength;  // the length of the last one; -1: longer than the monitor's buffer
  int lastUnknownType;  // byte 0 of the last one, signed
  double firstPosition; // time of the first Position datagram, -1 before it
  double lastPosition;  // time of the last one, -1 before it
  double longestGap;    // seconds between two Position datagrams
  long stalls;          // gaps over kLinkStallSeconds
  long notedGaps;       // gaps over kLinkNotedGapSeconds
} LinkTally;

typedef struct LinkSender {
  uint32_t address; // network order
  uint16_t port;    // host order
  int onSubnet;     // a client on this PC takes its datagrams in
  int own;          // its address is one of this PC's: this PC's own master, through a card
  LinkTally whole;
  LinkTally second;
  uint8_t lastPositionDatagram[40]; // the last Position datagram's bytes, for the copy check
  long freshPositions; // Position datagrams whose bytes differ from the sender's one before
} LinkSender;

typedef struct LinkCheck {
  LinkSender senders[kLinkSenderCapacity];
  int senderCount;
  long unlisted;     // datagrams of senders beyond the table
  long total;        // every datagram
  long secondTotal;  // those of the current second
  double begin;      // time of the start
  double secondFrom; // start of the current second
  LocalSubnet subnets[kLinkSubnetCapacity];
  int subnetCount;
  // copies[i][j]: fresh Position datagrams of sender i that repeated sender j's last one, byte
  // for byte, within kLinkCopySeconds, j of another address. A record that does not change (an
  // aircraft standing still) proves nothing: two masters parked alike send the same bytes.
  long copies[kLinkSenderCapacity][kLinkSenderCapacity];
} LinkCheck;

// Clears the record and takes this PC's interfaces, for the subnet check a client makes.
void StartLinkCheck(LinkCheck* check, double now);
// One receive: `received` as the receive returned it (-1 for a datagram longer than the
// buffer), `from` the sender's address record (family, port, address, network order).
// Returns 1 for the first probe from the sender's address, which the monitor names at once.
int NoteLinkDatagram(LinkCheck* check, double now, const uint8_t* from, const uint8_t* datagram,
                     int received);
// Starts the next second of the per-second counts.
void StartLinkSecond(LinkCheck* check, double now);

// Whether senders i and j, of two addresses, are one master heard through two cards: copies of
// each other's fresh Position datagrams, at least half as many as the fresh ones of the one
// that sent fewer.
int AreOneMasterThroughTwoCards(const LinkCheck* check, int i, int j);

// How many addresses of this PC sent Position datagrams in the check: this PC is the master,
// heard through that many cards (0: it is not).
int CountOwnMasterCards(const LinkCheck* check);

// The problems of the whole check up to `now`, or of the current second.
unsigned JudgeLink(const LinkCheck* check, double now);
unsigned JudgeLinkSecond(const LinkCheck* check, double now);

// Writes the problems of the current second for the monitor's summary line: "ok" or a list.
void FormatLinkSecondFlags(const LinkCheck* check, double now, char* out, int size);
// The summary line of the current second, from its tallies: datagrams, each type, the ignored,
// the senders, the longest gap of a sender's Position datagrams and the gaps over 50 ms, then
// the flags. `at` is the line's time in seconds of the run.
void PrintLinkSecondSummary(const LinkCheck* check, double now, double at);

// "probe from A.B.C.D: ..." for an address in network order.
void PrintProbeLine(uint32_t address);

// Prints the verdict line and the lines that explain it; returns the exit status (0 OK, 1 a
// problem).
int PrintLinkVerdict(const LinkCheck* check, double now, int port, unsigned socketId);
// The same with further problems of the same check (the roll call's names, "; " between them)
// after the link's own on the verdict line; any of them makes the verdict a problem.
int PrintLinkVerdictBeside(const LinkCheck* check, double now, int port, unsigned socketId,
                           const char* moreProblems);

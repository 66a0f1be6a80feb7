// The server's destinations over UDP, as BroadcastAddress lists them: entries with a comma
// between them (no spaces), each "*" (every card's directed broadcast), "clients" (a unicast copy
// to each PC whose Report arrived lately, and the "*" broadcast once a second) or a dotted IPv4
// address (a LAN's broadcast, or one PC). The list is parsed once, at the opening, into fixed
// records: the worker's sends allocate nothing and parse nothing.
//
// Why "clients": on Wi-Fi a broadcast frame is sent at the lowest rate and never acknowledged
// or retried, while 802.11 acknowledges and retries every unicast frame; a laptop on Wi-Fi loses
// Positions to a broadcast that a unicast copy would have had retried.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/module.h"

// The entries that are words.
static const char kEveryInterfaceEntry[] = "*";
static const char kClientsEntry[] = "clients";

// At most this many entries in the list; a longer list is refused at the start.
static const int kDestinationCapacity = 32;
// A client stays on the "clients" list this long after its last Report (a running client
// reports once a second: three missed Reports drop it).
static const uint32_t kClientHeardWithinMs = 3000;
// With "clients" the "*" broadcast goes out this often, so that a client that does not report
// yet (just started, or Report=0) hears the master and follows.
static const uint32_t kClientsBroadcastPeriodMs = 1000;
// The longest part of a bad entry the message quotes; a longer one is cut and marked "...".
static const int kBadEntryShownSize = 40;

MODULE_BEGIN

// What the parse made of the text.
enum DestinationListOutcome {
  kDestinationsTaken = 0,
  kDestinationBadEntry, // an entry that is neither "*", "clients" nor a dotted address
  kDestinationsTooMany, // more than kDestinationCapacity entries
};

typedef struct DestinationList {
  int everyInterface; // a "*" entry
  int clients;        // a "clients" entry
  int entries;        // the entries written, repeats included
  int count;          // the dotted addresses, each once, in the order written (network order)
  uint32_t addresses[kDestinationCapacity];
  char badEntry[kBadEntryShownSize]; // kDestinationBadEntry: the first bad entry, as written
} DestinationList;

// Parses a BroadcastAddress text. An empty text and an empty entry (",", a trailing comma) are
// bad entries; an address written twice is kept once.
DestinationListOutcome ParseDestinationList(const char* text, DestinationList* list);

// One PC on the server's roster of reporting clients: its IPv4 address (network order) and the
// tick count of its last Report.
typedef struct HeardClient {
  uint32_t address;
  uint32_t lastHeardMs;
} HeardClient;
// The clients heard within kClientHeardWithinMs of `nowMs` (unsigned differences: right across
// the tick count's wrap), each once, leaving out the addresses in `skip` (the list's own
// destinations, which get their copy anyway); at most `capacity`. Returns how many were stored.
int SelectHeardClients(const HeardClient* heard, int count, uint32_t nowMs, const uint32_t* skip,
                       int skipCount, uint32_t* out, int capacity);

// Where the "clients" destination finds the roster: the reporting clients of the link of
// `socketId` (the one the endpoint opened with) into `out` (room for `capacity`), returning how
// many. Set by the server's Report listening; without it "clients" has none and sends the
// once-a-second broadcast alone.
typedef int (*HeardClientsSource)(uint16_t socketId, HeardClient* out, int capacity);
extern HeardClientsSource TakeHeardClients;

// The opening's half: the list parsed into the module-wide destinations (the endpoint's
// everyInterface follows its "*"). Returns the outcome; on a fault nothing is kept.
DestinationListOutcome PrepareDestinations(const char* text, uint16_t socketNumber);
// The fault of the last PrepareDestinations, for the network error message.
const DestinationList* LastDestinationList(void);
// The worker's half: one datagram to every destination of the list, the clients' copies and,
// with "clients", the "*" broadcast when one is due or the datagram is a command (a Shutdown or
// a clock burst must reach a client that does not report as well).
void SendToDestinations(const uint8_t* datagram);
// What the last SendToDestinations sent, for the tests: the clients' copies and whether the
// broadcast went.
int CountClientCopiesSent(void);
int WasClientsBroadcastSent(void);

MODULE_END

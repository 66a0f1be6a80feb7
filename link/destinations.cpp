// BroadcastAddress as a list of destinations: parsed at the opening into fixed records, sent to
// by the worker, with "clients" taken from the roster of the PCs that report.
#include "link/destinations.h"

#include <string.h>

#include "link/datagram.h"
#include "link/endpoint.h"
#include "platform/platform.h"

MODULE_BEGIN

static const char kEntrySeparator = ',';
static const char kCutMark[] = "...";

HeardClientsSource TakeHeardClients = NULL;

// Module-wide: PrepareDestinations fills it on the host's thread before the worker exists, then
// only the worker touches it (the parsed list stays for the message of a failed opening).
typedef struct DestinationTable {
  DestinationList list;
  alignas(8) uint8_t records[kDestinationCapacity][16]; // the dotted ones, read as sockaddrs
  uint16_t socketNumber;
  int broadcastSentOnce;
  uint32_t lastBroadcastAt;
  // The clients' copies, refilled on each send: fixed room, nothing allocated in the loop.
  HeardClient heard[kDestinationCapacity];
  uint32_t chosen[kDestinationCapacity];
  int copiesSent, broadcastSent;
  int oneAddressAlone; // the list is one dotted address, without "*" or "clients"
} DestinationTable;
static DestinationTable gDestinations;

// The entry of `length` bytes at `entry`, as the message quotes it: cut and marked when long.
static void KeepBadEntry(DestinationList* list, const char* entry, size_t length) {
  size_t room = sizeof list->badEntry - 1;
  if (length > room) {
    size_t kept = room - (sizeof kCutMark - 1);
    memcpy(list->badEntry, entry, kept);
    memcpy(list->badEntry + kept, kCutMark, sizeof kCutMark);
    return;
  }
  memcpy(list->badEntry, entry, length);
  list->badEntry[length] = 0;
}

static int IsEntry(const char* entry, size_t length, const char* word) {
  return length == strlen(word) && memcmp(entry, word, length) == 0;
}

static void AddAddress(DestinationList* list, uint32_t address) {
  for (int i = 0; i < list->count; ++i)
    if (list->addresses[i] == address) return;
  list->addresses[list->count++] = address;
}

// One entry; 0 when it is a bad one. The dotted form goes through the one parser of the link.
static int TakeEntry(DestinationList* list, const char* entry, size_t length) {
  if (IsEntry(entry, length, kEveryInterfaceEntry)) {
    list->everyInterface = 1;
    return 1;
  }
  if (IsEntry(entry, length, kClientsEntry)) {
    list->clients = 1;
    return 1;
  }
  char dotted[16];
  uint32_t address = 0;
  if (length >= sizeof dotted) return 0;
  memcpy(dotted, entry, length);
  dotted[length] = 0;
  if (!ParseDottedAddress(dotted, &address)) return 0;
  AddAddress(list, address);
  return 1;
}

static int CountEntries(const char* text) {
  int entries = 1;
  for (const char* c = text; *c; ++c)
    entries += *c == kEntrySeparator;
  return entries;
}

DestinationListOutcome ParseDestinationList(const char* text, DestinationList* list) {
  memset(list, 0, sizeof *list);
  // The count is told before any entry is judged: a list that is too long is refused as such,
  // whatever its entries.
  list->entries = CountEntries(text);
  if (list->entries > kDestinationCapacity) return kDestinationsTooMany;
  const char* entry = text;
  for (;;) {
    const char* end = strchr(entry, kEntrySeparator);
    size_t length = end ? (size_t)(end - entry) : strlen(entry);
    if (!TakeEntry(list, entry, length)) {
      KeepBadEntry(list, entry, length);
      return kDestinationBadEntry;
    }
    if (!end) return kDestinationsTaken;
    entry = end + 1;
  }
}

int SelectHeardClients(const HeardClient* heard, int count, uint32_t nowMs, const uint32_t* skip,
                       int skipCount, uint32_t* out, int capacity) {
  int stored = 0;
  for (int i = 0; i < count && stored < capacity; ++i) {
    if ((uint32_t)(nowMs - heard[i].lastHeardMs) >= kClientHeardWithinMs) continue;
    int known = 0;
    for (int j = 0; j < skipCount && !known; ++j)
      known = skip[j] == heard[i].address;
    for (int j = 0; j < stored && !known; ++j)
      known = out[j] == heard[i].address;
    if (!known) out[stored++] = heard[i].address;
  }
  return stored;
}

DestinationListOutcome PrepareDestinations(const char* text, uint16_t socketNumber) {
  DestinationTable* t = &gDestinations;
  DestinationListOutcome outcome = ParseDestinationList(text, &t->list);
  t->socketNumber = socketNumber;
  t->broadcastSentOnce = 0;
  t->lastBroadcastAt = 0;
  t->copiesSent = 0;
  t->broadcastSent = 0;
  t->oneAddressAlone = 0;
  if (outcome != kDestinationsTaken) {
    t->list.everyInterface = 0;
    t->list.clients = 0;
    t->list.count = 0;
    return outcome;
  }
  for (int i = 0; i < t->list.count; ++i)
    FillInetAddress(t->records[i], t->list.addresses[i], socketNumber);
  t->oneAddressAlone = t->list.count == 1 && !t->list.everyInterface && !t->list.clients;
  return outcome;
}

const DestinationList* LastDestinationList(void) { return &gDestinations.list; }

// With "clients" and no "*": the broadcast on the first send, then once a period.
static int IsClientsBroadcastDue(const DestinationTable* t, uint32_t nowMs) {
  return !t->broadcastSentOnce ||
         (uint32_t)(nowMs - t->lastBroadcastAt) >= kClientsBroadcastPeriodMs;
}

// A send that fails is not looked at: the other destinations still get theirs.
static void SendToListedAddresses(const DestinationTable* t, const uint8_t* datagram) {
  for (int i = 0; i < t->list.count; ++i)
    gPlatform.SendTo(Endpoint.socket, datagram, kDatagramSize, 0, t->records[i], kInetAddressSize);
}

// "clients" in the list: the clock, the "*" broadcast when it is due, the list's addresses and
// the copies to the clients heard lately.
OUT_OF_LINE static void SendToListAndClients(DestinationTable* t, const uint8_t* datagram) {
  uint32_t nowMs = gPlatform.GetTickCount();
  t->copiesSent = 0;
  t->broadcastSent = 0;
  int broadcast = t->list.everyInterface;
  if (!broadcast &&
      (datagram[kDatagramTypeByte] != kDatagramPosition || IsClientsBroadcastDue(t, nowMs))) {
    broadcast = 1;
    t->broadcastSent = 1;
    t->broadcastSentOnce = 1;
    t->lastBroadcastAt = nowMs;
  }
  if (broadcast) SendToEveryInterface(datagram);
  SendToListedAddresses(t, datagram);
  int heardCount =
      TakeHeardClients ? TakeHeardClients(t->socketNumber, t->heard, kDestinationCapacity) : 0;
  if (heardCount < 0) heardCount = 0;
  if (heardCount > kDestinationCapacity) heardCount = kDestinationCapacity;
  int chosen = SelectHeardClients(t->heard, heardCount, nowMs, t->list.addresses, t->list.count,
                                  t->chosen, kDestinationCapacity);
  for (int i = 0; i < chosen; ++i) {
    alignas(8) uint8_t record[16]; // read as a sockaddr by the platform
    FillInetAddress(record, t->chosen[i], t->socketNumber);
    gPlatform.SendTo(Endpoint.socket, datagram, kDatagramSize, 0, record, kInetAddressSize);
  }
  t->copiesSent = chosen;
}

// Without "clients" no clock is read, and no copy nor broadcast of it is ever counted (both
// counts stay as the opening cleared them).
OUT_OF_LINE static void SendToWholeList(DestinationTable* t, const uint8_t* datagram) {
  if (t->list.clients) {
    SendToListAndClients(t, datagram);
    return;
  }
  if (t->list.everyInterface) SendToEveryInterface(datagram);
  SendToListedAddresses(t, datagram);
}

// The common list, one dotted address alone, is one send and nothing else, as it always was.
void SendToDestinations(const uint8_t* datagram) {
  DestinationTable* t = &gDestinations;
  if (!t->oneAddressAlone) {
    SendToWholeList(t, datagram);
    return;
  }
  gPlatform.SendTo(Endpoint.socket, datagram, kDatagramSize, 0, t->records[0], kInetAddressSize);
}

int CountClientCopiesSent(void) { return gDestinations.copiesSent; }
int WasClientsBroadcastSent(void) { return gDestinations.broadcastSent; }

MODULE_END

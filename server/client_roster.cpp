// The roster: the worker's own table, and a published copy of it in atomic words under a
// sequence count, so that a reader on another thread copies it without a lock and without a
// torn entry: the count is odd while the worker writes, and a copy is kept only when the count
// was even and the same before and after it. Every word is stored with release and loaded with
// acquire, so that no store moves before the odd count and no load after the second look at it
// (no fences: the same order on every build, the thread sanitizer's included).
#include "server/client_roster.h"

#include <string.h>

#include <atomic>

MODULE_BEGIN

static const int kEntryWords = (int)((sizeof(RosterEntry) + 3) / 4);
static const int kReadTries = 8;

static RosterEntry Table[kRosterCapacity]; // the worker's alone
static int TableCount;

static std::atomic<uint32_t> Sequence{0};
static std::atomic<uint32_t> PublishedCount{0};
static std::atomic<uint32_t> Published[kRosterCapacity][kEntryWords];

static void PublishEntry(int index, int count) {
  uint32_t words[kEntryWords] = {0};
  memcpy(words, &Table[index], sizeof(RosterEntry));
  uint32_t s = Sequence.load(std::memory_order_relaxed);
  Sequence.store(s + 1, std::memory_order_relaxed);
  for (int w = 0; w < kEntryWords; ++w)
    Published[index][w].store(words[w], std::memory_order_release);
  PublishedCount.store((uint32_t)count, std::memory_order_release);
  Sequence.store(s + 2, std::memory_order_release);
}

void ClearRoster(void) {
  TableCount = 0;
  memset(Table, 0, sizeof Table);
  uint32_t s = Sequence.load(std::memory_order_relaxed);
  Sequence.store(s + 1, std::memory_order_relaxed);
  PublishedCount.store(0, std::memory_order_release);
  Sequence.store(s + 2, std::memory_order_release);
}

static bool SameSender(const RosterEntry* e, uint8_t transport, const uint8_t* address,
                       int addressSize) {
  return e->transport == transport && e->addressSize == addressSize &&
         memcmp(e->address, address, (size_t)addressSize) == 0;
}

// The sender's entry, a free one, or the one heard longest ago (an unsigned age, right across
// a wrap of the clock).
static int ChooseEntry(uint8_t transport, const uint8_t* address, int addressSize, uint32_t nowMs) {
  for (int i = 0; i < TableCount; ++i)
    if (SameSender(&Table[i], transport, address, addressSize)) return i;
  if (TableCount < kRosterCapacity) return TableCount++;
  int oldest = 0;
  for (int i = 1; i < TableCount; ++i)
    if (nowMs - Table[i].heardMs > nowMs - Table[oldest].heardMs) oldest = i;
  return oldest;
}

void NoteRosterReport(uint8_t transport, const uint8_t* address, int addressSize,
                      const ReportFields* fields, uint32_t nowMs) {
  if (addressSize <= 0 || addressSize > kRosterAddressSize) return;
  int i = ChooseEntry(transport, address, addressSize, nowMs);
  RosterEntry* e = &Table[i];
  memset(e, 0, sizeof *e);
  e->heardMs = nowMs;
  e->transport = transport;
  e->addressSize = (uint8_t)addressSize;
  memcpy(e->address, address, (size_t)addressSize);
  e->report = *fields;
  PublishEntry(i, TableCount);
}

int ListRosterClients(uint16_t socketId, HeardClient* out, int capacity) {
  int n = 0;
  for (int i = 0; i < TableCount && n < capacity; ++i) {
    const RosterEntry* e = &Table[i];
    if (e->transport != kReportTransportUdp || e->addressSize != 4) continue;
    if (e->report.state == kReportStopped || e->report.socketId != socketId) continue;
    memcpy(&out[n].address, e->address, 4);
    out[n].lastHeardMs = e->heardMs;
    ++n;
  }
  return n;
}

bool ReadRoster(RosterCopy* copy) {
  for (int t = 0; t < kReadTries; ++t) {
    uint32_t before = Sequence.load(std::memory_order_acquire);
    if (before & 1u) continue;
    int count = (int)PublishedCount.load(std::memory_order_acquire);
    if (count > kRosterCapacity) count = kRosterCapacity;
    uint32_t words[kEntryWords];
    for (int i = 0; i < count; ++i) {
      for (int w = 0; w < kEntryWords; ++w)
        words[w] = Published[i][w].load(std::memory_order_acquire);
      memcpy(&copy->entries[i], words, sizeof(RosterEntry));
    }
    if (Sequence.load(std::memory_order_relaxed) == before) {
      copy->count = count;
      return true;
    }
  }
  copy->count = 0;
  return false;
}

MODULE_END

// The stand-ins' one HostServices table: each named slot hands its call, with its own number of
// arguments, to the hooks of its own simulator; the fixed entry points and the switch toggles.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <vector>

#include "host/host_interface.h"
#include "tools/sim_standin/host_common.h"
#include "tools/sim_standin/host_services.h"

namespace {

// Hooks that append what they receive to global vectors stand in for a simulator, and the tests
// compare those records with the calls they made. The fixture clears the records and prepares a
// table and a full set of hooks; a test then fills the table for a host number and calls through
// its slots or through the entry points. The last two tests use neither: one drives the switch
// toggle on a bare block, the other checks the counters of a HostRecord served through the same
// kind of table.
struct Seen {
  int host;
  HostServiceCall call;
};
std::vector<Seen> gCalls;
std::vector<Seen> gKeyEvents; // slot kSlotKeyEvent, event and parameter as arguments
std::vector<Seen> gUnnamed;   // slot only
std::vector<Seen> gUpdates;   // each update as two records: its first three arguments, its last two
// -1 is no simulator's number, so a fetch that never ran cannot pass for one by simulator 0.
int gFetchHost = -1;

// Copies the call by value, so the record does not depend on the caller's HostServiceCall
// outliving the hook.
void KeepCall(int host, const HostServiceCall* call) { gCalls.push_back({host, *call}); }
void KeepKeyEvent(int host, uint32_t event, uint32_t parameter) {
  gKeyEvents.push_back({host, {kSlotKeyEvent, 2, {event, parameter, 0}}});
}
void KeepUnnamed(int host, int slot) { gUnnamed.push_back({host, {slot, 0, {0, 0, 0}}}); }
// The answer carries the simulator's number in its low bits: simulator 2 gives 0xF0000002, so the
// returned value alone shows whose hook ran.
uint32_t AnswerFetch(int host) {
  gFetchHost = host;
  return 0xF0000000u + (uint32_t)host;
}
void KeepUpdate(int host, uint32_t value, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
  // A HostServiceCall holds three arguments and an update has five, hence two records, told apart
  // by slot 0 and 1.
  gUpdates.push_back({host, {0, 3, {value, a2, a3}}});
  gUpdates.push_back({host, {1, 2, {a4, a5, 0}}});
}

// Must reach past kBackgroundImageRecordOffset plus one pointer, because the element setup gets
// only an address and cannot check the size.
struct ElementBlock {
  uint8_t bytes[80];
};

struct HostServicesTest : ::testing::Test {
  void* table[kHostServicesTableSize];
  uint32_t imageRecord[8] = {};
  // Filled by position, so the order must follow the fields of HostServicesHooks; the NULL is
  // onUnnamedSlot, which leaves unnamed slots empty.
  HostServicesHooks hooks = {KeepCall,
                             KeepKeyEvent,
                             NULL,
                             AnswerFetch,
                             KeepUpdate,
                             imageRecord,
                             kBackgroundImageRecordOffset};
  void SetUp() override {
    gCalls.clear();
    gKeyEvents.clear();
    gUnnamed.clear();
    gUpdates.clear();
    gFetchHost = -1;
    // A non-NULL pattern, so a slot found NULL later was set so by the fill and not merely left
    // alone.
    memset(table, 0xAB, sizeof table);
  }
};

// Every slot host/host_interface.h names, with the arguments the module passes it.
struct NamedSlot {
  int slot;
  int argumentCount;
};
// The key event is left out because it goes to onKeyEvent, not onCall. A count given here picks
// the function type of the call as well as the expected argument count.
const NamedSlot kNamedSlots[] = {
    {kSlotElementService1, 1}, {kSlotElementSetup, 2},    {kSlotElementService3, 1},
    {kSlotElementService4, 1}, {kSlotElementService5, 2}, {kSlotElementService6, 1},
    {kSlotElementTeardown, 1}, {kSlotMouseSetup, 3},      {kSlotMouseAttach, 2},
    {kSlotMouseDetach, 2},
};

// The cast must have as many parameters as the service takes. A count outside 1 to 3 calls
// nothing, which the caller's check for one record then catches.
void CallSlot(void** table, int slot, int count, const uintptr_t* a) {
  if (count == 1) ((HostService1)table[slot])(a[0]);
  if (count == 2) ((HostService2)table[slot])(a[0], a[1]);
  if (count == 3) ((HostService3)table[slot])(a[0], a[1], a[2]);
}

TEST_F(HostServicesTest, EveryNamedSlotHandsItsArgumentsToItsOwnSimulator) {
  hooks.imageRecord = NULL;
  FillHostServices(0, table, &hooks);
  // Both tables are filled before the first call, so services that remembered only the latest
  // simulator would report the wrong host.
  void* other[kHostServicesTableSize];
  FillHostServices(1, other, &hooks);
  uintptr_t element[16] = {};
  for (const NamedSlot& s : kNamedSlots) {
    SCOPED_TRACE(s.slot);
    for (int host = 0; host < 2; ++host) {
      gCalls.clear();
      // The element setup's first argument is an element it may write into.
      uintptr_t a[3] = {(uintptr_t)element, 0x2000u + (uintptr_t)s.slot, 0x3000u + (uintptr_t)host};
      // Each position has its own base, so swapped arguments show: slot 25 gets 0x2019 as its
      // second. The element setup keeps the real address in the first.
      if (s.slot != kSlotElementSetup) a[0] = 0x1000u + (uintptr_t)s.slot;
      CallSlot(host == 0 ? table : other, s.slot, s.argumentCount, a);
      // Stops the test here on failure, since the next lines index the first record.
      ASSERT_EQ(gCalls.size(), 1u);
      EXPECT_EQ(gCalls[0].host, host);
      EXPECT_EQ(gCalls[0].call.slot, s.slot);
      ASSERT_EQ(gCalls[0].call.argumentCount, s.argumentCount);
      for (int i = 0; i < s.argumentCount; ++i)
        EXPECT_EQ(gCalls[0].call.arguments[i], a[i]) << "argument " << i;
    }
  }
  EXPECT_TRUE(gKeyEvents.empty());
  for (uintptr_t word : element)
    EXPECT_EQ(word, 0u) << "no image record given, nothing written";
}

TEST_F(HostServicesTest, KeyEventGoesToItsHookAlone) {
  FillHostServices(1, table, &hooks);
  ((HostService2)table[kSlotKeyEvent])(kEventToggleBit08, 7);
  ASSERT_EQ(gKeyEvents.size(), 1u);
  EXPECT_EQ(gKeyEvents[0].host, 1);
  EXPECT_EQ(gKeyEvents[0].call.arguments[0], kEventToggleBit08);
  EXPECT_EQ(gKeyEvents[0].call.arguments[1], 7u);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(HostServicesTest, ElementSetupWritesTheImageRecordAtItsOffsetAfterTheCall) {
  FillHostServices(0, table, &hooks);
  ElementBlock element;
  // The fill makes a stray write visible: outside the record word, each byte must still be 0xEE.
  memset(element.bytes, 0xEE, sizeof element.bytes);
  ((HostService2)table[kSlotElementSetup])((uintptr_t)&element, 0x4C0000);
  uintptr_t written;
  // Copied out bytewise because a byte block promises no alignment for a pointer at this offset.
  memcpy(&written, element.bytes + kBackgroundImageRecordOffset, sizeof written);
  EXPECT_EQ(written, (uintptr_t)imageRecord);
  for (size_t i = 0; i < sizeof element.bytes; ++i) {
    // The word is as wide as a pointer of this build, 8 bytes in a 64-bit one, and not the 4 of
    // the 32-bit layout.
    bool inRecordWord =
        i >= kBackgroundImageRecordOffset && i < kBackgroundImageRecordOffset + sizeof written;
    if (inRecordWord) continue;
    EXPECT_EQ(element.bytes[i], 0xEE) << "byte " << i;
  }
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].call.arguments[1], 0x4C0000u);
}

TEST_F(HostServicesTest, UnnamedSlotsAreEmptyOrGoToTheirHookWithTheirNumber) {
  FillHostServices(0, table, &hooks);
  std::vector<bool> named(kHostServicesTableSize, false);
  for (const NamedSlot& s : kNamedSlots)
    named[s.slot] = true;
  named[kSlotKeyEvent] = true;
  for (int slot = 0; slot < kHostServicesTableSize; ++slot)
    EXPECT_EQ(table[slot] == NULL, !named[slot]) << "slot " << slot;

  // The services work from their own copy of the hooks, so this change counts only after the next
  // fill.
  hooks.onUnnamedSlot = KeepUnnamed;
  FillHostServices(1, table, &hooks);
  for (int slot = 0; slot < kHostServicesTableSize; ++slot) {
    // Must stop on NULL, because the slot is called below.
    ASSERT_NE(table[slot], nullptr) << "slot " << slot;
    if (named[slot]) continue;
    gUnnamed.clear();
    ((void (*)(void))table[slot])(); // natively the hook may return: no stack to mend
    ASSERT_EQ(gUnnamed.size(), 1u) << "slot " << slot;
    EXPECT_EQ(gUnnamed[0].host, 1);
    EXPECT_EQ(gUnnamed[0].call.slot, slot);
  }
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(HostServicesTest, FixedEntryPointsAnswerForTheirOwnSimulator) {
  FillHostServices(0, table, &hooks);
  // Overwrites the same table, yet simulator 0 must still answer: the entry points are found by
  // number, not through the table.
  FillHostServices(2, table, &hooks);
  EXPECT_EQ(HostFetchEntryOf(2)(), 0xF0000002u);
  EXPECT_EQ(gFetchHost, 2);
  EXPECT_EQ(HostFetchEntryOf(0)(), 0xF0000000u);
  EXPECT_EQ(gFetchHost, 0);
  HostUpdateEntryOf(2)(11, 22, 33, 44, 55);
  ASSERT_EQ(gUpdates.size(), 2u);
  EXPECT_EQ(gUpdates[0].host, 2);
  EXPECT_EQ(gUpdates[0].call.arguments[0], 11u);
  EXPECT_EQ(gUpdates[0].call.arguments[1], 22u);
  EXPECT_EQ(gUpdates[0].call.arguments[2], 33u);
  EXPECT_EQ(gUpdates[1].call.arguments[0], 44u);
  EXPECT_EQ(gUpdates[1].call.arguments[1], 55u);
  // Without hooks the fetch answers 0 and the update does nothing.
  HostServicesHooks none = {};
  FillHostServices(1, table, &none);
  EXPECT_EQ(HostFetchEntryOf(1)(), 0u);
  HostUpdateEntryOf(1)(1, 2, 3, 4, 5);
  // Still the two records of the single update above.
  EXPECT_EQ(gUpdates.size(), 2u);
}

TEST(SwitchToggles, EachToggleEventFlipsItsBitAndNoOther) {
  struct Case {
    uint32_t event;
    uint8_t bit;
  };
  const Case cases[] = {{kEventToggleBit08, kSwitchBit08},
                        {kEventToggleBit04, kSwitchBit04},
                        {kEventReceiverStart, 0},
                        {kEventClockHour, 0},
                        {0, 0},
                        {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    uint8_t block[kHostGlobalsMinimumSize] = {};
    // Both switch bits start clear among set ones: flipping 0x08 gives 0xF9 and flipping 0x04
    // gives 0xF5, while an event with bit 0 leaves 0xF1.
    block[kGlobalsSwitchByte] = 0xF1;
    EXPECT_EQ(ToggleSwitchBit(block, c.event), c.bit);
    EXPECT_EQ(block[kGlobalsSwitchByte], (uint8_t)(0xF1 ^ c.bit));
    ToggleSwitchBit(block, c.event);
    EXPECT_EQ(block[kGlobalsSwitchByte], 0xF1) << "a second event flips back";
  }
}

// A stand-in's HostRecord behind its table: calls counted by slot, the mouse setup's list and
// size pointer checked, key events applied, fetch and update recorded.
TEST(ServedHostRecord, CountsCallsKeepsTheMouseListAndAppliesKeyEvents) {
  static uint8_t block[kHostGlobalsMinimumSize];
  static HostRecord host;
  InitHostRecord(&host, block, (uintptr_t)block, 0, [] { return (uint64_t)1; });
  void* table[kHostServicesTableSize];
  uint32_t image[8] = {};
  ServeHostRecord(0, &host, table, NULL, NULL);
  ((HostService1)table[kSlotElementService1])(0);
  ((HostService1)table[kSlotElementService1])(0);
  ((HostService3)table[kSlotMouseSetup])(0x5000, 0x6000, (uintptr_t)image + kImageSizeOffset);
  EXPECT_EQ(host.mouseSetupSizeOk.load(), 0u) << "no image record given: no size pointer is right";
  // Serving the same record again brings in the image but keeps its counts, so the totals checked
  // below span both tables.
  ServeHostRecord(0, &host, table, image, NULL);
  ((HostService3)table[kSlotMouseSetup])(0x5000, 0x6000, (uintptr_t)image + kImageSizeOffset);
  EXPECT_EQ(host.mouseSetupSizeOk.load(), 1u);
  ((HostService3)table[kSlotMouseSetup])(0x5000, 0x6000, (uintptr_t)image);
  // The flag follows the latest call: a pointer to the image's start, not to its size field, takes
  // it back to 0.
  EXPECT_EQ(host.mouseSetupSizeOk.load(), 0u);
  EXPECT_EQ(host.mouseAreas, 0x5000u);
  block[kGlobalsSwitchByte] = 0;
  ((HostService2)table[kSlotKeyEvent])(kEventToggleBit04, 0);
  EXPECT_EQ(block[kGlobalsSwitchByte], kSwitchBit04);
  EXPECT_EQ(host.eventToggle04.load(), 1u);
  EXPECT_EQ(host.slotCalls[kSlotElementService1].load(), 2u);
  EXPECT_EQ(host.slotCalls[kSlotMouseSetup].load(), 3u);
  // Key events are counted by slot too, although they arrive through a hook of their own.
  EXPECT_EQ(host.slotCalls[kSlotKeyEvent].load(), 1u);
  uint32_t fetched = HostFetchEntryOf(0)();
  EXPECT_EQ(host.fetchCalls.load(), 1u);
  // The fetched value goes back as the first argument, the pairing that must count as no fault.
  HostUpdateEntryOf(0)(fetched, kHostEntryArgument2, kHostEntryArgument3, 0, 1);
  EXPECT_EQ(host.updateCalls.load(), 1u);
  EXPECT_EQ(host.updateArgumentFaults.load(), 0u);
}

} // namespace

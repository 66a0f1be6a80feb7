// The stand-ins' HostServices table: one service per named slot and simulator, each knowing its
// numbers, and the fixed entry points' recorders; all of them hand over to the user's hooks.
#include "tools/sim_standin/host_services.h"

#include <string.h>

// Lets plain function pointers, which carry no context, report which simulator and slot they were
// called for. Each template instance has both numbers built in and uses the simulator number to
// find its hooks in this shared array. FillHostServices stores the hooks before it fills the
// table; service calls then pass through ServeCall, while fetch and update go straight to their
// own hooks. Hooks are looked up at each call, so filling a simulator's table again also changes
// what its existing entries do.
static HostServicesHooks gHooks[kMostServedHosts];

// Key events go only to onKeyEvent and never reach onCall. For other slots, count tells the hook
// how many of the three values were really passed; the rest are 0.
static void ServeCall(int host, int slot, int count, uintptr_t a, uintptr_t b, uintptr_t c) {
  const HostServicesHooks* hooks = &gHooks[host];
  if (slot == kSlotKeyEvent) {
    if (hooks->onKeyEvent) hooks->onKeyEvent(host, (uint32_t)a, (uint32_t)b);
    return;
  }
  HostServiceCall call = {slot, count, {a, b, c}};
  if (hooks->onCall) hooks->onCall(host, &call);
  if (slot == kSlotElementSetup && hooks->imageRecord) {
    uintptr_t record = (uintptr_t)hooks->imageRecord;
    // Stores the pointer itself in the caller's element, after onCall has run. memcpy avoids
    // assuming that the offset is aligned for a pointer.
    memcpy((uint8_t*)a + hooks->imageRecordOffset, &record, sizeof record);
  }
}

template <int Host, int Slot> static void HOST_CALL Serve1(uintptr_t a) {
  ServeCall(Host, Slot, 1, a, 0, 0);
}
template <int Host, int Slot> static void HOST_CALL Serve2(uintptr_t a, uintptr_t b) {
  ServeCall(Host, Slot, 2, a, b, 0);
}
template <int Host, int Slot> static void HOST_CALL Serve3(uintptr_t a, uintptr_t b, uintptr_t c) {
  ServeCall(Host, Slot, 3, a, b, c);
}
template <int Host, int Slot> static void HOST_CALL ServeUnnamed(void) {
  // No null test is made here, because FillTable installs this entry only when the hook is set.
  gHooks[Host].onUnnamedSlot(Host, Slot);
}

template <int Host, int Slot> static void FillUnnamed(void** table) {
  table[Slot] = (void*)&ServeUnnamed<Host, Slot>;
  // The constexpr condition ends the recursion at compile time; an ordinary if would keep
  // instantiating slots beyond the table.
  if constexpr (Slot + 1 < kHostServicesTableSize) FillUnnamed<Host, Slot + 1>(table);
}

// The slots the modules call, each with its number of arguments.
template <int Host> static void FillNamed(void** table) {
  table[kSlotElementService1] = (void*)&Serve1<Host, kSlotElementService1>;
  table[kSlotElementSetup] = (void*)&Serve2<Host, kSlotElementSetup>;
  table[kSlotElementService3] = (void*)&Serve1<Host, kSlotElementService3>;
  table[kSlotElementService4] = (void*)&Serve1<Host, kSlotElementService4>;
  table[kSlotElementService5] = (void*)&Serve2<Host, kSlotElementService5>;
  table[kSlotElementService6] = (void*)&Serve1<Host, kSlotElementService6>;
  table[kSlotElementTeardown] = (void*)&Serve1<Host, kSlotElementTeardown>;
  table[kSlotMouseSetup] = (void*)&Serve3<Host, kSlotMouseSetup>;
  table[kSlotMouseAttach] = (void*)&Serve2<Host, kSlotMouseAttach>;
  table[kSlotMouseDetach] = (void*)&Serve2<Host, kSlotMouseDetach>;
  table[kSlotKeyEvent] = (void*)&Serve2<Host, kSlotKeyEvent>;
}

template <int Host> static void FillTable(void** table) {
  if (gHooks[Host].onUnnamedSlot)
    FillUnnamed<Host, 0>(table);
  else
    memset(table, 0, sizeof(void*) * kHostServicesTableSize);
  // Must come last, since FillUnnamed and memset cover the named slots too.
  FillNamed<Host>(table);
}

template <int Host> static uint32_t HOST_CALL FetchEntry(void) {
  return gHooks[Host].onFetch ? gHooks[Host].onFetch(Host) : 0;
}
template <int Host>
static void HOST_CALL UpdateEntry(uint32_t value, uint32_t a2, uint32_t a3, uint32_t a4,
                                  uint32_t a5) {
  if (gHooks[Host].onUpdate) gHooks[Host].onUpdate(Host, value, a2, a3, a4, a5);
}

static_assert(kMostServedHosts == 3, "one case per served simulator below");

void FillHostServices(int host, void** table, const HostServicesHooks* hooks) {
  // The hooks are copied, so the caller's structure need not outlive the call. host must be 0 to
  // 2, as it indexes the array unchecked.
  gHooks[host] = *hooks;
  if (host == 0) FillTable<0>(table);
  if (host == 1) FillTable<1>(table);
  if (host == 2) FillTable<2>(table);
}

HostEntryFetch HostFetchEntryOf(int host) {
  // A run-time number cannot select a template instance, so the instances are listed in simulator
  // order.
  static const HostEntryFetch entries[kMostServedHosts] = {&FetchEntry<0>, &FetchEntry<1>,
                                                           &FetchEntry<2>};
  return entries[host];
}

HostEntryUpdate HostUpdateEntryOf(int host) {
  static const HostEntryUpdate entries[kMostServedHosts] = {&UpdateEntry<0>, &UpdateEntry<1>,
                                                            &UpdateEntry<2>};
  return entries[host];
}

uint8_t ToggleSwitchBit(uint8_t* globals, uint32_t event) {
  uint8_t bit = event == kEventToggleBit08   ? kSwitchBit08
                : event == kEventToggleBit04 ? kSwitchBit04
                                             : 0;
  // The exclusive or is atomic, so two toggles raised on different threads cannot lose a flip.
  // Relaxed order promises nothing about other fields. An unrelated event changes nothing and
  // returns 0.
  if (bit) __atomic_fetch_xor(&globals[kGlobalsSwitchByte], bit, __ATOMIC_RELAXED);
  return bit;
}

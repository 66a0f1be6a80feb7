// Calls from a module into the host.
#include "host/host_calls.h"

// Each service call looks up its slot in the table the host supplied and calls it through the
// pointer type that matches its argument count.
MODULE_BEGIN

ImportTableRecord ImportTable = {{kImportIdServices, 0}, {kImportIdGlobals, 0}};
double RunState = 0.0;

// The 32-bit constants go through uintptr_t to reach pointer width before they become function
// pointers.
HostEntryPoints gHostEntryPoints = {(HostEntryFetch)(uintptr_t)kHostEntryFetch,
                                    (HostEntryUpdate)(uintptr_t)kHostEntryUpdate};

// Reads the table's address afresh each time, so ImportTable.services must be filled before any
// call.
static void* ServiceAt(int slot) { return HostServicesOf(&ImportTable)[slot]; }

void CallHostService1(int slot, uintptr_t a) { ((HostService1)ServiceAt(slot))(a); }
void CallHostService2(int slot, uintptr_t a, uintptr_t b) {
  ((HostService2)ServiceAt(slot))(a, b);
}
void CallHostService3(int slot, uintptr_t a, uintptr_t b, uintptr_t c) {
  ((HostService3)ServiceAt(slot))(a, b, c);
}
void RaiseHostEvent(uint32_t event, uint32_t parameter) {
  CallHostService2(kSlotKeyEvent, event, parameter);
}

void CallHostEntryPoints(void) {
  uint32_t value = gHostEntryPoints.fetch();
  gHostEntryPoints.update(value, kHostEntryArgument2, kHostEntryArgument3, 0, 1);
}

MODULE_END

// Calls from a module into the host: its services by slot, its key events and its two fixed
// entry points. Every module reaches the host through its own ImportTable.
#pragma once

#include "host/host_interface.h"
#include "host/module.h"

MODULE_BEGIN

// Filled by the host before the first gauge routine runs.
MODULE_EXPORT ImportTableRecord ImportTable;

// The module's run state: 0.0 stopped, 1.0 running. Host's thread only.
extern double RunState;

inline uint8_t* HostGlobals(void) { return HostGlobalsOf(&ImportTable); }

void CallHostService1(int slot, uintptr_t a);
void CallHostService2(int slot, uintptr_t a, uintptr_t b);
void CallHostService3(int slot, uintptr_t a, uintptr_t b, uintptr_t c);
void RaiseHostEvent(uint32_t event, uint32_t parameter); // slot 36

// The fixed entry points. In the .gau they are the host's absolute addresses; a native test
// points them at its own recorders.
typedef struct HostEntryPoints {
  HostEntryFetch fetch;   // 0x20E77F00
  HostEntryUpdate update; // 0x20E37070
} HostEntryPoints;
extern HostEntryPoints gHostEntryPoints;
void CallHostEntryPoints(void); // fetch, then update with its result and the fixed arguments

MODULE_END

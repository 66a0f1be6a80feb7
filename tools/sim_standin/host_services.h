// The simulator's HostServices table and fixed entry points as every stand-in serves them: each
// slot that host/host_interface.h names gets a small service that hands the call to its user's
// hooks, and the two entry points are recorders that do the same. One process may play several
// simulators at once (the harness's server and client, the frame tests' own), each by number.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"

// The table's length: the modules use slots 24 to 36 of it.
static const int kHostServicesTableSize = 64;

// The simulators one process plays at once, by number: the stand-in programs and the Wine
// tests' host play 0, the harness its sides 0 (server) and 1 (client), the frame tests 2.
static const int kMostServedHosts = 3;
static const int kFrameTestHost = 2;

typedef struct HostServiceCall {
  int slot;
  int argumentCount; // 1 to 3
  uintptr_t arguments[3];
} HostServiceCall;

typedef struct HostServicesHooks {
  // Every call of a named slot but the key event, on the caller's thread; NULL: not recorded.
  void (*onCall)(int host, const HostServiceCall* call);
  // The key event (slot 36), on whichever thread raises it; NULL: ignored.
  void (*onKeyEvent)(int host, uint32_t event, uint32_t parameter);
  // A slot the table does not name. The call's argument count is unknown, so the hook must not
  // return. NULL: such slots stay empty.
  void (*onUnnamedSlot)(int host, int slot);
  // The fixed entry points; NULL: fetch answers 0, update does nothing.
  uint32_t (*onFetch)(int host);
  void (*onUpdate)(int host, uint32_t value, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
  // The element setup (slot 25) writes this address into the element at `imageRecordOffset`
  // after onCall: kBackgroundImageRecordOffset in the 32-bit layout, the record field's offset
  // in a native build. NULL: nothing written.
  const void* imageRecord;
  uint32_t imageRecordOffset;
} HostServicesHooks;

// Fills `table` (kHostServicesTableSize slots) with simulator `host`'s services and keeps a
// copy of its hooks.
void FillHostServices(int host, void** table, const HostServicesHooks* hooks);
// Simulator `host`'s fixed entry points, as the module calls them.
HostEntryFetch HostFetchEntryOf(int host);
HostEntryUpdate HostUpdateEntryOf(int host);

// The simulator's answer to a toggle event: flips bit 0x08 or 0x04 of the switch byte at once
// for every thread. Returns the bit flipped, 0 for any other event.
uint8_t ToggleSwitchBit(uint8_t* globals, uint32_t event);

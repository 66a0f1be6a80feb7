// The engine-level test harness: it plays the simulator's side for native tests. Each of the
// two sides (a server module and a client module, one process) gets its own host: a global
// data block, a service table whose key-event slot records events and flips switch bits as the
// simulator does, and recorders for the two fixed entry points. Beside it: the host thread's
// message loop, settings folders, a capture of sent datagrams and a gate for sleeps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/host_interface.h"
#include "tools/sim_standin/host_services.h"

enum HarnessSide { kHarnessServer = 0, kHarnessClient = 1 };

static const int kHarnessServiceSlots = kHostServicesTableSize;
static const int kHarnessEventCapacity = 8192;
static const int kDatagramSizeForCapture = 64; // room for a Report, 64 bytes

typedef struct HarnessEvent {
  uint32_t event;
  uint32_t parameter;
  uint32_t sequence; // order among this host's events and entry-point calls
} HarnessEvent;

typedef struct HarnessUpdateCall {
  uint32_t arguments[5];
  uint32_t sequence;
  uint8_t record[kPositionRecordSize]; // HostGlobals 1376..1411 when the call came
  uint8_t switchByte;                  // HostGlobals 3340 when the call came
} HarnessUpdateCall;

// ---- The simulated hosts ----
// Zeroes the block, forgets every record, flips switch bits again, no byte set on update.
void ResetHarnessHost(int side);
uint8_t* HarnessGlobals(int side); // kHostGlobalsMinimumSize bytes
void** HarnessServices(int side);  // kHarnessServiceSlots slots, each named one served
HostEntryFetch HarnessFetchEntry(int side);
HostEntryUpdate HarnessUpdateEntry(int side);
// The value the fetch entry point returns (and the update entry point should get back).
uint32_t HarnessFetchValue(int side);

// Events 66240 and 65751 flip bits 0x08 and 0x04 at offset 3340 unless this is set to 0.
void SetHarnessFlipsSwitchBits(int side, int on);
// The update entry point writes this into offset 3340 (as a host may); -1 leaves it alone.
void SetHarnessSwitchByteOnUpdate(int side, int value);

// Records, safe to read from any thread while engines run.
int HarnessEventCount(int side);
int HarnessCountEvent(int side, uint32_t event);
int HarnessCopyEvents(int side, HarnessEvent* out, int capacity); // returns how many copied
int HarnessFetchCount(int side);
int HarnessUpdateCount(int side);
int HarnessLastUpdate(int side, HarnessUpdateCall* out); // 0 when there was none
uint32_t HarnessLastFetchSequence(int side);

// ---- The host thread's message loop (timers) ----
// Serves due timers and checks `condition` until it holds or `timeoutMs` has passed.
// Returns whether the condition held.
template <typename Condition> bool PumpUntil(Condition condition, uint32_t timeoutMs);
void PumpHostMessages(uint32_t milliseconds);
uint64_t HarnessNowMs(void);

// ---- Settings folders ----
// Makes a fresh folder holding "tandemix.ini" with `iniText`, the process's current directory
// (the server's settings) and the stand-in's drive root (the client's) both. Returns the
// folder's path, valid until LeaveSettingsFolder.
const char* EnterSettingsFolder(const char* iniText);
void LeaveSettingsFolder(void);

// ---- Sent datagrams ----
// Puts a recorder in front of gPlatform.SendTo (install the fake first, if any). A send goes
// on to the entry it replaced only to a loopback address or to a non-IPv4 destination
// (nothing but the simulated sockets of the fake can carry those); any other destination is
// held back and counted as a violation.
void InstallSendCapture(void);
void RemoveSendCapture(void);
int CapturedSendCount(void);
// Copies the `index`-th captured datagram (40 bytes) and its length; 0 when out of range.
int CapturedSendAt(int index, uint8_t* datagram, int* length);
int CapturedSendViolations(void);

// ---- A gate for the engines' pauses ----
// Sleeps of exactly `gatedMs`, and waits for a datagram (select) of that bound, which are the
// client's pauses, wait at the gate until it opens (a gated select then reports the time run
// out); all others pass.
void InstallSleepGate(uint32_t gatedMs);
void OpenSleepGate(void);
void RemoveSleepGate(void); // opens the gate first
int SleepersAtGate(void);

// ---- A loopback sender for the client's endpoint ----
int OpenLoopbackSender(void);                                       // 1 when open
void SendLoopback(uint16_t port, const uint8_t* bytes, int length); // to 127.0.0.1:port
void CloseLoopbackSender(void);

// UDP ports for this process's tests, apart from other processes' as far as the pid goes.
uint16_t HarnessPort(int index);
// The SocketID whose wire socket number is `port`: the two bytes swapped.
uint16_t SocketIdForPort(uint16_t port);

#include "tests/harness/host_harness_pump.h"

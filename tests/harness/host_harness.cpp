// The simulated hosts and the test knobs around the platform seam. Native tests only.
#include "tests/harness/host_harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/support/test_support.h"
#include "tools/sim_standin/host_services.h"

namespace {

// Plays two simulator hosts and hooks the platform table for tests. Calls a module makes through a
// host's table or entry points reach the Record functions, which log them under that host's lock;
// the accessors read the log under the same lock. Key events, fetches and updates draw on one
// sequence counter per host, so their order can be compared. The send capture and the sleep gate
// replace entries of gPlatform and forward to the function they displaced, so they are installed
// before the calls they are to catch.
struct SimulatedHost {
  uint8_t globals[kHostGlobalsMinimumSize];
  void* services[kHostServicesTableSize];
  std::mutex lock; // guards the records below and the block's switch byte flips
  HarnessEvent events[kHarnessEventCapacity];
  int eventCount;
  uint32_t sequence;
  int fetchCount;
  uint32_t lastFetchSequence;
  int updateCount;
  HarnessUpdateCall lastUpdate;
  int flipsSwitchBits;
  int switchByteOnUpdate;
};
SimulatedHost gHosts[2];

// Different bases tell which host answered a fetch.
const uint32_t kFetchValues[2] = {0x5E470000u, 0xC1E70000u};

void RecordKeyEvent(int side, uint32_t event, uint32_t parameter) {
  SimulatedHost& host = gHosts[side];
  std::lock_guard<std::mutex> hold(host.lock);
  // Events beyond the capacity are still counted but neither stored nor given a sequence number,
  // so eventCount can exceed the array and readers must clamp it.
  if (host.eventCount < kHarnessEventCapacity) {
    HarnessEvent& e = host.events[host.eventCount];
    e.event = event;
    e.parameter = parameter;
    e.sequence = ++host.sequence;
  }
  ++host.eventCount;
  // The simulator's toggles: each event flips its bit of the switch byte.
  if (host.flipsSwitchBits) ToggleSwitchBit(host.globals, event);
}

uint32_t RecordFetch(int side) {
  SimulatedHost& host = gHosts[side];
  std::lock_guard<std::mutex> hold(host.lock);
  ++host.fetchCount;
  host.lastFetchSequence = ++host.sequence;
  // The count makes successive results differ: the server's first fetch after a reset returns
  // 0x5E470001, its second 0x5E470002.
  return kFetchValues[side] + (uint32_t)host.fetchCount;
}

void RecordUpdate(int side, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  SimulatedHost& host = gHosts[side];
  std::lock_guard<std::mutex> hold(host.lock);
  ++host.updateCount;
  HarnessUpdateCall& u = host.lastUpdate;
  u.arguments[0] = a;
  u.arguments[1] = b;
  u.arguments[2] = c;
  u.arguments[3] = d;
  u.arguments[4] = e;
  u.sequence = ++host.sequence;
  // The position record and switch byte are copied as they stood at the call, before the override
  // below can change the byte.
  memcpy(u.record, host.globals + kGlobalsPosition, kPositionRecordSize);
  u.switchByte = host.globals[kGlobalsSwitchByte];
  if (host.switchByteOnUpdate >= 0)
    host.globals[kGlobalsSwitchByte] = (uint8_t)host.switchByteOnUpdate;
}

// Each side's table: every named slot served, the key event recorded; no other slot.
const HostServicesHooks kHarnessHooks = {NULL,         RecordKeyEvent, NULL, RecordFetch,
                                         RecordUpdate, NULL,           0};

// Served from the start: a test may hand a module the entry points before any reset.
bool ServeHarnessHosts() {
  FillHostServices(kHarnessServer, gHosts[kHarnessServer].services, &kHarnessHooks);
  FillHostServices(kHarnessClient, gHosts[kHarnessClient].services, &kHarnessHooks);
  return true;
}
// The initialiser runs for its side effect, filling both tables. It stands below gHosts and the
// hooks because objects in one file are initialised in order.
[[maybe_unused]] const bool gHarnessHostsServed = ServeHarnessHosts();

} // namespace

void ResetHarnessHost(int side) {
  SimulatedHost& host = gHosts[side];
  std::lock_guard<std::mutex> hold(host.lock);
  // Cleared and refilled in place, so addresses a module already holds stay valid. The members are
  // reset one by one because the mutex, held here, must not be overwritten.
  memset(host.globals, 0, sizeof host.globals);
  FillHostServices(side, host.services, &kHarnessHooks);
  host.eventCount = 0;
  host.sequence = 0;
  host.fetchCount = 0;
  host.lastFetchSequence = 0;
  host.updateCount = 0;
  memset(&host.lastUpdate, 0, sizeof host.lastUpdate);
  host.flipsSwitchBits = 1;
  // Negative leaves the switch byte alone on an update. Static storage starts this at 0, which
  // would clear the byte each time, so reset a host before relying on that byte.
  host.switchByteOnUpdate = -1;
}

uint8_t* HarnessGlobals(int side) { return gHosts[side].globals; }
void** HarnessServices(int side) { return gHosts[side].services; }
HostEntryFetch HarnessFetchEntry(int side) { return HostFetchEntryOf(side); }
HostEntryUpdate HarnessUpdateEntry(int side) { return HostUpdateEntryOf(side); }
// Repeats the value of the latest fetch without counting a new one; before the first fetch it is
// the bare base.
uint32_t HarnessFetchValue(int side) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  return kFetchValues[side] + (uint32_t)gHosts[side].fetchCount;
}

void SetHarnessFlipsSwitchBits(int side, int on) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  gHosts[side].flipsSwitchBits = on;
}
void SetHarnessSwitchByteOnUpdate(int side, int value) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  gHosts[side].switchByteOnUpdate = value;
}

int HarnessEventCount(int side) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  return gHosts[side].eventCount;
}
// Looks only at stored events, so the result can fall short once the capacity is passed.
int HarnessCountEvent(int side, uint32_t event) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  int n = 0;
  int stored = gHosts[side].eventCount < kHarnessEventCapacity ? gHosts[side].eventCount
                                                               : kHarnessEventCapacity;
  for (int i = 0; i < stored; ++i)
    n += gHosts[side].events[i].event == event;
  return n;
}
int HarnessCopyEvents(int side, HarnessEvent* out, int capacity) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  int n = gHosts[side].eventCount;
  if (n > kHarnessEventCapacity) n = kHarnessEventCapacity;
  if (n > capacity) n = capacity;
  memcpy(out, gHosts[side].events, sizeof(HarnessEvent) * (size_t)n);
  return n;
}
int HarnessFetchCount(int side) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  return gHosts[side].fetchCount;
}
int HarnessUpdateCount(int side) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  return gHosts[side].updateCount;
}
// Copies the record even when there was no update; the return of 0 then tells the caller that it
// means nothing.
int HarnessLastUpdate(int side, HarnessUpdateCall* out) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  *out = gHosts[side].lastUpdate;
  return gHosts[side].updateCount > 0;
}
uint32_t HarnessLastFetchSequence(int side) {
  std::lock_guard<std::mutex> hold(gHosts[side].lock);
  return gHosts[side].lastFetchSequence;
}

// ---- The message loop ----

uint64_t HarnessNowMs(void) {
  // The monotonic clock does not jump when the wall clock is set, so differences between two
  // readings are usable as elapsed time.
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}

void PumpHostMessages(uint32_t milliseconds) { PosixPumpMessages(milliseconds); }

// ---- Settings folders ----

namespace {
test_support::WorkFolder gSettingsFolder;
} // namespace

const char* EnterSettingsFolder(const char* iniText) {
  // Only one folder is held at a time: entering again leaves the earlier one first.
  if (!gSettingsFolder.Folder().empty()) LeaveSettingsFolder();
  if (!gSettingsFolder.Enter("tandemix-engines")) return NULL;
  test_support::SaveWholeFile(gSettingsFolder.PathOf("tandemix.ini"), iniText);
  // A settings file looked up at the drive's root is now the one just written.
  PosixSetDriveRoot(gSettingsFolder.Folder().c_str());
  return gSettingsFolder.Folder().c_str();
}

void LeaveSettingsFolder(void) {
  if (gSettingsFolder.Folder().empty()) return;
  gSettingsFolder.Leave();
}

// ---- Sent datagrams ----

namespace {
const int kCaptureCapacity = 4096;
struct Capture {
  std::mutex lock;
  uint8_t datagrams[kCaptureCapacity][kDatagramSizeForCapture];
  int lengths[kCaptureCapacity];
  int count;
  int violations;
  int (*forward)(PlatformSocket, const void*, int, int, const void*, int);
};
Capture gCapture;

// Bytes 0-1 hold the family, 2-3 the port and 4-7 the IPv4 address, so 127 in byte 4 means
// loopback. A missing or short address, or another family, also counts as allowed.
bool IsLoopbackOrNotInet(const void* to, int toLength) {
  if (!to || toLength < 8) return true;
  const uint8_t* a = (const uint8_t*)to;
  uint16_t family = (uint16_t)(a[0] | (a[1] << 8));
  if (family != kAddressFamilyInet) return true;
  return a[4] == 127;
}

int CaptureSendTo(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
                  int toLength) {
  bool allowed = IsLoopbackOrNotInet(to, toLength);
  {
    std::lock_guard<std::mutex> hold(gCapture.lock);
    if (gCapture.count < kCaptureCapacity) {
      int n = length < kDatagramSizeForCapture ? length : kDatagramSizeForCapture;
      // The unused tail is zeroed, as CapturedSendAt copies out the whole slot. The length kept is
      // the full one, even when the bytes were cut to fit.
      memset(gCapture.datagrams[gCapture.count], 0, kDatagramSizeForCapture);
      if (n > 0) memcpy(gCapture.datagrams[gCapture.count], buffer, (size_t)n);
      gCapture.lengths[gCapture.count] = length;
    }
    ++gCapture.count;
    if (!allowed) ++gCapture.violations;
  }
  // The sender is told that everything went out, so it carries on as after a normal send. The lock
  // is already released, so a forwarded send does not hold up readers.
  if (!allowed) return length; // never leaves this machine
  return gCapture.forward(s, buffer, length, flags, to, toLength);
}
} // namespace

void InstallSendCapture(void) {
  std::lock_guard<std::mutex> hold(gCapture.lock);
  gCapture.count = 0;
  gCapture.violations = 0;
  // On a repeated install the entry is already CaptureSendTo; saving it as its own forward would
  // recurse without end. The forward is set before the hook goes in, so the first caught call
  // finds it.
  if (gPlatform.SendTo != &CaptureSendTo) gCapture.forward = gPlatform.SendTo;
  OVERRIDE_PLATFORM_CALL(SendTo, &CaptureSendTo);
}
void RemoveSendCapture(void) {
  // Restores only its own hook; an override placed over it later stays. The captured datagrams
  // remain readable.
  if (gPlatform.SendTo == &CaptureSendTo) OVERRIDE_PLATFORM_CALL(SendTo, gCapture.forward);
}
int CapturedSendCount(void) {
  std::lock_guard<std::mutex> hold(gCapture.lock);
  return gCapture.count;
}
int CapturedSendAt(int index, uint8_t* datagram, int* length) {
  std::lock_guard<std::mutex> hold(gCapture.lock);
  // The count includes datagrams that came after the slots were full, so both limits are checked.
  if (index < 0 || index >= gCapture.count || index >= kCaptureCapacity) return 0;
  memcpy(datagram, gCapture.datagrams[index], kDatagramSizeForCapture);
  if (length) *length = gCapture.lengths[index];
  return 1;
}
int CapturedSendViolations(void) {
  std::lock_guard<std::mutex> hold(gCapture.lock);
  return gCapture.violations;
}

// ---- The sleep gate ----

namespace {
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open;
  uint32_t gatedMs;
  int sleepers;
  void (*forward)(uint32_t);
  int (*forwardSelect)(PlatformSocket, uint32_t);
};
Gate gGate;

// Waiting releases the lock, which lets SleepersAtGate see the thread and OpenSleepGate free it.
// Once open, the gate lets gated calls through at once until it is installed again.
void HoldAtGate(void) {
  std::unique_lock<std::mutex> hold(gGate.lock);
  if (!gGate.open) {
    ++gGate.sleepers;
    gGate.opened.wait(hold, [] { return gGate.open; });
    --gGate.sleepers;
  }
}

void GatedSleep(uint32_t milliseconds) {
  // Only the exact duration is gated: with 100 installed, Sleep(100) waits at the gate while
  // Sleep(99) really sleeps.
  if (milliseconds == gGate.gatedMs) {
    HoldAtGate();
    return;
  }
  gGate.forward(milliseconds);
}

int GatedSelect(PlatformSocket s, uint32_t timeoutMs) {
  if (timeoutMs == gGate.gatedMs) {
    HoldAtGate();
    // Zero reads as a timeout with nothing to receive.
    return 0;
  }
  return gGate.forwardSelect(s, timeoutMs);
}
} // namespace

void InstallSleepGate(uint32_t gatedMs) {
  std::lock_guard<std::mutex> hold(gGate.lock);
  gGate.open = false;
  gGate.gatedMs = gatedMs;
  if (gPlatform.Sleep != &GatedSleep) gGate.forward = gPlatform.Sleep;
  OVERRIDE_PLATFORM_CALL(Sleep, &GatedSleep);
  if (gPlatform.Select != &GatedSelect) gGate.forwardSelect = gPlatform.Select;
  OVERRIDE_PLATFORM_CALL(Select, &GatedSelect);
}
void OpenSleepGate(void) {
  std::lock_guard<std::mutex> hold(gGate.lock);
  gGate.open = true;
  gGate.opened.notify_all();
}
void RemoveSleepGate(void) {
  // Opening comes first: restoring the table does not reach threads already waiting inside the
  // gate, and they would stay there.
  OpenSleepGate();
  if (gPlatform.Sleep == &GatedSleep) OVERRIDE_PLATFORM_CALL(Sleep, gGate.forward);
  if (gPlatform.Select == &GatedSelect) OVERRIDE_PLATFORM_CALL(Select, gGate.forwardSelect);
}
int SleepersAtGate(void) {
  std::lock_guard<std::mutex> hold(gGate.lock);
  return gGate.sleepers;
}

// ---- The loopback sender ----

namespace {
PlatformSocket gSender = kInvalidSocket;
}

int OpenLoopbackSender(void) {
  if (gSender != kInvalidSocket) return 1;
  gSender = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
  return gSender != kInvalidSocket;
}
// Needs an open sender. It goes through gPlatform.SendTo, so an installed capture records these
// datagrams too. Port 8000 (0x1F40) is written as 0x1F, 0x40.
void SendLoopback(uint16_t port, const uint8_t* bytes, int length) {
  uint8_t to[16] = {};
  to[0] = (uint8_t)kAddressFamilyInet; // little-endian family
  to[2] = (uint8_t)(port >> 8);        // port in network order
  to[3] = (uint8_t)port;
  to[4] = 127;
  to[7] = 1;
  gPlatform.SendTo(gSender, bytes, length, 0, to, (int)sizeof to);
}
void CloseLoopbackSender(void) {
  if (gSender == kInvalidSocket) return;
  gPlatform.CloseSocket(gSender);
  gSender = kInvalidSocket;
}

uint16_t HarnessPort(int index) {
  // Each process gets a block of eight ports, so parallel tests collide only if their process ids
  // agree modulo 4000. Id 4001 gives 20008 to 20015; the highest possible port is 51999.
  return (uint16_t)(20000 + ((unsigned)getpid() % 4000u) * 8u + (unsigned)index % 8u);
}
// Swaps the two bytes: port 8000 (0x1F40) becomes 16415 (0x401F). Applying it twice gives the port
// back.
uint16_t SocketIdForPort(uint16_t port) { return (uint16_t)((port >> 8) | (port << 8)); }

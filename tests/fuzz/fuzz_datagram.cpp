// Fuzz target: any bytes arriving on the client's socket, taken in and dispatched as the
// Receiver's worker does it, against a HostGlobals block and a recording host. The input is
// the datagram; each input is delivered three times: from a sender off the LAN (nothing may
// happen), and from senders on the LAN with Stutters on and off (exactly what the datagram's
// type asks for, and nothing else). Clock and shutdown calls reach only the stand-in's
// recorder, which never carries them out.
#include <stdio.h>
#include <string.h>

#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "link/endpoint.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

const char kTarget[] = "datagram";

// ---- The recording host ----
const int kServiceSlots = 64;
const int kEventCapacity = 16;
struct RecordedEvent {
  uint32_t event, parameter, sequence;
};
struct HostRecord {
  uint8_t globals[kHostGlobalsMinimumSize];
  void* services[kServiceSlots];
  RecordedEvent events[kEventCapacity];
  int eventCount;
  uint32_t sequence;
  int fetches, updates;
  uint32_t updateArguments[5];
  int localTimeSets;
  LocalTimeRecord localTime;
  uint32_t localTimeSequence;
  int shutdowns;
  uint32_t shutdownFlags;
  int otherSystemCalls; // anything else that would have reached the system
};
HostRecord gHost;
const uint32_t kFetchResult = 0x5EED0001u;

void HOST_CALL RecordKeyEvent(uintptr_t event, uintptr_t parameter) {
  if (gHost.eventCount < kEventCapacity) {
    RecordedEvent& e = gHost.events[gHost.eventCount];
    e.event = (uint32_t)event;
    e.parameter = (uint32_t)parameter;
    e.sequence = ++gHost.sequence;
  }
  ++gHost.eventCount;
}
uint32_t HOST_CALL RecordFetch(void) {
  ++gHost.fetches;
  ++gHost.sequence;
  return kFetchResult;
}
void HOST_CALL RecordUpdate(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  ++gHost.updates;
  ++gHost.sequence;
  uint32_t args[5] = {a, b, c, d, e};
  memcpy(gHost.updateArguments, args, sizeof args);
}

// ---- The platform entries the datagram's road goes through ----
const uint8_t* gInput;
size_t gInputSize;
uint32_t gSender; // network byte order

uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint8_t bytes[4] = {a, b, c, d};
  uint32_t value;
  memcpy(&value, bytes, 4);
  return value;
}

// recvfrom as WinSock does it: a datagram longer than the buffer is an error.
int DeliverInput(PlatformSocket, void* buffer, int length, int, void* from, int* fromLength) {
  uint8_t address[16] = {(uint8_t)kAddressFamilyInet, 0, 0x40, 0x1F};
  memcpy(address + 4, &gSender, 4);
  if (from && fromLength && *fromLength >= 16) {
    memcpy(from, address, 16);
    *fromLength = 16;
  }
  size_t copied = gInputSize < (size_t)length ? gInputSize : (size_t)length;
  if (copied > 0) memcpy(buffer, gInput, copied);
  return gInputSize > (size_t)length ? kSocketError : (int)gInputSize;
}
// The LAN of this client: 10.1.2.0/24.
int ListTestSubnets(LocalSubnet* subnets, int capacity) {
  if (capacity < 1) return 0;
  subnets[0].address = Address(10, 1, 2, 3);
  subnets[0].netmask = Address(255, 255, 255, 0);
  subnets[0].flags = kInterfaceUp | kInterfaceBroadcast;
  return 1;
}
int RecordSetLocalTime(const LocalTimeRecord* time) {
  ++gHost.localTimeSets;
  gHost.localTime = *time;
  gHost.localTimeSequence = ++gHost.sequence;
  return kPlatformDefaultCalls.SetLocalTime(time); // the stand-in only records it
}
int RecordExitWindows(uint32_t flags, uint32_t reserved) {
  ++gHost.shutdowns;
  gHost.shutdownFlags = flags;
  return kPlatformDefaultCalls.ExitWindowsEx(flags, reserved); // recorded, never carried out
}
int RefuseMessageBox(const char*, const char*, uint32_t) {
  ++gHost.otherSystemCalls;
  return 1;
}
void CountSleep(uint32_t) { ++gHost.otherSystemCalls; }

// What a delivery changes of the process: the platform table, the module's host and
// endpoint. Put back after each input, so that the replay tests share a process with others.
struct SavedState {
  PlatformCalls platform;
  ImportTableRecord importTable;
  client_module::HostEntryPoints entryPoints;
  client_module::EndpointRecord endpoint;
  int32_t stutters;
};

void EnterTarget(SavedState* saved) {
  saved->platform = gPlatform;
  saved->importTable = client_module::ImportTable;
  saved->entryPoints = client_module::gHostEntryPoints;
  saved->endpoint = client_module::Endpoint;
  saved->stutters = client_module::ModuleSettings.Stutters.load();
  OVERRIDE_PLATFORM_CALL(RecvFrom, DeliverInput);
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListTestSubnets);
  OVERRIDE_PLATFORM_CALL(SetLocalTime, RecordSetLocalTime);
  OVERRIDE_PLATFORM_CALL(ExitWindowsEx, RecordExitWindows);
  OVERRIDE_PLATFORM_CALL(MessageBoxA, RefuseMessageBox);
  OVERRIDE_PLATFORM_CALL(Sleep, CountSleep);
  client_module::ImportTable.services.address = gHost.services;
  client_module::ImportTable.globals.address = gHost.globals;
  client_module::gHostEntryPoints.fetch = RecordFetch;
  client_module::gHostEntryPoints.update = RecordUpdate;
  // The endpoint as an opening over UDP leaves it; the socket itself is never touched.
  client_module::Endpoint.socket = 3;
  client_module::Endpoint.useUdp = 1;
  client_module::LoadLocalSubnets(0);
}

void LeaveTarget(const SavedState& saved) {
  client_module::Endpoint = saved.endpoint;
  client_module::gHostEntryPoints = saved.entryPoints;
  client_module::ImportTable = saved.importTable;
  client_module::ModuleSettings.Stutters.store(saved.stutters);
  gPlatform = saved.platform;
}

void ResetHost(void) {
  memset(&gHost, 0, sizeof gHost);
  gHost.services[kSlotKeyEvent] = (void*)&RecordKeyEvent;
  // A block that is not all zero, so that a stray write shows; made once, as a loop here would
  // be traced on every input.
  static uint8_t pattern[kHostGlobalsMinimumSize];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < kHostGlobalsMinimumSize; ++i)
      pattern[i] = (uint8_t)(i * 7 + 3);
    made = true;
  }
  memcpy(gHost.globals, pattern, sizeof pattern);
}

uint16_t Word(const uint8_t* bytes, int at) { return (uint16_t)(bytes[at] | (bytes[at + 1] << 8)); }

// Month and day of a day of the year, counted from the month lengths.
void ExpectedDate(uint16_t dayOfYear, uint16_t year, uint16_t* month, uint16_t* day) {
  static const uint16_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint16_t first = 1;
  uint16_t m = 1;
  for (int i = 0; i < 11; ++i) {
    uint16_t length = (uint16_t)(kLengths[i] + (i == 1 && year % 4 == 0 ? 1 : 0));
    if (dayOfYear < first + length) break;
    first = (uint16_t)(first + length);
    m = (uint16_t)(i + 2);
  }
  *month = m;
  *day = (uint16_t)(dayOfYear - first + 1);
}

// One delivery and its checks. `obeyed`: the sender is on the LAN.
void Deliver(const uint8_t* data, size_t size, uint32_t sender, int stutters, bool obeyed) {
  ResetHost();
  uint8_t before[kHostGlobalsMinimumSize];
  memcpy(before, gHost.globals, sizeof before);
  client_module::ModuleSettings.Stutters.store(stutters);
  gInput = data;
  gInputSize = size;
  gSender = sender;
  client_module::ForgetMaster(); // each delivery is the first after a start: it picks the master

  // What the worker's pass does with one receive.
  static uint8_t buffer[kDatagramSize];
  memset(buffer, 0xA5, sizeof buffer);
  client_module::DatagramSender from;
  client_module::PassOutcome outcome = client_module::ReceiveDatagram(buffer, &from);
  if (outcome == client_module::kPassPosition || outcome == client_module::kPassCommand)
    client_module::DispatchDatagram(buffer, kDatagramSize);

  int type = 0;
  if (obeyed && size == (size_t)kDatagramSize && (int8_t)data[0] >= 10 && (int8_t)data[0] <= 14)
    type = data[0];

  // The position record, and only it, changes for a Position datagram.
  uint8_t expected[kHostGlobalsMinimumSize];
  memcpy(expected, before, sizeof expected);
  if (type == kDatagramPosition) {
    memcpy(expected + kGlobalsPosition, data + kDatagramRecordStart, kPositionRecordSize);
    if (stutters) {
      uint64_t altitude = (uint64_t)ReadGlobal32(expected, kGlobalsAltitude) |
                          ((uint64_t)ReadGlobal32(expected, kGlobalsAltitude + 4) << 32);
      altitude += 0x10000000u;
      WriteGlobal32(expected, kGlobalsAltitude, (uint32_t)altitude);
      WriteGlobal32(expected, kGlobalsAltitude + 4, (uint32_t)(altitude >> 32));
    }
  }
  FUZZ_CHECK(kTarget, memcmp(gHost.globals, expected, sizeof expected) == 0);
  FUZZ_CHECK(kTarget, gHost.otherSystemCalls == 0);

  int expectedFetches = type == kDatagramPosition ? 1 : 0;
  FUZZ_CHECK(kTarget, gHost.fetches == expectedFetches && gHost.updates == expectedFetches);
  if (expectedFetches) {
    FUZZ_CHECK(kTarget, gHost.updateArguments[0] == kFetchResult &&
                            gHost.updateArguments[1] == kHostEntryArgument2 &&
                            gHost.updateArguments[2] == kHostEntryArgument3 &&
                            gHost.updateArguments[3] == 0 && gHost.updateArguments[4] == 1);
  }

  // The events the type asks for, in their order.
  RecordedEvent want[kEventCapacity];
  int wanted = 0;
  if (type == kDatagramPosition) {
    uint8_t differ = (uint8_t)(before[kGlobalsSwitchByte] ^ data[kDatagramSwitchByte]);
    if (differ & kSwitchBit08) want[wanted++] = {kEventToggleBit08, 0, 0};
    if (differ & kSwitchBit04) want[wanted++] = {kEventToggleBit04, 0, 0};
  }
  if (type == kDatagramSimClock || type == kDatagramBothClocks) {
    want[wanted++] = {kEventClockHour, data[kDatagramHour], 0};
    want[wanted++] = {kEventClockMinute, data[kDatagramMinute], 0};
    want[wanted++] = {kEventClockDayOfYear, Word(data, kDatagramDayOfYear), 0};
    want[wanted++] = {kEventClockYear, Word(data, kDatagramYear), 0};
  }
  FUZZ_CHECK(kTarget, gHost.eventCount == wanted);
  for (int i = 0; i < wanted && i < gHost.eventCount; ++i) {
    FUZZ_CHECK(kTarget, gHost.events[i].event == want[i].event);
    FUZZ_CHECK(kTarget, gHost.events[i].parameter == want[i].parameter);
  }

  bool setsClock = type == kDatagramSystemClock || type == kDatagramBothClocks;
  FUZZ_CHECK(kTarget, gHost.localTimeSets == (setsClock ? 1 : 0));
  if (setsClock && gHost.localTimeSets == 1) {
    const LocalTimeRecord& t = gHost.localTime;
    uint16_t month, day;
    ExpectedDate(Word(data, kDatagramDayOfYear), Word(data, kDatagramYear), &month, &day);
    FUZZ_CHECK(kTarget, t.year == Word(data, kDatagramYear));
    FUZZ_CHECK(kTarget, t.month == month && t.day == day);
    FUZZ_CHECK(kTarget, t.dayOfWeek == 0 && t.milliseconds == 0);
    FUZZ_CHECK(kTarget, t.hour == data[kDatagramHour] && t.minute == data[kDatagramMinute] &&
                            t.second == data[kDatagramSecond]);
    // BothClocks: the simulator's clock first, the PC's afterwards.
    if (type == kDatagramBothClocks && gHost.eventCount == 4)
      FUZZ_CHECK(kTarget, gHost.localTimeSequence > gHost.events[3].sequence);
  }
  FUZZ_CHECK(kTarget, gHost.shutdowns == (type == kDatagramShutdown ? 1 : 0));
  if (type == kDatagramShutdown) FUZZ_CHECK(kTarget, gHost.shutdownFlags == kExitWindowsShutdown);
}

} // namespace

int FuzzDatagramInput(const uint8_t* data, size_t size) {
  SavedState saved;
  EnterTarget(&saved);
  Deliver(data, size, Address(198, 51, 100, 7), 1, false); // off the LAN: ignored
  Deliver(data, size, Address(10, 1, 2, 77), 1, true);     // a peer on the LAN
  Deliver(data, size, Address(127, 0, 0, 1), 0, true);     // this PC itself
  LeaveTarget(saved);
  return 0;
}

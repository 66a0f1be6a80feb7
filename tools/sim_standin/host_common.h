// What the two stand-in hosts share: the simulator's side of the global data block (position
// record encoding, scripted flight, key events, clock), the recorders behind the host's
// services and fixed entry points, lag statistics, the command parser and the JSON state line.
//
// Nothing here calls the operating system: each host hands in its clock and its own extras.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "tools/sim_standin/host_services.h"

// ---- The stand-in position record (36 bytes at HostGlobals 1376) ----
// Bytes 0-7 latitude and 8-15 longitude, signed 64-bit, degrees times 2^52; the low 32 bits of
// the longitude carry the sample stamp instead (the master's wall clock in microseconds, modulo
// 2^32), so the longitude keeps 2^-20 degree. Bytes 16-23 altitude, signed 64-bit, metres times
// 2^32 (the client's ground-stutter lift of 2^28 is 1/16 m). Bytes 24-27 pitch, 28-31 bank,
// 32-35 heading, signed 32-bit, in 2^-32 of a full turn.
typedef struct Attitude {
  double latitude;  // degrees
  double longitude; // degrees
  double altitude;  // metres
  double pitch;     // degrees
  double bank;      // degrees
  double heading;   // degrees, 0..360
  uint32_t stamp;   // microseconds modulo 2^32
} Attitude;

void EncodePosition(const Attitude* attitude, uint8_t* record);
void DecodePosition(const uint8_t* record, Attitude* attitude);
// The scripted flight at `seconds` after its start: a slow circle with climbs and banks.
void ComputeFlight(double seconds, Attitude* attitude);
// The scripted light switches at `seconds`: bit 0x08 every 4 s, bit 0x04 every 7 s.
uint8_t ComputeFlightLights(double seconds);

// ---- One host's state ----
static const int kLagRingSize = 8192;

typedef struct HostRecord {
  uint8_t* globals; // the HostGlobals block (at 0x20CE3000 where possible)
  uintptr_t globalsAddress;
  int globalsFixed;            // 1 when the block lies at 0x20CE3000
  uint64_t (*nowMicros)(void); // wall clock, shared by every host on this machine

  // Services by slot; key events by kind.
  std::atomic<uint32_t> slotCalls[kHostServicesTableSize];
  std::atomic<uint32_t> unknownSlotCalls;
  std::atomic<uint32_t> eventToggle08, eventToggle04, eventReceiverStart;
  std::atomic<uint32_t> eventClockHour, eventClockMinute, eventClockDay, eventClockYear;
  std::atomic<uint32_t> eventOther;
  std::atomic<uint32_t> lastOtherEvent;
  std::atomic<uint32_t> mouseSetupSizeOk; // slot 32's third argument was the image record + 4
  uintptr_t imageRecord;                  // what slot 25 wrote into the background element
  uintptr_t mouseAreas;                   // the mouse-area list slot 32 handed over

  // Fixed entry points: fetch, then update with the fetched value and four constants.
  std::atomic<uint32_t> fetchCalls, updateCalls, updateArgumentFaults;
  std::atomic<uint32_t> fetchValue;
  // Lag: from the master's sample stamp to the first application of that sample here.
  std::atomic<uint32_t> distinctSamples;
  std::atomic<uint32_t> lastStamp;
  std::atomic<uint32_t> lastLagMicros;
  std::atomic<uint32_t> lagCount; // also the ring's write position
  std::atomic<uint32_t> lagBase;  // lagCount when the figures began: the `lag` command
  std::atomic<uint32_t> lagRing[kLagRingSize];

  // The master's flight.
  int flying;
  int scriptedLights; // the flight drives the light bits until a light command takes over
  uint64_t flightStartMicros;
  uint32_t flightSamples;
  int clockRuns; // the simulator clock advances by itself
  uint64_t clockLastMicros;
} HostRecord;

void InitHostRecord(HostRecord* host, uint8_t* globals, uintptr_t address, int fixed,
                    uint64_t (*nowMicros)(void));

// The host's side of key events (slot 36), on whichever thread raises them.
void ApplyHostKeyEvent(HostRecord* host, uint32_t event, uint32_t parameter);
// The fixed entry points' recorders.
uint32_t RecordHostFetch(HostRecord* host);
void RecordHostUpdate(HostRecord* host, uint32_t value, uint32_t a2, uint32_t a3, uint32_t a4,
                      uint32_t a5);
void RecordServiceCall(HostRecord* host, int slot);
// Serves simulator `served`'s table and fixed entry points with this record behind them: each
// call counted by slot, the element setup given `imageRecord`, the mouse setup's list kept, key
// events applied, fetch and update recorded. `onUnnamedSlot` must not return.
void ServeHostRecord(int served, HostRecord* host, void** table, const void* imageRecord,
                     void (*onUnnamedSlot)(int served, int slot));

// The master's flight step and the running clock, on the host's thread.
void StepFlight(HostRecord* host);
void StepClock(HostRecord* host);
void SetHostClock(HostRecord* host, int hour, int minute, int second, int day, int year);
void SetHostLight(HostRecord* host, uint8_t bit, int on);

typedef struct LagSummary {
  uint32_t count;
  double lastMs, p50Ms, p95Ms, p99Ms, maxMs;
  // The samples the figures come from, in order (valid until the next summary).
  const uint32_t* sortedMicros;
  uint32_t sortedCount;
} LagSummary;
// The upper edge of the histogram bin a lag sample falls in: quarter milliseconds below 10 ms,
// whole ones above, one bin past a second. The bins of several windows add up, so a long run's
// percentiles come from the figures of its parts.
uint32_t LagBinEdgeMicros(uint32_t lagMicros);
void SummarizeLag(HostRecord* host, LagSummary* summary);
// The lag figures begin again from the next sample (the `lag` command): a long run reads the
// lag of each of its parts. The counts of samples applied stay.
void StartLagFigures(HostRecord* host);

// ---- Commands, one per line on standard input ----
enum HostCommandKind {
  kCommandNone,
  kCommandInvalid,
  kCommandLeft,
  kCommandRight,
  kCommandOk, // a = template or 0 for the topmost dialog
  kCommandCancel,
  kCommandDefault,
  kCommandClose,
  kCommandCheck,   // a = control id, b = template or 0
  kCommandSetItem, // a = control id, b = value, c = template or 0
  kCommandLight,   // a = bit, b = 0 or 1
  kCommandClock,   // a..e = hour, minute, second, day, year
  kCommandState,
  kCommandQuit,
  kCommandFly,     // a = 0 or 1
  kCommandRequest, // a, b, c = shutdown, simulator clock, system clock (native host only)
  kCommandLag,     // the lag figures begin again
};
typedef struct HostCommand {
  int kind;
  long a, b, c, d, e;
  char error[96];
} HostCommand;
void ParseHostCommand(const char* line, HostCommand* command);

// ---- The options both stand-ins take ----
typedef struct StandinOptions {
  int fly;               // --fly: the master's aircraft flies its circuit
  int clockRuns;         // --clock-runs: the simulator's clock moves on by itself
  long reportMs;         // --report-ms N: a state line every N ms (0: on request only)
  long stepMs;           // --step-ms N: the simulator's frame, at least 1 ms
  long seconds;          // --seconds N: the run's length
  int leaveFetch;        // --unmapped-entry fetch|update: a simulator without code at that entry
  int leaveUpdate;       // point, which stays at the simulator's own address
  uint32_t clockRefusal; // TANDEMIX_REFUSE_CLOCK=N: each SetLocalTime refused with error N
} StandinOptions;
void InitStandinOptions(StandinOptions* options); // the defaults, and TANDEMIX_REFUSE_CLOCK
// Takes argv[*i], and its value after it, when it is one of the options above, moving *i past
// what it took. Returns 1 when taken, 0 when argv[*i] is no such option, -1 when its value is
// missing or not one it can be.
int TakeStandinOption(int argc, char** argv, int* i, StandinOptions* options);

// ---- The JSON state line ----
typedef struct JsonBuffer {
  char* text;
  size_t size;
  size_t length;
  int first; // no comma before the next field
} JsonBuffer;
void JsonBegin(JsonBuffer* json, char* text, size_t size);
void JsonKey(JsonBuffer* json, const char* key); // writes "key": with the comma before it
void JsonInt(JsonBuffer* json, const char* key, long long value);
void JsonUnsigned(JsonBuffer* json, const char* key, unsigned long long value);
void JsonDouble(JsonBuffer* json, const char* key, double value, int decimals);
void JsonString(JsonBuffer* json, const char* key, const char* value);
void JsonOpen(JsonBuffer* json, const char* key, char bracket); // key may be NULL in arrays
void JsonCloseObject(JsonBuffer* json);
// "key": {"year": .., "month": .., "day": .., "hour": .., "minute": .., "second": ..,
// "milliseconds": ..}: a clock as both stand-ins report the last one set.
void JsonClock(JsonBuffer* json, const char* key, int year, int month, int day, int hour,
               int minute, int second, int milliseconds);
void JsonCloseArray(JsonBuffer* json);
void JsonEnd(JsonBuffer* json); // closes the outer object

// Everything the two hosts report alike; the caller adds its own fields before JsonEnd.
void WriteHostStateJson(HostRecord* host, JsonBuffer* json, const char* side, double runState);

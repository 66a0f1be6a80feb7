// The stand-in hosts' shared simulator side: position encoding, flight, key events, recorders,
// lag statistics, commands and the JSON state line.
#include "tools/sim_standin/host_common.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "host/host_interface.h"

// Units per degree of latitude. 90 degrees comes to about 4.05e17, well inside a signed 64-bit
// number.
static const double kTwoTo52 = 4503599627370496.0;
// Serves two scales: a metre of altitude, which leaves 32 bits for the fraction, and one full turn
// of an angle, which makes the angle wrap just where its 32-bit field does.
static const double kTwoTo32 = 4294967296.0;
// Units per degree of longitude, coarser because longitude has only half a word. A step is about
// 0.1 m at the equator, and 180 degrees gives 188743680, which fits a signed 32-bit number.
static const double kTwoTo20 = 1048576.0;
static const double kPi = 3.14159265358979323846;

// Writes the lowest byte first, whatever the byte order of the machine or the alignment of p. -2
// becomes FE and then seven FF bytes, which Get64 turns back into -2.
static void Put64(uint8_t* p, int64_t v) {
  for (int i = 0; i < 8; ++i)
    p[i] = (uint8_t)((uint64_t)v >> (8 * i));
}
static int64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= (uint64_t)p[i] << (8 * i);
  return (int64_t)v;
}
static void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = (uint8_t)(v >> (8 * i));
}
static uint32_t Get32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
// Stores an angle as a fraction of a turn. Subtracting the floor brings it into the range from 0
// to 1, so -90 becomes 0.75 and is stored as 0xC0000000. A fraction that rounds up to a full turn
// gives 2^32, which the narrowing cuts to 0, the same direction.
static uint32_t AngleToTurns(double degrees) {
  double turns = degrees / 360.0;
  turns -= floor(turns);
  return (uint32_t)(uint64_t)llround(turns * kTwoTo32);
}
// Reading the turns as signed puts the upper half of the circle below zero: 0xC0000000 gives -90.
// The range runs from -180 to just under 180, so an encoded 180 comes back as -180.
static double TurnsToSignedDegrees(uint32_t turns) { return (int32_t)turns * 360.0 / kTwoTo32; }

// Fills 36 bytes. DecodePosition has to use the same offsets and scales, so the two must be
// changed together.
void EncodePosition(const Attitude* a, uint8_t* record) {
  Put64(record + 0, (int64_t)llround(a->latitude * kTwoTo52));
  int64_t lonHigh = (int64_t)llround(a->longitude * kTwoTo20);
  // Longitude takes the upper half of the word and the stamp the lower, so the sample's time
  // travels inside the position. The shift is done on an unsigned value because western longitudes
  // are negative.
  Put64(record + 8, (int64_t)(((uint64_t)lonHigh << 32) | a->stamp));
  Put64(record + 16, (int64_t)llround(a->altitude * kTwoTo32));
  Put32(record + 24, AngleToTurns(a->pitch));
  Put32(record + 28, AngleToTurns(a->bank));
  Put32(record + 32, AngleToTurns(a->heading));
}

void DecodePosition(const uint8_t* record, Attitude* a) {
  a->latitude = (double)Get64(record + 0) / kTwoTo52;
  int64_t lon = Get64(record + 8);
  // The cast keeps the low half, which is the stamp. The shift on the next line drops that half
  // and carries the sign down, so a western longitude stays negative.
  a->stamp = (uint32_t)lon;
  a->longitude = (double)(lon >> 32) / kTwoTo20;
  a->altitude = (double)Get64(record + 16) / kTwoTo32;
  a->pitch = TurnsToSignedDegrees(Get32(record + 24));
  a->bank = TurnsToSignedDegrees(Get32(record + 28));
  // Heading is read as unsigned and runs from 0 to below 360, unlike pitch and bank: a stored
  // 0xC0000000 is 270 here and -90 there.
  double heading = Get32(record + 32) * 360.0 / kTwoTo32;
  a->heading = heading;
}

// A circle of about 3 km radius flown in 120 s, climbing and descending 60 m every 40 s.
void ComputeFlight(double t, Attitude* a) {
  const double period = 120.0;
  const double w = 2.0 * kPi / period;
  const double lat0 = 47.4582, lon0 = 8.5555, radiusDeg = 0.027;
  // At t = 0 the sine is 0 and the cosine 1, so the flight begins at the eastern edge of the
  // circle.
  a->latitude = lat0 + radiusDeg * sin(w * t);
  // A degree of longitude shrinks with the cosine of the latitude, about 0.68 here. Without the
  // division the circle would be squeezed from east to west.
  a->longitude = lon0 + radiusDeg / cos(lat0 * kPi / 180.0) * cos(w * t);
  a->altitude = 900.0 + 60.0 * sin(2.0 * kPi * t / 40.0);
  // The cosine of the same 40 s wave as the altitude, so pitch is largest where the climb is
  // steepest and zero at the top and the bottom.
  a->pitch = 3.0 * cos(2.0 * kPi * t / 40.0);
  a->bank = -25.0 + 5.0 * sin(2.0 * kPi * t / 15.0);
  // Moving north first, then west: heading is the tangent of the circle (counter-clockwise).
  double heading = 360.0 - fmod(w * t * 180.0 / kPi, 360.0);
  // At t = 0 the value above is 360, which this folds to 0; at 30 s it is 270, due west.
  a->heading = fmod(heading, 360.0);
  a->stamp = 0;
}

// Two square waves, each bit lit during its odd intervals. At 5 s the quotients are 1 and 0, so
// only bit 08 is on; at 10 s they are 2 and 1, so only bit 04; at 13 s they are 3 and 1, so both.
uint8_t ComputeFlightLights(double t) {
  uint8_t lights = 0;
  if (((long)(t / 4.0)) % 2 == 1) lights |= kSwitchBit08;
  if (((long)(t / 7.0)) % 2 == 1) lights |= kSwitchBit04;
  return lights;
}

// Must run before the other calls on a record. The pointer to the globals is kept, not the bytes,
// so they have to outlive the record; the last step writes the starting clock into them.
void InitHostRecord(HostRecord* host, uint8_t* globals, uintptr_t address, int fixed,
                    uint64_t (*nowMicros)(void)) {
  host->globals = globals;
  host->globalsAddress = address;
  host->globalsFixed = fixed;
  host->nowMicros = nowMicros;
  for (int i = 0; i < kHostServicesTableSize; ++i)
    host->slotCalls[i] = 0;
  host->unknownSlotCalls = 0;
  host->eventToggle08 = host->eventToggle04 = host->eventReceiverStart = 0;
  host->eventClockHour = host->eventClockMinute = host->eventClockDay = host->eventClockYear = 0;
  host->eventOther = 0;
  host->lastOtherEvent = 0;
  host->mouseSetupSizeOk = 0;
  host->imageRecord = 0;
  host->mouseAreas = 0;
  host->fetchCalls = host->updateCalls = host->updateArgumentFaults = 0;
  // RecordHostFetch hands this value out and RecordHostUpdate expects it back, which shows whether
  // a caller passes it on unchanged.
  host->fetchValue = 0x5A5A0001u;
  host->distinctSamples = 0;
  // Zero counts as already seen, so a position record with stamp 0 gives no lag sample at the
  // start.
  host->lastStamp = 0;
  host->lastLagMicros = 0;
  host->lagCount = 0;
  host->lagBase = 0;
  for (int i = 0; i < kLagRingSize; ++i)
    host->lagRing[i] = 0;
  host->flying = 0;
  host->scriptedLights = 1;
  // Zero means not started: StepFlight replaces it with the time of its first step. StepClock
  // treats clockLastMicros in the same way.
  host->flightStartMicros = 0;
  host->flightSamples = 0;
  host->clockRuns = 0;
  host->clockLastMicros = 0;
  // A simulator starts on a clock of its own: 1 June 2004, 12:00:00.
  SetHostClock(host, 12, 0, 0, 153, 2004);
}

// Stands in for the simulator's reaction to a key event. Each kind has its own counter, so the
// state line shows what was sent even when the globals end up looking the same, as after two
// toggles.
void ApplyHostKeyEvent(HostRecord* host, uint32_t event, uint32_t parameter) {
  uint8_t* g = host->globals;
  switch (event) {
  case kEventToggleBit08:
    ToggleSwitchBit(g, event);
    host->eventToggle08++;
    break;
  case kEventToggleBit04:
    ToggleSwitchBit(g, event);
    host->eventToggle04++;
    break;
  // Counted only; the globals stay as they are.
  case kEventReceiverStart: host->eventReceiverStart++; break;
  case kEventClockHour:
    // The parameter is cut to the width of the field without a range check: 8 bits for hour and
    // minute, 16 for day and year.
    WriteGlobal8(g, kGlobalsHour, (uint8_t)parameter);
    host->eventClockHour++;
    break;
  case kEventClockMinute:
    WriteGlobal8(g, kGlobalsMinute, (uint8_t)parameter);
    host->eventClockMinute++;
    break;
  case kEventClockDayOfYear:
    WriteGlobal16(g, kGlobalsDayOfYear, (uint16_t)parameter);
    host->eventClockDay++;
    break;
  case kEventClockYear:
    WriteGlobal16(g, kGlobalsYear, (uint16_t)parameter);
    host->eventClockYear++;
    break;
  default:
    host->eventOther++;
    host->lastOtherEvent = event;
    break;
  }
}

uint32_t RecordHostFetch(HostRecord* host) {
  host->fetchCalls++;
  return host->fetchValue.load();
}

// Checks the arguments first, then the age of the position in the globals. A wrong argument is
// counted as a fault, but the sample is measured all the same.
void RecordHostUpdate(HostRecord* host, uint32_t value, uint32_t a2, uint32_t a3, uint32_t a4,
                      uint32_t a5) {
  host->updateCalls++;
  if (value != host->fetchValue.load() || a2 != kHostEntryArgument2 || a3 != kHostEntryArgument3 ||
      a4 != 0 || a5 != 1)
    host->updateArgumentFaults++;
  // The position record has just been written: measure the age of its sample on first sight.
  uint8_t record[kPositionRecordSize];
  ReadPositionRecord(host->globals, record);
  Attitude a;
  DecodePosition(record, &a);
  // Several updates may find the same sample. It is counted once, or its growing age would be
  // added to the figures again and again.
  if (a.stamp == host->lastStamp.load()) return;
  host->lastStamp = a.stamp;
  // With the clock's low half at 500 and a stamp of 4294966796 from before the wrap, this gives
  // 1000. The figure has a meaning only if the stamp came from the same clock as nowMicros.
  uint32_t lag = (uint32_t)host->nowMicros() - a.stamp; // modulo 2^32, as the stamp
  host->lastLagMicros = lag;
  // The count before this sample picks its slot, and once the ring is full the oldest lag is
  // overwritten. The count is never reset while recording: SummarizeLag finds the newest slot by
  // it.
  uint32_t n = host->lagCount.fetch_add(1);
  host->lagRing[n % kLagRingSize] = lag;
  host->distinctSamples++;
}

// Slot numbers outside the table are ignored, which keeps the write inside slotCalls.
void RecordServiceCall(HostRecord* host, int slot) {
  if (slot >= 0 && slot < kHostServicesTableSize) host->slotCalls[slot]++;
}

// ---- The services and entry points behind one record ----
static HostRecord* gServedRecords[kMostServedHosts];
// Uses the same index as gServedRecords. The hooks are told only which host is meant, and these
// two arrays lead them back to its record.
static const void* gServedImageRecords[kMostServedHosts];

static void RecordCallOfHost(int served, const HostServiceCall* call) {
  HostRecord* host = gServedRecords[served];
  RecordServiceCall(host, call->slot);
  uintptr_t image = (uintptr_t)gServedImageRecords[served];
  if (call->slot == kSlotElementSetup) host->imageRecord = image;
  if (call->slot == kSlotMouseSetup) {
    host->mouseAreas = call->arguments[0];
    // The third argument has to be the address kImageSizeOffset bytes into the image record. Each
    // call overwrites the flag, so it tells about the latest one.
    host->mouseSetupSizeOk = call->arguments[2] == image + kImageSizeOffset;
  }
}
// Counted twice on purpose: by service slot here and by kind of event in ApplyHostKeyEvent.
static void ApplyKeyEventOfHost(int served, uint32_t event, uint32_t parameter) {
  RecordServiceCall(gServedRecords[served], kSlotKeyEvent);
  ApplyHostKeyEvent(gServedRecords[served], event, parameter);
}
static uint32_t FetchOfHost(int served) { return RecordHostFetch(gServedRecords[served]); }
static void UpdateOfHost(int served, uint32_t value, uint32_t a2, uint32_t a3, uint32_t a4,
                         uint32_t a5) {
  RecordHostUpdate(gServedRecords[served], value, a2, a3, a4, a5);
}

// served has to be below kMostServedHosts, and each host needs a number of its own, as a second
// one with the same number would take over its calls.
void ServeHostRecord(int served, HostRecord* host, void** table, const void* imageRecord,
                     void (*onUnnamedSlot)(int served, int slot)) {
  // Both arrays are filled before the table, so a hook already finds its record when the first
  // call comes through.
  gServedRecords[served] = host;
  gServedImageRecords[served] = imageRecord;
  HostServicesHooks hooks = {
      RecordCallOfHost, ApplyKeyEventOfHost,         onUnnamedSlot, FetchOfHost, UpdateOfHost,
      imageRecord,      kBackgroundImageRecordOffset};
  FillHostServices(served, table, &hooks);
}

void StepFlight(HostRecord* host) {
  if (!host->flying) return;
  uint64_t now = host->nowMicros();
  // The first step sets the origin, so the flight begins at t = 0 whatever the clock reads.
  // Clearing flying does not move it, so a resumed flight continues where the elapsed time puts
  // it.
  if (host->flightStartMicros == 0) host->flightStartMicros = now;
  double t = (double)(now - host->flightStartMicros) / 1e6;
  Attitude a;
  ComputeFlight(t, &a);
  // The low 32 bits wrap after about 71.6 minutes, which the subtraction in RecordHostUpdate
  // allows for.
  a.stamp = (uint32_t)now;
  uint8_t record[kPositionRecordSize];
  EncodePosition(&a, record);
  WritePositionRecord(host->globals, record);
  host->flightSamples++;
  if (!host->scriptedLights) return;
  uint8_t lights = ComputeFlightLights(t);
  uint8_t current = host->globals[kGlobalsSwitchByte];
  uint8_t mask = kSwitchBit08 | kSwitchBit04;
  // Only the two light bits follow the script. With 0x43 in the byte and 0x08 wanted, 0x4B is
  // stored. A light toggled by a key event is set back at the next step while the script is in
  // charge.
  if ((current & mask) != lights)
    __atomic_store_n(&host->globals[kGlobalsSwitchByte], (uint8_t)((current & ~mask) | lights),
                     __ATOMIC_RELAXED);
}

// The plain four-year rule agrees with the calendar from 1901 to 2099.
static int IsLeap(int year) { return year % 4 == 0; }

void StepClock(HostRecord* host) {
  uint64_t now = host->nowMicros();
  if (!host->clockRuns) {
    // Following the time while the clock stands still keeps a later start from running off the
    // whole pause at once.
    host->clockLastMicros = now;
    return;
  }
  if (host->clockLastMicros == 0) host->clockLastMicros = now;
  // One pass for each full second. Adding a second instead of storing now keeps the rest: after
  // 2.7 s the clock moves by 2 and 0.7 s counts toward the next.
  while (now - host->clockLastMicros >= 1000000) {
    host->clockLastMicros += 1000000;
    uint8_t* g = host->globals;
    // Read afresh in each pass, so the clock carries on from whatever a key event has set.
    int s = g[kGlobalsSecond] + 1, m = g[kGlobalsMinute], h = g[kGlobalsHour];
    int d = ReadGlobal16(g, kGlobalsDayOfYear), y = ReadGlobal16(g, kGlobalsYear);
    // The carries must go from the smallest unit up. After 23:59:59 on day 366 of 2004 the day
    // becomes 367, more than the year has, and the result is day 1 of 2005.
    if (s >= 60) s = 0, m++;
    if (m >= 60) m = 0, h++;
    if (h >= 24) h = 0, d++;
    if (d > 365 + IsLeap(y)) d = 1, y++;
    SetHostClock(host, h, m, s, d, y);
  }
}

// The day is the day of the year, counted from 1. In 2004 the months before June have 152 days, so
// 153 is 1 June.
void SetHostClock(HostRecord* host, int hour, int minute, int second, int day, int year) {
  uint8_t* g = host->globals;
  WriteGlobal8(g, kGlobalsHour, (uint8_t)hour);
  WriteGlobal8(g, kGlobalsMinute, (uint8_t)minute);
  WriteGlobal8(g, kGlobalsSecond, (uint8_t)second);
  WriteGlobal16(g, kGlobalsDayOfYear, (uint16_t)day);
  WriteGlobal16(g, kGlobalsYear, (uint16_t)year);
}

void SetHostLight(HostRecord* host, uint8_t bit, int on) {
  // Ends the script, or the next StepFlight would put its own pattern over this light. The atomic
  // operations below change the given bit and keep the others.
  host->scriptedLights = 0;
  if (on)
    __atomic_fetch_or(&host->globals[kGlobalsSwitchByte], bit, __ATOMIC_RELAXED);
  else
    __atomic_fetch_and(&host->globals[kGlobalsSwitchByte], (uint8_t)~bit, __ATOMIC_RELAXED);
}

// Sorts a copy, because the ring has to stay in order of arrival. sortedMicros points to the
// static buffer, so a summary's list holds only until the next call.
void SummarizeLag(HostRecord* host, LagSummary* s) {
  static uint32_t sorted[kLagRingSize]; // the host's thread only
  // Samples since StartLagFigures. This may exceed what the ring holds, so the count can be larger
  // than the n that the percentiles rest on.
  uint32_t count = host->lagCount.load() - host->lagBase.load();
  uint32_t n = count < (uint32_t)kLagRingSize ? count : (uint32_t)kLagRingSize;
  // The newest n samples; before the ring has wrapped once they are its first n slots.
  uint32_t end = host->lagCount.load();
  for (uint32_t i = 0; i < n; ++i)
    sorted[i] = host->lagRing[(end - n + i) % kLagRingSize].load();
  std::sort(sorted, sorted + n);
  s->sortedMicros = sorted;
  s->sortedCount = n;
  s->count = count;
  s->lastMs = host->lastLagMicros.load() / 1000.0;
  // With no samples, n - 1 would wrap round to a huge index.
  if (n == 0) {
    s->p50Ms = s->p95Ms = s->p99Ms = s->maxMs = 0.0;
    return;
  }
  // Ranks are rounded down in whole numbers. For 10 samples the indexes are 4, 8 and 8, and the
  // maximum is at 9; a single sample serves for all four.
  s->p50Ms = sorted[(n - 1) * 50 / 100] / 1000.0;
  s->p95Ms = sorted[(n - 1) * 95 / 100] / 1000.0;
  s->p99Ms = sorted[(n - 1) * 99 / 100] / 1000.0;
  s->maxMs = sorted[n - 1] / 1000.0;
}

// Bins are 250 microseconds wide below 10 ms and 1 ms wide below 1 s; longer lags share the last
// bin. The edge is not part of its bin: 249 gives 250, 250 gives 500 and 12345 gives 13000.
uint32_t LagBinEdgeMicros(uint32_t lagMicros) {
  if (lagMicros < 10000u) return (lagMicros / 250u + 1u) * 250u;
  if (lagMicros < 1000000u) return (lagMicros / 1000u + 1u) * 1000u;
  return 0xFFFFFFFFu;
}

// Moves the base up instead of clearing the ring, so the running count and the slots stay in step.
void StartLagFigures(HostRecord* host) {
  host->lagBase = host->lagCount.load();
  host->lastLagMicros = 0;
}

// ---- Commands ----

static int ParseNumbers(const char* rest, long* values, int most) {
  // Returns how many numbers were read, or -1 for text that is not a number or for more than most
  // of them. Values that are not given keep what the caller put there.
  int n = 0;
  const char* p = rest;
  while (n < most) {
    while (*p == ' ' || *p == '\t')
      ++p;
    if (*p == 0) break;
    char* end = NULL;
    // Base 0 accepts 0x08 as well as 8. A leading 0 means octal, so 010 is 8, and 08 is refused
    // because the parse stops before the 8.
    long v = strtol(p, &end, 0);
    if (end == p || (*end != 0 && *end != ' ' && *end != '\t')) return -1;
    values[n++] = v;
    p = end;
  }
  while (*p == ' ' || *p == '\t')
    ++p;
  if (*p != 0) return -1; // more than `most` values
  return n;
}

void InitStandinOptions(StandinOptions* o) {
  memset(o, 0, sizeof *o);
  o->stepMs = 20;
  o->seconds = 3600;
  // 1314 is the usual refusal: no right to set the clock.
  const char* clockRefusal = getenv("TANDEMIX_REFUSE_CLOCK");
  if (clockRefusal) o->clockRefusal = (uint32_t)strtoul(clockRefusal, NULL, 10);
}

// Returns 1 for an option taken, 0 for one that is not known here and -1 for a missing or wrong
// value. When a value is used, *i moves on to it, so the caller's loop goes past both.
int TakeStandinOption(int argc, char** argv, int* i, StandinOptions* o) {
  const char* a = argv[*i];
  const char* value = *i + 1 < argc ? argv[*i + 1] : NULL;
  if (!strcmp(a, "--fly")) {
    o->fly = 1;
    return 1;
  }
  if (!strcmp(a, "--clock-runs")) {
    o->clockRuns = 1;
    return 1;
  }
  long* number = !strcmp(a, "--report-ms") ? &o->reportMs
                 : !strcmp(a, "--step-ms") ? &o->stepMs
                 : !strcmp(a, "--seconds") ? &o->seconds
                                           : NULL;
  int unmapped = !strcmp(a, "--unmapped-entry");
  if (!number && !unmapped) return 0;
  if (!value) return -1;
  ++*i;
  if (number) {
    *number = atol(value);
    // A step of 0 or less, or text that atol reads as 0, becomes 1 ms.
    if (o->stepMs < 1) o->stepMs = 1;
    return 1;
  }
  // Both flags are set from the one value, so a later --unmapped-entry replaces an earlier one.
  o->leaveFetch = !strcmp(value, "fetch");
  o->leaveUpdate = !strcmp(value, "update");
  return o->leaveFetch || o->leaveUpdate ? 1 : -1;
}

void ParseHostCommand(const char* line, HostCommand* c) {
  memset(c, 0, sizeof *c);
  char word[16];
  size_t i = 0;
  while (*line == ' ' || *line == '\t')
    ++line;
  // Takes at most 15 characters. The command names are shorter than that, so a cut word cannot
  // match one by accident.
  while (*line && *line != ' ' && *line != '\t' && *line != '\r' && *line != '\n' &&
         i + 1 < sizeof word)
    word[i++] = *line++;
  word[i] = 0;
  char rest[128];
  size_t r = 0;
  while (*line && *line != '\r' && *line != '\n' && r + 1 < sizeof rest)
    rest[r++] = *line++;
  rest[r] = 0;
  if (i == 0) {
    c->kind = kCommandNone;
    return;
  }
  long v[5] = {0, 0, 0, 0, 0};
  struct Shape {
    const char* name;
    int kind;
    int least, most;
  };
  // least and most bound the count of numbers, and most must not exceed the five places of v. An
  // optional number that is left out stays 0, so "ok" is the same as "ok 0".
  static const Shape shapes[] = {
      {"left", kCommandLeft, 0, 0},       {"right", kCommandRight, 0, 0},
      {"ok", kCommandOk, 0, 1},           {"cancel", kCommandCancel, 0, 1},
      {"default", kCommandDefault, 0, 1}, {"close", kCommandClose, 0, 1},
      {"check", kCommandCheck, 1, 2},     {"set", kCommandSetItem, 2, 3},
      {"light", kCommandLight, 2, 2},     {"clock", kCommandClock, 5, 5},
      {"state", kCommandState, 0, 0},     {"quit", kCommandQuit, 0, 0},
      {"fly", kCommandFly, 1, 1},         {"request", kCommandRequest, 3, 3},
      {"lag", kCommandLag, 0, 0},
  };
  for (const Shape& s : shapes) {
    if (strcmp(word, s.name) != 0) continue;
    int n = ParseNumbers(rest, v, s.most);
    // Also catches the -1 from ParseNumbers, even for commands that need no number, so "state 5"
    // is invalid.
    if (n < s.least) {
      c->kind = kCommandInvalid;
      snprintf(c->error, sizeof c->error, "%s takes %d to %d numbers", s.name, s.least, s.most);
      return;
    }
    c->kind = s.kind;
    c->a = v[0], c->b = v[1], c->c = v[2], c->d = v[3], c->e = v[4];
    if (s.kind == kCommandLight &&
        ((c->a != kSwitchBit08 && c->a != kSwitchBit04) || (c->b != 0 && c->b != 1))) {
      c->kind = kCommandInvalid;
      snprintf(c->error, sizeof c->error, "light takes bit 8 or 4 and 0 or 1");
    }
    return;
  }
  c->kind = kCommandInvalid;
  snprintf(c->error, sizeof c->error, "unknown command '%.40s'", word);
}

// ---- JSON ----

static void JsonRaw(JsonBuffer* j, const char* text) {
  size_t n = strlen(text);
  // Text that does not fit is cut, and the buffer stays NUL-terminated. length never goes beyond
  // size - 1, so the subtraction cannot wrap.
  if (j->length + n + 1 > j->size) n = j->size - j->length - 1;
  memcpy(j->text + j->length, text, n);
  j->length += n;
  j->text[j->length] = 0;
}
// A single flag serves all levels of nesting: opening a bracket sets it, and closing one clears
// it, because the closed object is itself an item of the level outside.
static void JsonComma(JsonBuffer* j) {
  if (!j->first) JsonRaw(j, ",");
  j->first = 0;
}
static void JsonQuoted(JsonBuffer* j, const char* s) {
  char out[8];
  JsonRaw(j, "\"");
  for (; *s; ++s) {
    unsigned char ch = (unsigned char)*s;
    if (ch == '"' || ch == '\\') {
      out[0] = '\\', out[1] = (char)ch, out[2] = 0;
    } else if (ch < 0x20) {
      snprintf(out, sizeof out, "\\u%04x", ch);
    } else {
      out[0] = (char)ch, out[1] = 0;
    }
    JsonRaw(j, out);
  }
  JsonRaw(j, "\"");
}

void JsonBegin(JsonBuffer* j, char* text, size_t size) {
  j->text = text;
  j->size = size;
  j->length = 0;
  text[0] = 0;
  JsonRaw(j, "{");
  j->first = 1;
}
void JsonKey(JsonBuffer* j, const char* key) {
  JsonComma(j);
  // A null key writes just the comma, which is what an item of an array needs.
  if (key) {
    JsonQuoted(j, key);
    JsonRaw(j, ":");
  }
}
void JsonInt(JsonBuffer* j, const char* key, long long value) {
  char b[32];
  snprintf(b, sizeof b, "%lld", value);
  JsonKey(j, key);
  JsonRaw(j, b);
}
void JsonUnsigned(JsonBuffer* j, const char* key, unsigned long long value) {
  char b[32];
  snprintf(b, sizeof b, "%llu", value);
  JsonKey(j, key);
  JsonRaw(j, b);
}
void JsonDouble(JsonBuffer* j, const char* key, double value, int decimals) {
  char b[48];
  // JSON has no form for infinity or NaN, so 0 is written and the line can still be parsed.
  if (!isfinite(value)) value = 0.0;
  snprintf(b, sizeof b, "%.*f", decimals, value);
  JsonKey(j, key);
  JsonRaw(j, b);
}
void JsonString(JsonBuffer* j, const char* key, const char* value) {
  JsonKey(j, key);
  JsonQuoted(j, value);
}
// Each call needs the closing call that matches its bracket; nothing here checks the pair.
void JsonOpen(JsonBuffer* j, const char* key, char bracket) {
  JsonKey(j, key);
  char b[2] = {bracket, 0};
  JsonRaw(j, b);
  j->first = 1;
}
void JsonClock(JsonBuffer* json, const char* key, int year, int month, int day, int hour,
               int minute, int second, int milliseconds) {
  JsonOpen(json, key, '{');
  JsonInt(json, "year", year);
  JsonInt(json, "month", month);
  JsonInt(json, "day", day);
  JsonInt(json, "hour", hour);
  JsonInt(json, "minute", minute);
  JsonInt(json, "second", second);
  JsonInt(json, "milliseconds", milliseconds);
  JsonCloseObject(json);
}

void JsonCloseObject(JsonBuffer* j) {
  JsonRaw(j, "}");
  j->first = 0;
}
void JsonCloseArray(JsonBuffer* j) {
  JsonRaw(j, "]");
  j->first = 0;
}
void JsonEnd(JsonBuffer* j) { JsonRaw(j, "}"); }

// Writes members only: the caller has to call JsonBegin before and JsonEnd after, and may add
// members of its own in between. The counters are loaded one by one, so the line is not a snapshot
// of a single instant.
void WriteHostStateJson(HostRecord* host, JsonBuffer* j, const char* side, double runState) {
  uint8_t* g = host->globals;
  JsonString(j, "module", side);
  JsonDouble(j, "run_state", runState, 1);
  JsonUnsigned(j, "t_us", host->nowMicros());
  char address[16];
  snprintf(address, sizeof address, "0x%08lX", (unsigned long)host->globalsAddress);
  JsonString(j, "globals_at", address);
  JsonInt(j, "globals_fixed", host->globalsFixed);

  uint8_t record[kPositionRecordSize];
  // The decoded values and the hex digits come from this one copy, so they describe the same
  // sample.
  ReadPositionRecord(g, record);
  Attitude a;
  DecodePosition(record, &a);
  JsonOpen(j, "position", '{');
  JsonDouble(j, "lat", a.latitude, 7);
  JsonDouble(j, "lon", a.longitude, 7);
  JsonDouble(j, "alt_m", a.altitude, 4);
  JsonDouble(j, "pitch", a.pitch, 3);
  JsonDouble(j, "bank", a.bank, 3);
  JsonDouble(j, "heading", a.heading, 3);
  JsonUnsigned(j, "stamp", a.stamp);
  char hex[2 * kPositionRecordSize + 1];
  // Each pass writes two digits and a NUL, which the next pass overwrites; the last NUL takes the
  // extra byte of hex.
  for (uint32_t i = 0; i < kPositionRecordSize; ++i)
    snprintf(hex + 2 * i, 3, "%02x", record[i]);
  JsonString(j, "hex", hex);
  JsonCloseObject(j);
  JsonInt(j, "switch", g[kGlobalsSwitchByte]);
  JsonOpen(j, "clock", '{');
  JsonInt(j, "hour", g[kGlobalsHour]);
  JsonInt(j, "minute", g[kGlobalsMinute]);
  JsonInt(j, "second", g[kGlobalsSecond]);
  JsonInt(j, "day", ReadGlobal16(g, kGlobalsDayOfYear));
  JsonInt(j, "year", ReadGlobal16(g, kGlobalsYear));
  JsonCloseObject(j);

  JsonOpen(j, "events", '{');
  JsonUnsigned(j, "toggle08", host->eventToggle08.load());
  JsonUnsigned(j, "toggle04", host->eventToggle04.load());
  JsonUnsigned(j, "receiver_start", host->eventReceiverStart.load());
  JsonUnsigned(j, "clock_hour", host->eventClockHour.load());
  JsonUnsigned(j, "clock_minute", host->eventClockMinute.load());
  JsonUnsigned(j, "clock_day", host->eventClockDay.load());
  JsonUnsigned(j, "clock_year", host->eventClockYear.load());
  JsonUnsigned(j, "other", host->eventOther.load());
  JsonUnsigned(j, "last_other", host->lastOtherEvent.load());
  JsonCloseObject(j);

  JsonUnsigned(j, "applied", host->updateCalls.load());
  JsonUnsigned(j, "fetch_calls", host->fetchCalls.load());
  JsonUnsigned(j, "update_argument_faults", host->updateArgumentFaults.load());
  JsonUnsigned(j, "distinct_samples", host->distinctSamples.load());
  LagSummary lag;
  SummarizeLag(host, &lag);
  JsonOpen(j, "lag_ms", '{');
  JsonUnsigned(j, "count", lag.count);
  JsonDouble(j, "last", lag.lastMs, 3);
  JsonDouble(j, "p50", lag.p50Ms, 3);
  JsonDouble(j, "p95", lag.p95Ms, 3);
  JsonDouble(j, "p99", lag.p99Ms, 3);
  JsonDouble(j, "max", lag.maxMs, 3);
  // [upper edge in microseconds, samples] for each bin that has any, in order.
  JsonOpen(j, "bins", '[');
  // The lags are sorted, so those of one bin lie side by side. The inner loop moves i on by at
  // least one, which is why the outer one has no step. Lags of 100, 200 and 260 give [250,2] and
  // [500,1].
  for (uint32_t i = 0; i < lag.sortedCount;) {
    uint32_t edge = LagBinEdgeMicros(lag.sortedMicros[i]);
    uint32_t first = i;
    while (i < lag.sortedCount && LagBinEdgeMicros(lag.sortedMicros[i]) == edge)
      ++i;
    char bin[32];
    snprintf(bin, sizeof bin, "[%u,%u]", (unsigned)edge, (unsigned)(i - first));
    JsonComma(j);
    JsonRaw(j, bin);
  }
  JsonCloseArray(j);
  JsonCloseObject(j);

  JsonOpen(j, "slots", '{');
  for (int s = 0; s < kHostServicesTableSize; ++s) {
    uint32_t n = host->slotCalls[s].load();
    // Slots that were not called are left out; the key is the slot's number in decimal.
    if (n == 0) continue;
    char key[8];
    snprintf(key, sizeof key, "%d", s);
    JsonUnsigned(j, key, n);
  }
  JsonCloseObject(j);
  JsonUnsigned(j, "unknown_slot_calls", host->unknownSlotCalls.load());
  JsonInt(j, "mouse_setup_size_ok", host->mouseSetupSizeOk.load());
  JsonInt(j, "flying", host->flying);
  JsonUnsigned(j, "flight_samples", host->flightSamples);
}

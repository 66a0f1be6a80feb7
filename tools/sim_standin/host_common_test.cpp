// The stand-in hosts' shared simulator side: record encoding, key events, recorders, clock,
// lag statistics, the command parser and the JSON line.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/host_interface.h"
#include "tools/sim_standin/host_common.h"

static uint64_t gFakeNow = 0;
static uint64_t FakeNow(void) { return gFakeNow; }

// GoogleTest builds a new fixture object for each test, so the block starts at zero every time.
// The fake clock is a global that outlives the fixture, so SetUp puts it back to one second before
// the record is initialised; otherwise the time one test left behind would reach the next. The
// fixed flag is 0 because the block lies wherever the fixture does. The record keeps a pointer
// into this object and must not outlive it.
struct HostFixture : ::testing::Test {
  uint8_t block[kHostGlobalsMinimumSize] = {};
  HostRecord host;
  void SetUp() override {
    gFakeNow = 1000000;
    InitHostRecord(&host, block, (uintptr_t)block, 0, FakeNow);
  }
};

// The tolerances sit just above the size of one unit: 2^-20 degree is about 9.5e-7, 2^-32 m about
// 2.3e-10, and 360/2^32 degree about 8.4e-8. The rows pick the awkward values: headings of 180 and
// 359.99 do not fit a signed half turn and must still decode into 0..360, stamps with the top bit
// set must not disturb the longitude above them, and a longitude of -0.000001 is only about one
// unit below zero.
TEST(PositionRecord, RoundTripsEveryFieldWithinItsResolution) {
  const Attitude cases[] = {
      {47.4582, 8.5555, 900.0, 3.0, -25.0, 0.0, 0},
      {-33.9425, -118.4081, -12.5, -89.9, 179.9, 359.99, 0xFFFFFFFFu},
      {89.999999, 179.999, 12000.0, 0.0, 0.0, 180.0, 0x80000000u},
      {0.0, -0.000001, 0.0625, 45.0, -45.0, 90.0, 1},
  };
  for (const Attitude& a : cases) {
    uint8_t record[36];
    EncodePosition(&a, record);
    Attitude b;
    DecodePosition(record, &b);
    EXPECT_NEAR(b.latitude, a.latitude, 1e-12);
    EXPECT_NEAR(b.longitude, a.longitude, 1e-6); // 2^-20 degree kept beside the stamp
    EXPECT_NEAR(b.altitude, a.altitude, 1e-9);
    EXPECT_NEAR(b.pitch, a.pitch, 1e-6);
    EXPECT_NEAR(b.bank, a.bank, 1e-6);
    EXPECT_NEAR(b.heading, a.heading, 1e-6);
    EXPECT_EQ(b.stamp, a.stamp);
  }
}

// The altitude unit is 2^-32 m, so adding 2^28 raises it by 2^28/2^32 = 0.0625 m. Both heights are
// exact in binary, which allows the comparison without a tolerance. The stamp is checked as well,
// since the altitude begins right after the longitude and a write at the wrong offset would damage
// its neighbour.
TEST(PositionRecord, TheStuttersLiftIsASixteenthOfAMetre) {
  Attitude a = {10.0, 20.0, 100.0, 0, 0, 0, 7};
  uint8_t record[36];
  EncodePosition(&a, record);
  uint8_t globals[kHostGlobalsMinimumSize] = {};
  WritePositionRecord(globals, record);
  // What the client does with Stutters on: 2^28 added to the 64-bit value at 1392.
  uint64_t alt = (uint64_t)ReadGlobal32(globals, kGlobalsAltitude) |
                 ((uint64_t)ReadGlobal32(globals, kGlobalsAltitude + 4) << 32);
  // The sum is made in 64 bits so that a carry out of the low word reaches the high one; adding to
  // the low word alone would lose whole metres at some heights.
  alt += 0x10000000u;
  WriteGlobal32(globals, kGlobalsAltitude, (uint32_t)alt);
  WriteGlobal32(globals, kGlobalsAltitude + 4, (uint32_t)(alt >> 32));
  ReadPositionRecord(globals, record);
  Attitude b;
  DecodePosition(record, &b);
  EXPECT_DOUBLE_EQ(b.altitude, 100.0625);
  EXPECT_EQ(b.stamp, 7u);
}

// Two positions a tenth of a second apart give the direction of travel, which must match the
// reported heading within a degree. The lights follow from whole periods elapsed: at 7.5 s one
// period of 4 s and one of 7 s have passed, so both bits are on; at 8.5 s the 4 s switch has
// flipped twice and is off again.
TEST(Flight, HeadsAlongItsCircleAndTogglesTheLights) {
  Attitude a, b;
  ComputeFlight(10.0, &a);
  ComputeFlight(10.1, &b);
  double north = b.latitude - a.latitude;
  // A degree of longitude shrinks with the cosine of the latitude, so without this factor the
  // track would lean towards east or west.
  double east = (b.longitude - a.longitude) * cos(a.latitude * 3.14159265358979 / 180.0);
  // With east as the first argument atan2 yields a compass bearing, clockwise from north. Adding
  // 360 before fmod brings negative bearings into 0..360, the range of the heading.
  double track = fmod(atan2(east, north) * 180.0 / 3.14159265358979 + 360.0, 360.0);
  EXPECT_NEAR(track, a.heading, 1.0);
  EXPECT_EQ(ComputeFlightLights(1.0), 0);
  EXPECT_EQ(ComputeFlightLights(4.5), kSwitchBit08);
  EXPECT_EQ(ComputeFlightLights(7.5), kSwitchBit08 | kSwitchBit04);
  EXPECT_EQ(ComputeFlightLights(8.5), kSwitchBit04);
}

TEST_F(HostFixture, KeyEventsFlipBitsAndSetClockFields) {
  // The upper bits start set to show that a toggle flips one bit and keeps the rest: 0xF1 becomes
  // 0xF9, then 0xFD, then 0xF5.
  block[kGlobalsSwitchByte] = 0xF1;
  ApplyHostKeyEvent(&host, kEventToggleBit08, 0);
  EXPECT_EQ(block[kGlobalsSwitchByte], 0xF9);
  ApplyHostKeyEvent(&host, kEventToggleBit04, 0);
  EXPECT_EQ(block[kGlobalsSwitchByte], 0xFD);
  ApplyHostKeyEvent(&host, kEventToggleBit08, 0);
  EXPECT_EQ(block[kGlobalsSwitchByte], 0xF5); // a second event flips back
  ApplyHostKeyEvent(&host, kEventClockHour, 23);
  ApplyHostKeyEvent(&host, kEventClockMinute, 59);
  // Day 366 does not fit in a byte, so this value also proves that the day is stored as 16 bits.
  ApplyHostKeyEvent(&host, kEventClockDayOfYear, 366);
  ApplyHostKeyEvent(&host, kEventClockYear, 2004);
  ApplyHostKeyEvent(&host, kEventReceiverStart, 0);
  ApplyHostKeyEvent(&host, 12345, 9);
  EXPECT_EQ(block[kGlobalsHour], 23);
  EXPECT_EQ(block[kGlobalsMinute], 59);
  EXPECT_EQ(ReadGlobal16(block, kGlobalsDayOfYear), 366);
  EXPECT_EQ(ReadGlobal16(block, kGlobalsYear), 2004);
  EXPECT_EQ(block[kGlobalsSecond], 0); // no event sets the second
  EXPECT_EQ(host.eventToggle08.load(), 2u);
  EXPECT_EQ(host.eventToggle04.load(), 1u);
  EXPECT_EQ(host.eventReceiverStart.load(), 1u);
  EXPECT_EQ(host.eventOther.load(), 1u);
  EXPECT_EQ(host.lastOtherEvent.load(), 12345u);
}

TEST_F(HostFixture, UpdateChecksItsArgumentsAndMeasuresEachNewSampleOnce) {
  // The update must hand back the value the fetch gave, so the fetch comes first and its result
  // serves as the reference for the first argument.
  uint32_t v = RecordHostFetch(&host);
  Attitude a = {1, 2, 3, 0, 0, 0, 0};
  uint8_t record[36];
  // A stamp just below the wrap of its 32 bits, applied after the clock's low word wrapped.
  a.stamp = 0xFFFFF000u;
  EncodePosition(&a, record);
  WritePositionRecord(block, record);
  // The lag is the clock's low word minus the stamp, modulo 2^32: 0x100 - 0xFFFFF000 wraps to
  // 0x1100, or 4352 microseconds. The six full turns of the low word drop out. The second update
  // carries the same stamp, so it raises the call count but not the sample count.
  gFakeNow = 0x100000000ULL * 6 + 0x100;
  RecordHostUpdate(&host, v, kHostEntryArgument2, kHostEntryArgument3, 0, 1);
  RecordHostUpdate(&host, v, kHostEntryArgument2, kHostEntryArgument3, 0, 1); // same sample
  EXPECT_EQ(host.updateCalls.load(), 2u);
  EXPECT_EQ(host.distinctSamples.load(), 1u);
  EXPECT_EQ(host.lastLagMicros.load(), 0x1100u);
  EXPECT_EQ(host.updateArgumentFaults.load(), 0u);
  // Each row spoils one aspect of a correct call: the value, the two constants swapped, the fourth
  // argument, the fifth. The swapped row has two wrong arguments yet adds one fault, so faults
  // count calls, giving 4 in total.
  const uint32_t bad[][5] = {{v + 1, kHostEntryArgument2, kHostEntryArgument3, 0, 1},
                             {v, kHostEntryArgument3, kHostEntryArgument2, 0, 1},
                             {v, kHostEntryArgument2, kHostEntryArgument3, 1, 1},
                             {v, kHostEntryArgument2, kHostEntryArgument3, 0, 0}};
  for (const auto& b : bad)
    RecordHostUpdate(&host, b[0], b[1], b[2], b[3], b[4]);
  EXPECT_EQ(host.updateArgumentFaults.load(), 4u);
}

// With 100 samples of 1 to 100 ms, a percentile is the sample at that rank, so the 95th is 95 ms,
// with no interpolation between neighbours.
TEST_F(HostFixture, LagPercentilesComeFromTheRecordedSamples) {
  for (uint32_t i = 1; i <= 100; ++i) {
    host.lagRing[i - 1] = i * 1000; // 1 .. 100 ms
    host.lagCount++;
  }
  // This differs from the newest ring entry, 100 ms, to show that the last lag is read from its
  // own field and not from the ring.
  host.lastLagMicros = 42000;
  LagSummary s;
  SummarizeLag(&host, &s);
  EXPECT_EQ(s.count, 100u);
  EXPECT_DOUBLE_EQ(s.lastMs, 42.0);
  EXPECT_DOUBLE_EQ(s.p50Ms, 50.0);
  EXPECT_DOUBLE_EQ(s.p95Ms, 95.0);
  EXPECT_DOUBLE_EQ(s.p99Ms, 99.0);
  EXPECT_DOUBLE_EQ(s.maxMs, 100.0);
}

// The bins of a window: quarter milliseconds below 10 ms, whole ones to a second, one beyond;
// each sample in exactly one, in order, so that the windows of a run add up.
TEST_F(HostFixture, TheLagBinsHoldEverySampleOnce) {
  // A bin includes its lower edge and excludes its upper one: 249 reports 250, while 250 already
  // belongs to the bin ending at 500. The bin width changes at exactly 10000, and from 1000000 on
  // everything shares the edge of the largest 32-bit value.
  const uint32_t edges[][2] = {{0, 250},          {249, 250},     {250, 500},
                               {9999, 10000},     {10000, 11000}, {10999, 11000},
                               {999999, 1000000}, {1000000, ~0u}, {~0u, ~0u}};
  for (const auto& e : edges)
    EXPECT_EQ(LagBinEdgeMicros(e[0]), e[1]) << e[0];
  const uint32_t samples[] = {1200, 1100, 1300, 40500, 40100, 9999, 2000000};
  for (uint32_t lag : samples) {
    host.lagRing[host.lagCount % kLagRingSize] = lag;
    host.lagCount++;
  }
  static char text[8192];
  JsonBuffer j;
  JsonBegin(&j, text, sizeof text);
  WriteHostStateJson(&host, &j, "client", 1.0);
  JsonEnd(&j);
  // The bins come out in ascending order whatever the order of arrival, and empty ones are left
  // out. 1200 and 1100 share the bin ending at 1250, 1300 falls in the next, and 40500 and 40100
  // meet in the one ending at 41000.
  EXPECT_NE(strstr(text, "\"bins\":[[1250,2],[1500,1],[10000,1],[41000,2],[4294967295,1]]"),
            nullptr)
      << text;
}

TEST_F(HostFixture, TheLagFiguresBeginAgainAndTakeOnlyTheNewerSamples) {
  // The count before the increment selects the slot, so the count runs on while the slot wraps at
  // the ring size.
  auto record = [this](uint32_t lagMicros) {
    uint32_t n = host.lagCount.fetch_add(1);
    host.lagRing[n % kLagRingSize] = lagMicros;
  };
  // 8692 samples leave the next write at slot 500. The 100 samples after the restart fill slots
  // 500 to 599 while old 900 ms entries remain all around them, so the summary has to choose slots
  // by position since the restart and cannot simply read from slot 0.
  for (int i = 0; i < kLagRingSize + 500; ++i)
    record(900000); // a slow start, 900 ms, that wraps the ring
  StartLagFigures(&host);
  LagSummary s;
  SummarizeLag(&host, &s);
  EXPECT_EQ(s.count, 0u);
  EXPECT_DOUBLE_EQ(s.maxMs, 0.0);
  for (uint32_t i = 1; i <= 100; ++i)
    record(i * 1000);
  SummarizeLag(&host, &s);
  EXPECT_EQ(s.count, 100u);
  EXPECT_DOUBLE_EQ(s.p50Ms, 50.0);
  EXPECT_DOUBLE_EQ(s.maxMs, 100.0); // none of the 900 ms before
  for (int i = 0; i < kLagRingSize; ++i)
    record(2000);
  SummarizeLag(&host, &s);
  // The count covers all 8292 samples since the restart, but the ring holds only the last 8192.
  // The 100 earlier ones have been overwritten, so the maximum falls from 100 ms to 2 ms.
  EXPECT_EQ(s.count, 100u + kLagRingSize);
  EXPECT_DOUBLE_EQ(s.maxMs, 2.0); // the ring's newest samples alone
}

TEST_F(HostFixture, TheRunningClockCarriesIntoTheNextYear) {
  struct Case {
    int h, m, s, d, y;
    int eh, em, es, ed, ey;
  };
  const Case cases[] = {
      {23, 59, 59, 366, 2004, 0, 0, 0, 1, 2005}, // leap year: day 366 is the last
      {23, 59, 59, 365, 2003, 0, 0, 0, 1, 2004},
      {23, 59, 59, 365, 2004, 0, 0, 0, 366, 2004},
      {10, 20, 30, 60, 2004, 10, 20, 31, 60, 2004},
  };
  host.clockRuns = 1;
  for (const Case& c : cases) {
    SetHostClock(&host, c.h, c.m, c.s, c.d, c.y);
    // The clock advances by the time since this mark, so setting it to now makes the next step
    // exactly one second long.
    host.clockLastMicros = gFakeNow;
    gFakeNow += 1000000;
    StepClock(&host);
    EXPECT_EQ(block[kGlobalsHour], c.eh);
    EXPECT_EQ(block[kGlobalsMinute], c.em);
    EXPECT_EQ(block[kGlobalsSecond], c.es);
    EXPECT_EQ(ReadGlobal16(block, kGlobalsDayOfYear), c.ed);
    EXPECT_EQ(ReadGlobal16(block, kGlobalsYear), c.ey);
  }
}

TEST_F(HostFixture, AFlightStepStampsTheRecordAndALightCommandTakesTheLightsOver) {
  host.flying = 1;
  // This time needs more than 32 bits on purpose: the stamp keeps the low word, 0x23456789, and
  // loses the leading 1.
  gFakeNow = 0x123456789ULL;
  StepFlight(&host);
  uint8_t record[36];
  ReadPositionRecord(block, record);
  Attitude a;
  DecodePosition(record, &a);
  EXPECT_EQ(a.stamp, 0x23456789u);
  EXPECT_NEAR(a.latitude, 47.4582, 1e-9);
  SetHostLight(&host, kSwitchBit04, 1);
  gFakeNow += 4500000; // the script would now light bit 0x08 and clear 0x04
  StepFlight(&host);
  EXPECT_EQ(block[kGlobalsSwitchByte] & (kSwitchBit08 | kSwitchBit04), kSwitchBit04);
  EXPECT_EQ(host.flightSamples, 2u);
}

// Numbers may be decimal or hexadecimal, and a missing template reads as 0. Surplus words,
// trailing letters as in 12abc, too few clock fields and a light bit other than 4 or 8 make the
// whole line invalid, while a blank line is no command and no error.
TEST(Commands, ParseIntoKindAndNumbersOrAClearError) {
  struct Case {
    const char* line;
    int kind;
    long a, b, c;
  };
  const Case cases[] = {
      {"left\n", kCommandLeft, 0, 0, 0},
      {"  right\r\n", kCommandRight, 0, 0, 0},
      {"ok 102", kCommandOk, 102, 0, 0},
      {"ok", kCommandOk, 0, 0, 0},
      {"cancel 101", kCommandCancel, 101, 0, 0},
      {"check 1010 102", kCommandCheck, 1010, 102, 0},
      {"check 4", kCommandCheck, 4, 0, 0},
      {"set 1005 8000", kCommandSetItem, 1005, 8000, 0},
      {"light 8 1", kCommandLight, 8, 1, 0},
      {"light 0x04 0", kCommandLight, 4, 0, 0},
      {"clock 10 20 30 60 2004", kCommandClock, 10, 20, 30},
      {"request 1 0 1", kCommandRequest, 1, 0, 1},
      {"fly 0", kCommandFly, 0, 0, 0},
      {"lag", kCommandLag, 0, 0, 0},
      {"lag 3", kCommandInvalid, 0, 0, 0},
      {"", kCommandNone, 0, 0, 0},
      {"   \n", kCommandNone, 0, 0, 0},
      {"jump", kCommandInvalid, 0, 0, 0},
      {"light 3 1", kCommandInvalid, 0, 0, 0},
      {"light 8 2", kCommandInvalid, 0, 0, 0},
      {"clock 10 20", kCommandInvalid, 0, 0, 0},
      {"ok 102 7", kCommandInvalid, 0, 0, 0},
      {"check x", kCommandInvalid, 0, 0, 0},
      {"check 12abc", kCommandInvalid, 0, 0, 0},
      {"state please", kCommandInvalid, 0, 0, 0},
  };
  for (const Case& c : cases) {
    HostCommand command;
    ParseHostCommand(c.line, &command);
    EXPECT_EQ(command.kind, c.kind) << c.line;
    if (c.kind == kCommandInvalid) {
      EXPECT_NE(command.error[0], 0) << c.line;
      // For a rejected line only the kind and a non-empty message are checked; its numbers carry
      // no meaning.
      continue;
    }
    EXPECT_EQ(command.a, c.a) << c.line;
    EXPECT_EQ(command.b, c.b) << c.line;
    EXPECT_EQ(command.c, c.c) << c.line;
  }
  // The table compares three numbers, so the clock's day and year need a check of their own.
  HostCommand clock;
  ParseHostCommand("clock 1 2 3 4 5", &clock);
  EXPECT_EQ(clock.d, 4);
  EXPECT_EQ(clock.e, 5);
}

TEST(Json, NestsWithCommasAndEscapesText) {
  char text[256];
  JsonBuffer j;
  JsonBegin(&j, text, sizeof text);
  JsonInt(&j, "a", -1);
  JsonOpen(&j, "o", '{');
  JsonString(&j, "s", "q\"b\\\n");
  JsonCloseObject(&j);
  JsonOpen(&j, "l", '[');
  JsonOpen(&j, NULL, '{');
  JsonUnsigned(&j, "u", 4000000000u);
  JsonCloseObject(&j);
  JsonOpen(&j, NULL, '{');
  JsonCloseObject(&j);
  JsonCloseArray(&j);
  JsonDouble(&j, "d", 1.5, 2);
  // JSON has no notation for NaN, so it is written as zero with the requested decimals, and the
  // line stays parseable.
  JsonDouble(&j, "n", NAN, 1);
  JsonEnd(&j);
  EXPECT_STREQ(text, "{\"a\":-1,\"o\":{\"s\":\"q\\\"b\\\\\\u000a\"},\"l\":[{\"u\":4000000000},{}],"
                     "\"d\":1.50,\"n\":0.0}");
}

TEST(Json, ALongLineIsCutNotOverrun) {
  char text[16];
  memset(text, 'x', sizeof text);
  JsonBuffer j;
  // The writer is told 12 bytes although 16 exist, so the filler behind them reveals an overrun.
  // The text stops at 11 characters, leaving the twelfth byte for the terminator.
  JsonBegin(&j, text, 12);
  JsonString(&j, "key", "a long value");
  JsonEnd(&j);
  EXPECT_EQ(strlen(text), 11u);
  EXPECT_EQ(text[12], 'x');
}

// The index ends on the last argument consumed, not one beyond it. A refused value still counts as
// consumed, so "both" leaves it at 2, whereas a missing value or a foreign option leaves it at 1.
TEST(StandinOptions, EachOptionIsTakenWithItsValueAndAWrongOneIsRefused) {
  struct Case {
    std::vector<const char*> args;
    int taken; // what the first argument gives
    int last;  // the index of the last argument it took (1 when it took only itself or none)
    const char* what;
  };
  const Case cases[] = {
      {{"--fly"}, 1, 1, "fly"},
      {{"--clock-runs"}, 1, 1, "clock"},
      {{"--report-ms", "250"}, 1, 2, "report"},
      {{"--step-ms", "0"}, 1, 2, "step"},
      {{"--seconds", "7"}, 1, 2, "seconds"},
      {{"--unmapped-entry", "fetch"}, 1, 2, "fetch"},
      {{"--unmapped-entry", "update"}, 1, 2, "update"},
      {{"--unmapped-entry", "both"}, -1, 2, "unknown entry point"},
      {{"--seconds"}, -1, 1, "missing value"},
      {{"--module", "x.gau"}, 0, 1, "another program's option"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {(char*)"host"};
    for (const char* a : c.args)
      argv.push_back((char*)a);
    StandinOptions o;
    InitStandinOptions(&o);
    int i = 1;
    EXPECT_EQ(TakeStandinOption((int)argv.size(), argv.data(), &i, &o), c.taken) << c.what;
    EXPECT_EQ(i, c.last) << c.what;
  }
}

TEST(StandinOptions, ALineOfOptionsFillsTheRecordAndTheStepIsAtLeastOneMillisecond) {
  const char* line[] = {"host",  "--fly",     "--report-ms", "250",          "--step-ms",
                        "0",     "--seconds", "7",           "--clock-runs", "--unmapped-entry",
                        "update"};
  int argc = (int)(sizeof line / sizeof line[0]);
  StandinOptions o;
  InitStandinOptions(&o);
  EXPECT_EQ(o.stepMs, 20);
  EXPECT_EQ(o.seconds, 3600);
  // The call leaves the index on the last argument it took, so the loop's own increment lands on
  // the next option.
  for (int i = 1; i < argc; ++i)
    ASSERT_EQ(TakeStandinOption(argc, (char**)line, &i, &o), 1) << i;
  EXPECT_EQ(o.fly, 1);
  EXPECT_EQ(o.clockRuns, 1);
  EXPECT_EQ(o.reportMs, 250);
  // The line asked for a step of 0, which is raised to 1 instead of being refused.
  EXPECT_EQ(o.stepMs, 1);
  EXPECT_EQ(o.seconds, 7);
  EXPECT_EQ(o.leaveFetch, 0);
  EXPECT_EQ(o.leaveUpdate, 1);
}

// The server's pass buffer: what each step of a pass writes, and what it leaves alone.
#include <gtest/gtest.h>

#include <string.h>

#include "host/host_interface.h"
#include "link/datagram.h"

using namespace server_module;

namespace {

struct PassBufferTest : ::testing::Test {
  uint8_t globals[kHostGlobalsMinimumSize];
  uint8_t pass[40] = {}; // all zero, as at load

  // Every byte of the block differs from its neighbours and none is zero, so a byte taken from
  // the wrong place, or a stray write, shows.
  void FillGlobals(uint8_t seed) {
    for (uint32_t i = 0; i < sizeof globals; ++i)
      globals[i] = (uint8_t)(seed + i * 7 + 1) | 1;
  }
  void SetUp() override { FillGlobals(0x20); }
};

TEST_F(PassBufferTest, PositionTakesTheRecordAndTheSwitchByte) {
  BuildPositionDatagram(pass, globals);
  EXPECT_EQ(pass[0], 10);
  EXPECT_EQ(0, memcmp(pass + 2, globals + 1376, 36));
  EXPECT_EQ(pass[39], globals[3340]);
  EXPECT_EQ(pass[1], 0);
  EXPECT_EQ(pass[38], 0);
}

// A whole pass with every kind of datagram, over a block of 0xFF: bytes 1 and 38 stay zero.
TEST_F(PassBufferTest, Bytes1And38AreZeroInEveryDatagramOfAPass) {
  memset(globals, 0xFF, sizeof globals);
  for (int type : {12, 13, 14}) {
    SCOPED_TRACE(type);
    BuildPositionDatagram(pass, globals);
    EXPECT_EQ(pass[1], 0);
    EXPECT_EQ(pass[38], 0);
    MarkShutdownDatagram(pass);
    EXPECT_EQ(pass[1], 0);
    EXPECT_EQ(pass[38], 0);
    BuildClockDatagram(pass, globals, type);
    EXPECT_EQ(pass[1], 0);
    EXPECT_EQ(pass[38], 0);
  }
}

TEST_F(PassBufferTest, ShutdownDiffersFromThePositionInByte0Alone) {
  BuildPositionDatagram(pass, globals);
  uint8_t position[40];
  memcpy(position, pass, 40);
  MarkShutdownDatagram(pass);
  EXPECT_EQ(pass[0], 11);
  EXPECT_EQ(0, memcmp(pass + 1, position + 1, 39));
}

TEST_F(PassBufferTest, ClockDatagramsKeepThePositionContentBeyondTheClockFields) {
  for (int type : {12, 13, 14}) {
    SCOPED_TRACE(type);
    FillGlobals((uint8_t)(type * 3)); // another record on every pass
    BuildPositionDatagram(pass, globals);
    uint8_t position[40];
    memcpy(position, pass, 40);
    MarkShutdownDatagram(pass); // a Shutdown burst may come between
    BuildClockDatagram(pass, globals, type);
    EXPECT_EQ(pass[0], type);
    EXPECT_EQ(pass[2], globals[568]);
    EXPECT_EQ(pass[3], globals[569]);
    EXPECT_EQ(pass[4], globals[570]);
    EXPECT_EQ(pass[5], globals[580]);
    EXPECT_EQ(pass[6], globals[581]);
    EXPECT_EQ(pass[7], globals[582]);
    EXPECT_EQ(pass[8], globals[583]);
    EXPECT_EQ(0, memcmp(pass + 9, position + 9, 29)); // bytes 9-37
    EXPECT_EQ(pass[39], position[39]);
    EXPECT_EQ(pass[1], 0);
    EXPECT_EQ(pass[38], 0);
  }
}

TEST_F(PassBufferTest, SixteenBitClockFieldsGoOutLittleEndian) {
  WriteGlobal16(globals, kGlobalsYear, 2004);
  WriteGlobal16(globals, kGlobalsDayOfYear, 366);
  BuildPositionDatagram(pass, globals);
  BuildClockDatagram(pass, globals, 14);
  EXPECT_EQ(pass[7], 0xD4);
  EXPECT_EQ(pass[8], 0x07);
  EXPECT_EQ(pass[5], 0x6E);
  EXPECT_EQ(pass[6], 0x01);
}

TEST_F(PassBufferTest, TheNextPassRewritesTypeRecordAndSwitchByte) {
  BuildPositionDatagram(pass, globals);
  BuildClockDatagram(pass, globals, 13);
  FillGlobals(0x55);
  BuildPositionDatagram(pass, globals);
  EXPECT_EQ(pass[0], 10);
  EXPECT_EQ(0, memcmp(pass + 2, globals + 1376, 36));
  EXPECT_EQ(pass[39], globals[3340]);
}

} // namespace

// The Report's 64 bytes: every field at its place, the reader's refusals, the name as raw bytes,
// and the report port one above the data port as the wire carries it.
#include <gtest/gtest.h>
#include <string.h>

#include "link/endpoint.h"
#include "link/report.h"

using namespace client_module;

namespace {

// The expected byte table in the first test and the literals in the second are worked out from
// these values, so a change here must be carried into both. Most multi-byte numbers have unequal
// bytes, so a swapped byte order or two exchanged fields show up.
ReportFields SampleFields(void) {
  ReportFields fields;
  // Zeroes the rest of the name after its twelve letters, and with it the terminator that the
  // memcpy below doesn't copy.
  memset(&fields, 0, sizeof fields);
  // 8000 is 0x1F40 and lies in bytes 2 and 3 low byte first, as 0x40 0x1F.
  fields.socketId = 8000;
  fields.state = kReportRunning;
  fields.transport = kReportTransportUdp;
  // The three flags together make the 0x0E expected in byte 6.
  fields.flags = kReportFlagAutostart | kReportFlagFollowsMaster | kReportFlagClockRefused;
  const uint8_t master[6] = {192, 168, 1, 10, 0, 0};
  memcpy(fields.master, master, 6);
  fields.received = 0x01020304;
  // Differs from received in the low byte alone, 0x00 against 0x04, so an exchange of the two
  // counters is caught at bytes 16 and 20.
  fields.applied = 0x01020300;
  fields.refused = 3;
  fields.sincePositionMs = 17;
  fields.clockError = 1314;
  fields.uptimeSeconds = 0xA1B2C3D4;
  fields.interval = 0x1234;
  fields.release = kReportRelease10;
  fields.periodMs = 1001;
  memcpy(fields.name, "COCKPIT-LEFT", 12);
  fields.nameLength = 12;
  return fields;
}

TEST(BuildReport, EveryFieldLiesWhereTheLayoutPutsIt) {
  ReportFields fields = SampleFields();
  uint8_t report[kReportSize];
  // BuildReport must write all 64 bytes itself: one it skipped would keep 0xEE and fail against
  // the table, even where the table holds 0, as in bytes 7, 14 and 15.
  memset(report, 0xEE, sizeof report);
  BuildReport(&fields, report);
  const uint8_t expected[kReportSize] = {0x71, 1,    0x40, 0x1F, 1,    1,    0x0E, 0,    // 0-7
                                         192,  168,  1,    10,   0,    0,    0,    0,    // 8-15
                                         0x04, 0x03, 0x02, 0x01, 0x00, 0x03, 0x02, 0x01, // 16-23
                                         3,    0,    0,    0,    17,   0,    0,    0,    // 24-31
                                         0x22, 0x05, 0,    0,    0xD4, 0xC3, 0xB2, 0xA1, // 32-39
                                         0x34, 0x12, 0x00, 0x01, 0xE9, 0x03, 0,    0,    // 40-47
                                         'C',  'O',  'C',  'K',  'P',  'I',  'T',  '-',  // 48-55
                                         'L',  'E',  'F',  'T',  0,    0,    0,    0};   // 56-63
  // Compared byte by byte rather than with one memcmp, so that a failure names the offset.
  for (int i = 0; i < kReportSize; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(report[i], expected[i]);
  }
}

// A round trip alone would pass if writer and reader shared the same wrong offset; the table in
// the test above is what fixes the places.
TEST(ReadReport, GivesBackWhatBuildReportPut) {
  ReportFields fields = SampleFields();
  uint8_t report[kReportSize];
  BuildReport(&fields, report);
  ReportFields read;
  ASSERT_EQ(ReadReport(report, kReportSize, &read), kReportTaken);
  EXPECT_EQ(read.socketId, 8000);
  EXPECT_EQ(read.state, kReportRunning);
  EXPECT_EQ(read.transport, kReportTransportUdp);
  EXPECT_EQ(read.flags, fields.flags);
  EXPECT_EQ(memcmp(read.master, fields.master, 6), 0);
  EXPECT_EQ(read.received, fields.received);
  EXPECT_EQ(read.applied, fields.applied);
  EXPECT_EQ(read.refused, 3u);
  EXPECT_EQ(read.sincePositionMs, 17u);
  EXPECT_EQ(read.clockError, 1314u);
  EXPECT_EQ(read.uptimeSeconds, 0xA1B2C3D4u);
  EXPECT_EQ(read.interval, 0x1234);
  EXPECT_EQ(read.release, 0x0100);
  EXPECT_EQ(read.periodMs, 1001u);
  EXPECT_EQ(read.nameLength, 12);
  // Needs a NUL at name[12] from ReadReport, since the struct it fills starts out uninitialised.
  EXPECT_STREQ((const char*)read.name, "COCKPIT-LEFT");
}

// Each refusal has its own outcome, and a refused buffer leaves the fields as they were.
TEST(ReadReport, RefusesWhatIsNoReportOfThisLayout) {
  ReportFields fields = SampleFields();
  // One byte more than a Report, so that the 65-byte row has real memory behind its length.
  uint8_t good[kReportSize + 1];
  BuildReport(&fields, good);
  good[kReportSize] = 0;
  struct Case {
    const char* what;
    int length;
    int byte; // -1: leave the bytes alone
    uint8_t value;
    int outcome;
  } cases[] = {
      {"empty", 0, -1, 0, kReportWrongLength},
      {"a Datagram's 40 bytes", 40, -1, 0, kReportWrongLength},
      {"63 bytes", 63, -1, 0, kReportWrongLength},
      {"65 bytes", 65, -1, 0, kReportWrongLength},
      {"negative length", -1, -1, 0, kReportWrongLength},
      {"Position type", 64, 0, 10, kReportWrongType},
      {"type 0x72", 64, 0, 0x72, kReportWrongType},
      {"type 0xF1", 64, 0, 0xF1, kReportWrongType},
      {"version 0", 64, 1, 0, kReportWrongVersion},
      {"version 2", 64, 1, 2, kReportWrongVersion},
      {"version 255", 64, 1, 255, kReportWrongVersion},
  };
  // Each row spoils one thing in an otherwise good Report, its length, type or version, so the
  // outcome can come from that check alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t bytes[kReportSize + 1];
    memcpy(bytes, good, sizeof bytes);
    if (c.byte >= 0) bytes[c.byte] = c.value;
    ReportFields read;
    // The pattern makes a write visible: received must still read 0x5A5A5A5A after the refusal. It
    // stands for the whole struct, as no other field is looked at.
    memset(&read, 0x5A, sizeof read);
    EXPECT_EQ(ReadReport(bytes, c.length, &read), c.outcome);
    EXPECT_EQ(read.received, 0x5A5A5A5Au);
  }
}

// The name is the sender's raw bytes: cut at the first NUL, never beyond 15, never escaped here.
TEST(ReadReport, TakesTheNameAsRawBytesCutAtNulAndFifteen) {
  struct Case {
    const char* what;
    // Shorter initialisers are filled up with zeros, so 'P', 'C', '1' has its NUL at index 3; the
    // sixteen-letter row has none.
    uint8_t bytes[16];
    int length;
  } cases[] = {
      {"plain", {'P', 'C', '1'}, 3},
      {"empty", {0}, 0},
      {"fifteen", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O'}, 15},
      {"sixteen, no NUL",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'},
       15},
      {"bytes after the NUL", {'A', 0, 'B', 'C'}, 1},
      {"control and high bytes", {0x1B, '[', '2', 'J', 0xFF, 0x80, '\n'}, 7},
  };
  ReportFields fields = SampleFields();
  uint8_t report[kReportSize];
  BuildReport(&fields, report);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Overwrites the whole name field, so nothing of the row before remains; the header built once
    // above stays valid for every row.
    memcpy(report + kReportNameByte, c.bytes, 16);
    ReportFields read;
    ASSERT_EQ(ReadReport(report, kReportSize, &read), kReportTaken);
    EXPECT_EQ(read.nameLength, c.length);
    EXPECT_EQ(memcmp(read.name, c.bytes, (size_t)c.length), 0);
    // In the sixteen-letter row this is name[15], which must be 0 although the wire carries 'P'
    // there.
    EXPECT_EQ(read.name[c.length], 0);
  }
}

// Unknown states, transports, flags and counters beyond reason are carried as they came: the
// reader refuses only what it cannot place.
TEST(ReadReport, KeepsOddValuesAsCarried) {
  uint8_t report[kReportSize];
  memset(report, 0xFF, sizeof report);
  // Type and version are put right because, at the correct length, either would otherwise have the
  // buffer refused before the odd values were read.
  report[kReportTypeByte] = kReportType;
  report[kReportVersionByte] = kReportLayoutVersion;
  ReportFields read;
  ASSERT_EQ(ReadReport(report, kReportSize, &read), kReportTaken);
  EXPECT_EQ(read.state, 0xFF);
  EXPECT_EQ(read.transport, 0xFF);
  EXPECT_EQ(read.flags, 0xFF);
  EXPECT_EQ(read.received, 0xFFFFFFFFu);
  EXPECT_EQ(read.periodMs, 0xFFFFFFFFu);
  // All sixteen name bytes are 0xFF with no NUL among them, so the limit of 15 decides the length.
  EXPECT_EQ(read.nameLength, 15);
}

TEST(BuildReport, CutsTheNameAtFifteenAndAtNul) {
  ReportFields fields = SampleFields();
  // Leaves no NUL in the field, so only the limit can end the name: 'X' in bytes 48 to 62 and 0 in
  // byte 63.
  memset(fields.name, 'X', sizeof fields.name);
  fields.nameLength = 99; // not trusted beyond 15
  uint8_t report[kReportSize];
  BuildReport(&fields, report);
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(report[kReportNameByte + i], 'X') << i;
  EXPECT_EQ(report[kReportSize - 1], 0);
  // Six bytes are the five characters and the literal's own NUL. The length of 5 reaches past the
  // inner NUL, so the cut after "AB" must come from the NUL. The buffer still holds the fifteen
  // 'X' of the first build, so the zeros expected after "AB" also show that the tail is cleared.
  memcpy(fields.name, "AB\0CD", 6);
  fields.nameLength = 5;
  BuildReport(&fields, report);
  const uint8_t expected[16] = {'A', 'B'};
  EXPECT_EQ(memcmp(report + kReportNameByte, expected, 16), 0);
}

// The wire's number of a port or IPX socket as the address records carry it: the two bytes at
// the socket-number field read in network order.
uint16_t WireNumberOfRecord(const uint8_t* field) { return (uint16_t)((field[0] << 8) | field[1]); }

// The one is added to the wire's number, not to the SocketID. 8000 is 0x1F40, stored as 0x40 0x1F
// and read on the wire as 0x401F; its report port is 0x4020. Adding one to the SocketID would give
// 0x1F41, on the wire 0x411F, which is 16671 instead of 16416. At 65535 the sum would wrap to 0,
// so the port below is taken.
TEST(ReportPort, LiesOneAboveTheDataPortOnTheWire) {
  struct Case {
    uint16_t socketId;
    uint16_t dataWire;
    uint16_t reportWire;
  } cases[] = {
      {8000, 0x401F, 0x4020}, // 16415 -> 16416
      {0x1234, 0x3412, 0x3413},
      {0x00FF, 0xFF00, 0xFF01}, // the carry goes into the wire's high byte
      {0xFF3F, 0x3FFF, 0x4000},
      {0xFFFF, 0xFFFF, 0xFFFE}, // 65535 reports to 65534
      {0xFFFE, 0xFEFF, 0xFF00},
      {0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.socketId);
    // First the arithmetic on plain numbers, then the same numbers read back from filled records,
    // so the two ways of getting a port can't drift apart.
    EXPECT_EQ(WireNumberOfSocketId(c.socketId), c.dataWire);
    EXPECT_EQ(ReportWireNumber(c.dataWire), c.reportWire);
    uint8_t inet[16];
    uint8_t ipx[16];
    FillInetAddress(inet, 0, c.socketId);
    FillIpxAddress(ipx, 0xFF, c.socketId);
    EXPECT_EQ(WireNumberOfRecord(inet + 2), c.dataWire);
    // The socket number of an IPX record follows 2 bytes of family, 4 of network and 6 of node,
    // hence offset 12.
    EXPECT_EQ(WireNumberOfRecord(ipx + 12), c.dataWire);
    // ReportSocketNumber returns the number in SocketID form, ready for the same fill functions:
    // for 8000 it must be 0x2040, whose stored bytes 0x40 0x20 read as 0x4020.
    FillInetAddress(inet, 0, ReportSocketNumber(c.socketId));
    FillIpxAddress(ipx, 0xFF, ReportSocketNumber(c.socketId));
    EXPECT_EQ(WireNumberOfRecord(inet + 2), c.reportWire);
    EXPECT_EQ(WireNumberOfRecord(ipx + 12), c.reportWire);
  }
}

} // namespace

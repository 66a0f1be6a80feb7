// The monitor's roll call: each client PC's state from its Reports and the master this PC hears,
// the words for it, the untrusted fields, and the lines it adds to the link check's verdict.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "link/datagram.h"
#include "link/report.h"
#include "tests/common/following_report.h"
#include "tests/common/ipv4_address.h"
#include "tests/support/test_support.h"
#include "tools/monitor/link_check.h"
#include "tools/monitor/roll_call.h"

namespace {

using client_module::BuildReport;
using client_module::FollowingReport;
using client_module::ReportFields;

// The link the roll call is started for. A Report that carries another SocketID, such as 8001
// below, is taken but counted apart and lists no PC.
const uint16_t kSocketId = 8000;
// The verdict and the table get this data port and print the report port, one above it: 16416.
const int kDataPort = 16415;

// Zeroing the whole struct first leaves the address bytes that an IPv4 sender does not fill at 0.
RollCallSender Udp(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 16415) {
  RollCallSender s;
  memset(&s, 0, sizeof s);
  s.transport = kRollCallUdp;
  s.address[0] = a, s.address[1] = b, s.address[2] = c, s.address[3] = d;
  s.port = port;
  return s;
}

// An IPX sender whose six-byte node is 02, four zeros and `last`. What the memset leaves at zero
// shows up as the eight zeros before the colon in "00000000:020000000005". Port 0x4020 is 16416,
// the report port.
RollCallSender IpxNode(uint8_t last) {
  RollCallSender s;
  memset(&s, 0, sizeof s);
  s.transport = kRollCallIpx;
  s.address[0] = 0x02, s.address[5] = last;
  s.port = 0x4020;
  return s;
}

ReportFields HearingNothing(const char* name = "PC") {
  ReportFields f = FollowingReport(0, 0, 0, 0, name);
  f.flags = 0;
  f.received = f.applied = 0;
  f.sincePositionMs = kReportNoPosition;
  return f;
}

// Takes over the file: it must be rewound, since printing left its position at the end, and
// closing it also deletes it, as it comes from tmpfile. The caller must not use `f` afterwards.
std::string ReadBack(FILE* f) {
  rewind(f);
  std::string text = test_support::ReadRestOfFile(f);
  fclose(f);
  return text;
}

// The search resumes one character after each match, so overlapping matches count too. Tests
// compare with an exact number to catch a line that is printed twice as well as one that is
// absent.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// A fresh roll call with helpers that send it Reports and read its words back. Time is a plain
// number of seconds given to each call, so no test waits for a clock.
struct RollCallTest : ::testing::Test {
  RollCall call;
  LocalTimeRecord at;
  void SetUp() override {
    // The last argument says whether this PC listens on IPX: 0 here, 1 where the causes for a
    // missing Report are tested with IPX.
    StartRollCall(&call, 0.0, kSocketId, 0);
    memset(&at, 0, sizeof at);
    // The local time handed over with each Report. It is separate from the seconds in `t` and is
    // what "stopped at 21:04:10" prints.
    at.hour = 21, at.minute = 4, at.second = 10;
  }
  // Builds the real bytes and passes them through the same entry as a received datagram, so each
  // field is also tested through its layout. The result tells whether the bytes were taken as a
  // Report, not whether a PC was listed.
  int Report(double t, const RollCallSender& from, const ReportFields& f) {
    uint8_t bytes[kReportSize];
    BuildReport(&f, bytes);
    return NoteReportDatagram(&call, t, &at, &from, bytes, kReportSize);
  }
  // The state is worked out for `now` at each call, so the same PC can read differently later or
  // once a master is heard. `pc` must be below pcCount.
  std::string State(int pc, double now) {
    char text[200];
    FormatRollCallState(&call, &call.pcs[pc], now, text, sizeof text);
    return text;
  }
  // `clientsAsked` decides whether a roll call without Reports is a problem (1) or just a remark
  // (0).
  std::string Verdict(double now, int clientsAsked) {
    FILE* f = tmpfile();
    PrintRollCallVerdict(f, &call, now, kDataPort, clientsAsked);
    return ReadBack(f);
  }
  std::string Table(double now) {
    FILE* f = tmpfile();
    PrintRollCall(f, &call, now, kDataPort);
    return ReadBack(f);
  }
};

// One PC's Report against the master this PC hears (or none): its state and its words.
TEST_F(RollCallTest, EachPcsStateInPlainWords) {
  struct Case {
    const char* what;
    ReportFields fields;
    int hearMaster; // 1: this PC hears 192.168.1.10
    double now;     // the Report came at 0.5 s
    int state;
    const char* words;
    double again = 0; // a second Report of the same PC then (0: none)
  };
  ReportFields other = FollowingReport(192, 168, 1, 99);
  ReportFields clock = FollowingReport(192, 168, 1, 10);
  clock.clockError = 1314;
  ReportFields clockFlag = FollowingReport(192, 168, 1, 10);
  clockFlag.flags |= kReportFlagClockRefused;
  ReportFields badDate = clockFlag;
  badDate.clockError = 87;
  ReportFields denied = clockFlag;
  denied.clockError = 5;
  ReportFields unnamed = clockFlag;
  unnamed.clockError = 4242;
  ReportFields refusing = HearingNothing();
  refusing.received = refusing.refused = 57;
  ReportFields stopped = FollowingReport(192, 168, 1, 10);
  stopped.state = kReportStopped;
  ReportFields commandsOnly = HearingNothing();
  commandsOnly.received = 5; // five of a burst, no Position
  const Case cases[] = {
      {"follows the master heard", FollowingReport(192, 168, 1, 10), 1, 1.0, kPcFollows,
       "follows 192.168.1.10"},
      {"follows, no master heard here", FollowingReport(192, 168, 1, 10), 0, 1.0, kPcFollows,
       "follows 192.168.1.10"},
      {"hears nothing", HearingNothing(), 1, 1.0, kPcHearsNothing, "switched on, hears nothing"},
      {"commands but no Position", commandsOnly, 1, 1.0, kPcHearsNothing,
       "switched on, hears nothing"},
      {"refuses all", refusing, 1, 1.0, kPcRefusesAll, "switched on, refuses all it hears"},
      {"a second master", other, 1, 1.0, kPcOtherMaster,
       "follows 192.168.1.99, not the master this PC hears"},
      {"a refused clock", clock, 1, 1.0, kPcClockRefused,
       "its clock cannot be set: run its simulator as an administrator"},
      // Running as an administrator mends the missing privilege alone; any other error is
      // named, by its number and, for the likely ones, its name.
      {"the period's refused-clock flag, no error", clockFlag, 1, 1.0, kPcClockRefused,
       "its clock cannot be set"},
      {"a date Windows does not take", badDate, 1, 1.0, kPcClockRefused,
       "its clock cannot be set: error 87 (ERROR_INVALID_PARAMETER)"},
      {"access denied", denied, 1, 1.0, kPcClockRefused,
       "its clock cannot be set: error 5 (ERROR_ACCESS_DENIED)"},
      {"an error without a name here", unnamed, 1, 1.0, kPcClockRefused,
       "its clock cannot be set: error 4242"},
      {"stopped", stopped, 1, 1.0, kPcStopped, "stopped at 21:04:10"},
      {"stopped long ago is still stopped", stopped, 1, 100.0, kPcStopped, "stopped at 21:04:10"},
      {"silent", FollowingReport(192, 168, 1, 10), 1, 5.6, kPcSilent, "silent for 5 s"},
      {"just not silent", FollowingReport(192, 168, 1, 10), 1, 3.4, kPcFollows,
       "follows 192.168.1.10"},
      {"silent just past 3 s", FollowingReport(192, 168, 1, 10), 1, 3.6, kPcSilent,
       "silent for 3 s"},
      {"silence is timed from the last Report", FollowingReport(192, 168, 1, 10), 1, 4.0,
       kPcFollows, "follows 192.168.1.10", 3.0},
      {"silent since the last of two Reports", FollowingReport(192, 168, 1, 10), 1, 6.1, kPcSilent,
       "silent for 3 s", 3.0},
  };
  for (const Case& c : cases) {
    SetUp();
    RollCallSender master = Udp(192, 168, 1, 10, 50123);
    if (c.hearMaster) NotePositionHeard(&call, c.now - 0.1, &master);
    ASSERT_EQ(Report(0.5, Udp(192, 168, 1, 20), c.fields), kReportTaken) << c.what;
    if (c.again > 0) Report(c.again, Udp(192, 168, 1, 20), c.fields);
    ASSERT_EQ(call.pcCount, 1) << c.what;
    EXPECT_EQ(JudgeRollCallPc(&call, &call.pcs[0], c.now), c.state) << c.what;
    EXPECT_EQ(State(0, c.now), c.words) << c.what;
  }
}

// Every field is the sender's word: a Report that does not add up is named as such, its
// counters are not shown as rates, and the PC counts as one that does not follow.
TEST_F(RollCallTest, FieldsBeyondReasonAreNamed) {
  struct Case {
    const char* what;
    void (*change)(ReportFields*);
    const char* fault;
  };
  const Case cases[] = {
      {"state", [](ReportFields* f) { f->state = 2; }, "state 2 is neither running nor stopped"},
      {"transport", [](ReportFields* f) { f->transport = 7; },
       "transport 7 is neither IPX nor UDP"},
      {"long period", [](ReportFields* f) { f->periodMs = 60001; },
       "a period of 60001 ms, where a Report is due every second"},
      {"more taken than received",
       [](ReportFields* f) {
         f->applied = 0xFFFFFFFFu;
         f->refused = 1; // a 32-bit sum would wrap to 0
         f->received = 0xFFFFFFFFu;
       },
       "4294967295 applied and 1 refused of 4294967295 received"},
      {"more than a LAN carries",
       [](ReportFields* f) {
         f->received = 2000u * 1000u + 1u;
         f->applied = 0;
       },
       "2000001 datagrams in 1000 ms, more than a LAN carries"},
      {"counts in no time",
       [](ReportFields* f) {
         f->periodMs = 0;
         f->received = f->applied = 1;
       },
       "1 datagrams in 0 ms, more than a LAN carries"},
      {"follows nobody", [](ReportFields* f) { memset(f->master, 0, sizeof f->master); },
       "it follows a master it does not name"},
      {"a Position older than the start", [](ReportFields* f) { f->sincePositionMs = 40000; },
       "its last Position is 40 s old, its start 30 s"},
  };
  for (const Case& c : cases) {
    SetUp();
    ReportFields f = FollowingReport(10, 79, 0, 1, "BAD");
    c.change(&f);
    char text[128];
    EXPECT_STREQ(FindReportFault(&f, text, sizeof text), c.fault) << c.what;
    Report(0.5, Udp(10, 79, 0, 2), f);
    EXPECT_EQ(JudgeRollCallPc(&call, &call.pcs[0], 1.0), kPcBeyondReason) << c.what;
    EXPECT_EQ(State(0, 1.0), std::string("its Report does not add up: ") + c.fault) << c.what;
    EXPECT_EQ(JudgeRollCall(&call, 1.0, 1), (unsigned)kRollCallNotFollowing) << c.what;
    std::string table = Table(1.0);
    EXPECT_EQ(CountOf(table, "  BAD  "), 1) << table;
    EXPECT_EQ(CountOf(table, "  -       -       -  "), 1) << c.what << "\n" << table;
  }
  // The edges that do add up.
  ReportFields f = FollowingReport(10, 79, 0, 1);
  f.periodMs = 0;
  f.received = f.applied = 0;
  char text[128];
  EXPECT_EQ(FindReportFault(&f, text, sizeof text), nullptr);
  f = FollowingReport(10, 79, 0, 1);
  f.periodMs = 60000;          // the longest period that adds up
  f.received = 60000u * 2000u; // and the most datagrams in it
  f.applied = f.received;
  f.sincePositionMs = 31999; // within a second of the whole seconds running
  EXPECT_EQ(FindReportFault(&f, text, sizeof text), nullptr);
}

// Bytes outside printable ASCII become \x and two hex digits. A backslash is doubled, so a name
// that really contains the characters \x01 cannot be mistaken for an escaped byte.
TEST(RollCallName, IsEscapedWhereNotPrintable) {
  struct Case {
    const char* raw;
    // The length is given apart from the text, as in a Report, where the name has no terminating
    // zero to find its end by.
    int length;
    const char* shown;
  } cases[] = {
      {"COCKPIT-LEFT", 12, "COCKPIT-LEFT"},
      {"", 0, "(no name)"},
      {"A\x01Z", 3, "A\\x01Z"},
      {"back\\slash", 10, "back\\\\slash"},
      {"\x7F\xFF\x1B[2J", 6, "\\x7F\\xFF\\x1B[2J"},
      {"M\xDCLLER", 6, "M\\xDCLLER"},
  };
  for (const auto& c : cases) {
    char out[kRollCallNameSize];
    // The result is the number of characters written, without the terminating zero.
    int n = EscapeReportName((const uint8_t*)c.raw, c.length, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.shown;
    EXPECT_EQ(n, (int)strlen(c.shown));
  }
  // Fifteen bytes that each need four characters fill the room exactly.
  uint8_t worst[kReportNameLength];
  memset(worst, 0x01, sizeof worst);
  char out[kRollCallNameSize];
  // 15 bytes of 4 characters make 60, and the terminating zero takes the last place. Lengthening
  // the name field or an escape means enlarging kRollCallNameSize too.
  EXPECT_EQ(EscapeReportName(worst, kReportNameLength, out, sizeof out), kRollCallNameSize - 1);
  // A room too small takes whole escapes only.
  char small[6];
  // Six places hold one escape of 4 and the zero. A second escape would need 9, so it is left out
  // whole rather than cut.
  EXPECT_EQ(EscapeReportName(worst, kReportNameLength, small, sizeof small), 4);
  EXPECT_STREQ(small, "\\x01");
}

TEST_F(RollCallTest, AnEscapedNameReachesTheTable) {
  Report(0.5, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 1, "EVIL\x1b[2J"));
  std::string table = Table(1.0);
  EXPECT_EQ(CountOf(table, "EVIL\\x1B[2J"), 1) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
}

// What is no Report is counted and named, and lists no PC.
TEST_F(RollCallTest, WhatIsNoReportIsCountedNotListed) {
  uint8_t bytes[kReportSize + 1];
  ReportFields f = FollowingReport(10, 79, 0, 1);
  BuildReport(&f, bytes);
  RollCallSender from = Udp(10, 79, 0, 9);
  EXPECT_EQ(NoteReportDatagram(&call, 0.1, &at, &from, bytes, 40), kReportWrongLength);
  EXPECT_EQ(call.lastUnreadableLength, 40);
  EXPECT_NE(Table(0.2).find("1 datagrams on the report port that are no Report, the last from "
                            "10.79.0.9: 40 bytes, not 64"),
            std::string::npos);
  EXPECT_EQ(NoteReportDatagram(&call, 0.1, &at, &from, bytes, -1), kReportWrongLength);
  EXPECT_NE(Table(0.2).find("2 datagrams on the report port that are no Report, the last from "
                            "10.79.0.9: more than 2048 bytes, not 64"),
            std::string::npos)
      << Table(0.2);
  bytes[kReportTypeByte] = 0x70;
  EXPECT_EQ(NoteReportDatagram(&call, 0.1, &at, &from, bytes, kReportSize), kReportWrongType);
  EXPECT_NE(Table(0.2).find("3 datagrams on the report port that are no Report, the last from "
                            "10.79.0.9: not of a Report's type 0x71"),
            std::string::npos);
  bytes[kReportTypeByte] = kReportType;
  bytes[kReportVersionByte] = 2;
  EXPECT_EQ(NoteReportDatagram(&call, 0.1, &at, &from, bytes, kReportSize), kReportWrongVersion);
  EXPECT_NE(Table(0.2).find("4 Reports this monitor cannot read, the last from 10.79.0.9: "
                            "layout version 2"),
            std::string::npos);
  EXPECT_EQ(call.pcCount, 0);
  EXPECT_EQ(call.unreadable, 4);
  EXPECT_EQ(JudgeRollCall(&call, 1.0, 1), (unsigned)kRollCallNoReports);
}

// A client of another SocketID is named, not listed: its Report says which number it uses.
TEST_F(RollCallTest, AClientOfAnotherSocketIdIsNamed) {
  ReportFields f = FollowingReport(10, 79, 0, 1, "LEFT-SEAT");
  f.socketId = 8001;
  EXPECT_EQ(Report(0.3, Udp(10, 79, 0, 2), f), kReportTaken);
  EXPECT_EQ(Report(1.3, Udp(10, 79, 0, 2), f), kReportTaken); // the same PC again
  EXPECT_EQ(call.otherLink, 2);
  EXPECT_EQ(call.pcCount, 0);
  ASSERT_EQ(call.strayCount, 1);
  std::string table = Table(1.5);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "roll call at 1 s: 0 client PCs report (and 1 of another SocketID) on UDP port 16416; "
            "this PC hears no master");
  EXPECT_EQ(CountOf(table, "  LEFT-SEAT (10.79.0.2, UDP) reports SocketID 8001, this cockpit "
                           "uses 8000\n"),
            1)
      << table;
  // A problem of the cockpit, not "no client reports"; none on a check of this PC's link.
  EXPECT_EQ(JudgeRollCall(&call, 1.5, 1), (unsigned)kRollCallOtherSocketId);
  char names[128];
  JoinRollCallProblems(JudgeRollCall(&call, 1.5, 1), names, sizeof names);
  EXPECT_STREQ(names, "a client PC uses another SocketID");
  std::string out = Verdict(1.5, 1);
  EXPECT_EQ(CountOf(out, "  PROBLEM: LEFT-SEAT (10.79.0.2, UDP) reports SocketID 8001, this "
                         "cockpit uses 8000: the same number on every PC"),
            1)
      << out;
  EXPECT_EQ(CountOf(out, "no client reports on UDP port 16416 in"), 0) << out;
  // Beside a PC of this link; named only while it reports.
  Report(1.4, Udp(10, 79, 0, 3), FollowingReport(10, 79, 0, 1, "RIGHT-SEAT"));
  EXPECT_EQ(JudgeRollCall(&call, 1.5, 1), (unsigned)kRollCallOtherSocketId);
  EXPECT_EQ(JudgeRollCall(&call, 4.35, 1), 0u);
  EXPECT_EQ(CountOf(Table(4.35), "reports SocketID"), 0);
  // PCs beyond the names kept are counted.
  for (int i = 0; i <= kRollCallStrayCapacity; ++i)
    Report(4.5, Udp(10, 79, 2, (uint8_t)i), f);
  EXPECT_EQ(call.strayCount, kRollCallStrayCapacity);
  EXPECT_EQ(call.unlistedStrays, 2);
  EXPECT_EQ(CountOf(Table(4.6), "2 Reports of further PCs of another SocketID, beyond the 8"), 1);
}

TEST_F(RollCallTest, APcIsItsSenderAndItsName) {
  Report(0.1, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 1, "LEFT"));
  Report(1.1, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 1, "LEFT"));
  Report(1.2, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 1, "RIGHT")); // a second client there
  Report(1.3, Udp(10, 79, 0, 3), FollowingReport(10, 79, 0, 1, "LEFT"));  // the same name elsewhere
  Report(1.4, IpxNode(5), FollowingReport(10, 79, 0, 1, "LEFT"));
  ASSERT_EQ(call.pcCount, 4);
  EXPECT_EQ(call.pcs[0].reports, 2);
  EXPECT_DOUBLE_EQ(call.pcs[0].firstHeard, 0.1);
  EXPECT_DOUBLE_EQ(call.pcs[0].lastHeard, 1.1);
  char address[40];
  FormatRollCallSender(&call.pcs[3].from, address, sizeof address);
  EXPECT_STREQ(address, "00000000:020000000005");
  // A table of its own size: PCs beyond it are counted.
  for (int i = 0; i < kRollCallCapacity; ++i)
    Report(2.0, Udp(10, 79, 1, (uint8_t)i), FollowingReport(10, 79, 0, 1));
  EXPECT_EQ(call.pcCount, kRollCallCapacity);
  EXPECT_EQ(call.unlisted, 4);
}

// The master this PC hears is the one a client here takes: the first, until a second of silence.
TEST_F(RollCallTest, TheMasterHeardIsKeptAsAClientKeepsIt) {
  RollCallSender first = Udp(10, 79, 0, 1, 40000), second = Udp(10, 79, 0, 3, 40001);
  EXPECT_EQ(FindHeardMaster(&call, 0.0), nullptr);
  // The first master is last heard at 0.0 s. The second one's Positions at 0.5 and 0.9 s do not
  // displace it, since its second has not run out.
  NotePositionHeard(&call, 0.0, &first);
  NotePositionHeard(&call, 0.5, &second);
  NotePositionHeard(&call, 0.9, &second);
  const RollCallMaster* m = FindHeardMaster(&call, 0.95);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->from.address[3], 1);
  EXPECT_EQ(m->from.port, 0); // a PC is one master, whatever its port
  // At exactly 1.0 s the first master is gone, and the earlier Positions of the second do not make
  // it the successor: it takes the place with its next Position, at 1.05 s.
  EXPECT_EQ(FindHeardMaster(&call, 1.0), nullptr);
  NotePositionHeard(&call, 1.05, &second);
  m = FindHeardMaster(&call, 1.1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->from.address[3], 3);
  // A master over IPX counts where no UDP master is heard.
  RollCallSender node = IpxNode(7);
  NotePositionHeard(&call, 1.2, &node);
  // At 1.3 s both are fresh and UDP wins although IPX was heard later. At 2.1 s the UDP master is
  // 1.05 s old and dropped, the IPX one 0.9 s old and still heard.
  EXPECT_EQ(FindHeardMaster(&call, 1.3)->from.transport, kRollCallUdp);
  EXPECT_EQ(FindHeardMaster(&call, 2.1)->from.transport, kRollCallIpx);
}

// Without a master heard here, the PCs are judged against the master most of them follow.
TEST_F(RollCallTest, WithoutAMasterHeardTheOthersDecide) {
  Report(0.1, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 1, "A"));
  Report(0.2, Udp(10, 79, 0, 3), FollowingReport(10, 79, 0, 5, "B"));
  Report(0.3, Udp(10, 79, 0, 4), FollowingReport(10, 79, 0, 5, "C"));
  Report(0.4, Udp(10, 79, 0, 6), HearingNothing("D")); // does not vote
  EXPECT_EQ(State(0, 1.0), "follows 10.79.0.1, not the master the others follow");
  EXPECT_EQ(State(1, 1.0), "follows 10.79.0.5");
  EXPECT_EQ(State(2, 1.0), "follows 10.79.0.5");
  RollCallSender reference;
  int heard = 1;
  ASSERT_TRUE(ChooseReferenceMaster(&call, 1.0, &reference, &heard));
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(reference.address[3], 5);
  // The master heard here outranks any count.
  RollCallSender master = Udp(10, 79, 0, 1, 40000);
  NotePositionHeard(&call, 0.9, &master);
  EXPECT_EQ(State(0, 1.0), "follows 10.79.0.1");
  EXPECT_EQ(State(1, 1.0), "follows 10.79.0.5, not the master this PC hears");
}

// The vote without a master heard here: only PCs that follow count, and a tie goes to the
// master of the PC listed first.
TEST_F(RollCallTest, TheVoteCountsFollowersAndATieGoesToTheFirst) {
  struct Case {
    const char* what;
    // Each PC: the last byte of the master its Report names, and whether it follows (else it
    // stopped, naming that master still).
    struct {
      uint8_t master;
      bool follows;
    } pcs[5];
    int count;
    uint8_t reference;
  };
  const Case cases[] = {
      {"a tie: the first listed", {{1, true}, {5, true}}, 2, 1},
      {"a tie the other way round", {{5, true}, {1, true}}, 2, 5},
      {"a tie of two against two", {{5, true}, {1, true}, {1, true}, {5, true}}, 4, 5},
      {"stopped PCs do not vote", {{1, true}, {5, true}, {5, true}, {1, false}, {1, false}}, 5, 5},
  };
  for (const Case& c : cases) {
    SetUp();
    for (int i = 0; i < c.count; ++i) {
      ReportFields f = FollowingReport(10, 79, 0, c.pcs[i].master, "PC");
      if (!c.pcs[i].follows) f.state = kReportStopped;
      Report(0.1 * (i + 1), Udp(10, 79, 1, (uint8_t)i), f);
    }
    RollCallSender reference;
    int heard = 1;
    ASSERT_TRUE(ChooseReferenceMaster(&call, 1.0, &reference, &heard)) << c.what;
    EXPECT_EQ(heard, 0) << c.what;
    EXPECT_EQ(reference.address[3], c.reference) << c.what;
    for (int i = 0; i < c.count; ++i) {
      if (!c.pcs[i].follows) continue;
      EXPECT_EQ(JudgeRollCallPc(&call, &call.pcs[i], 1.0),
                c.pcs[i].master == c.reference ? kPcFollows : kPcOtherMaster)
          << c.what << " PC " << i;
    }
  }
}

// On the master PC, its own master is one through each of its cards: a client that hears it
// through the other card follows it too; a master elsewhere is still another.
TEST_F(RollCallTest, ThisPcsOwnMasterIsOneThroughEachCard) {
  const LocalSubnet cards[] = {{Ipv4(10, 79, 0, 1), Ipv4(255, 255, 255, 0), kInterfaceUp},
                               {Ipv4(10, 80, 0, 1), Ipv4(255, 255, 255, 0), kInterfaceUp}};
  NoteOwnAddresses(&call, cards, 2);
  RollCallSender wifi = Udp(10, 80, 0, 1, 40000), ethernet = Udp(10, 79, 0, 1, 40000);
  NotePositionHeard(&call, 0.8, &wifi); // its Wi-Fi copy came first
  NotePositionHeard(&call, 0.85, &ethernet);
  Report(0.1, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 1, "LEFT"));
  Report(0.2, Udp(10, 80, 0, 3), FollowingReport(10, 80, 0, 1, "WIFI"));
  Report(0.3, Udp(10, 79, 0, 4), FollowingReport(10, 79, 0, 9, "ASTRAY"));
  EXPECT_EQ(State(0, 1.0), "follows 10.79.0.1");
  EXPECT_EQ(State(1, 1.0), "follows 10.80.0.1");
  EXPECT_EQ(State(2, 1.0), "follows 10.79.0.9, not the master this PC hears");
  EXPECT_EQ(JudgeRollCall(&call, 1.0, 1), (unsigned)kRollCallNotFollowing);
  // Without the master heard here, its two cards still vote as one master.
  SetUp();
  NoteOwnAddresses(&call, cards, 2);
  Report(0.1, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 9, "ASTRAY"));
  Report(0.2, Udp(10, 79, 0, 3), FollowingReport(10, 79, 0, 1, "LEFT"));
  Report(0.3, Udp(10, 80, 0, 3), FollowingReport(10, 80, 0, 1, "WIFI"));
  EXPECT_EQ(State(0, 1.0), "follows 10.79.0.9, not the master the others follow");
  EXPECT_EQ(JudgeRollCallPc(&call, &call.pcs[2], 1.0), kPcFollows);
}

// An IPX client names its master by node; one on the other transport than the master heard
// follows another master.
TEST_F(RollCallTest, AnIpxClientNamesItsMasterByNode) {
  ReportFields f = FollowingReport(0x02, 0, 0, 0, "OLDPC");
  f.transport = kReportTransportIpx;
  f.master[5] = 0x09;
  Report(0.1, IpxNode(5), f);
  EXPECT_EQ(State(0, 1.0), "follows node 020000000009");
  RollCallSender master = Udp(10, 79, 0, 1, 40000);
  NotePositionHeard(&call, 0.9, &master);
  EXPECT_EQ(State(0, 1.0), "follows node 020000000009, not the master this PC hears");
}

// The verdict: OK only when every reporting PC follows the same master; each other PC on a
// PROBLEM line of its own with the cause and the fix.
TEST_F(RollCallTest, TheVerdictNamesEachPcThatDoesNotFollow) {
  RollCallSender master = Udp(10, 79, 0, 1, 40000);
  Report(0.1, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 1, "GOOD"));
  EXPECT_EQ(JudgeRollCall(&call, 1.0, 1), 0u);
  NotePositionHeard(&call, 0.9, &master);
  EXPECT_EQ(JudgeRollCall(&call, 1.0, 1), 0u);
  EXPECT_EQ(CountOf(Verdict(1.0, 1), "PROBLEM"), 0);
  Report(0.2, Udp(10, 79, 0, 3), HearingNothing("DEAF"));
  Report(0.3, Udp(10, 79, 0, 4), FollowingReport(10, 79, 0, 9, "ASTRAY"));
  ReportFields clock = FollowingReport(10, 79, 0, 1, "CLOCK");
  clock.clockError = 1314;
  Report(0.4, Udp(10, 79, 0, 5), clock);
  EXPECT_EQ(JudgeRollCall(&call, 1.0, 1),
            (unsigned)(kRollCallNotFollowing | kRollCallClockRefused));
  char names[128];
  JoinRollCallProblems(JudgeRollCall(&call, 1.0, 0), names, sizeof names);
  EXPECT_STREQ(names, "a client PC does not follow; a client PC cannot set its clock");
  std::string out = Verdict(1.0, 1);
  EXPECT_EQ(CountOf(out, "  PROBLEM: "), 3) << out;
  EXPECT_EQ(CountOf(out, "PROBLEM: DEAF (10.79.0.3, UDP) switched on, hears nothing: its firewall "
                         "blocks the simulator (let fs9.exe receive UDP port 16415), or it is on "
                         "the other transport"),
            1)
      << out;
  EXPECT_EQ(CountOf(out, "PROBLEM: ASTRAY (10.79.0.4, UDP) follows 10.79.0.9, not the master "
                         "this PC hears: a second master runs; switch every server but 10.79.0.1 "
                         "off"),
            1)
      << out;
  EXPECT_EQ(CountOf(out, "PROBLEM: CLOCK (10.79.0.5, UDP) its clock cannot be set: run its "
                         "simulator as an administrator: SetLocalTime was refused with error "
                         "1314"),
            1)
      << out;
  EXPECT_EQ(CountOf(out, "PROBLEM: GOOD"), 0) << out;
  // The table above them: one line per PC.
  EXPECT_EQ(CountOf(out, "roll call at 1 s: 4 client PCs report on UDP port 16416; this PC "
                         "hears the master 10.79.0.1 over UDP"),
            1)
      << out;
}

// On a check of this PC's link the other PCs' lines are information beneath its verdict: the
// same causes and fixes, led by "other PC:" and a line that says whose verdict it is.
TEST_F(RollCallTest, OnACheckOfThisPcTheOthersAreInformation) {
  RollCallSender master = Udp(10, 79, 0, 1, 40000);
  NotePositionHeard(&call, 0.9, &master);
  Report(0.1, Udp(10, 79, 0, 2), FollowingReport(10, 79, 0, 1, "GOOD"));
  Report(0.2, Udp(10, 79, 0, 3), HearingNothing("DEAF"));
  std::string out = Verdict(1.0, 0);
  EXPECT_EQ(out.find("  the other PCs, for information (this check judges this PC's link; "
                     "tandemix-monitor --clients --check judges the cockpit):\n  roll call at 1 s"),
            0u)
      << out;
  EXPECT_EQ(CountOf(out, "PROBLEM"), 0) << out;
  EXPECT_EQ(CountOf(out, "  other PC: DEAF (10.79.0.3, UDP) switched on, hears nothing: its "
                         "firewall blocks the simulator"),
            1)
      << out;
  EXPECT_EQ(CountOf(out, "other PC: GOOD"), 0) << out;
  EXPECT_EQ(CountOf(Verdict(1.0, 1), "  PROBLEM: DEAF (10.79.0.3, UDP) switched on"), 1);
}

// The refused clock's line gives the error the client carries, or the period's flag alone;
// only the missing privilege is told to run the simulator as an administrator.
TEST_F(RollCallTest, TheRefusedClocksLineGivesItsError) {
  struct {
    uint32_t error;
    uint8_t flag;
    const char* line;
  } cases[] = {
      {1314, 0,
       "its clock cannot be set: run its simulator as an administrator: SetLocalTime was refused "
       "with error 1314 (the privilege to set the clock is not held)\n"},
      {1314, kReportFlagClockRefused,
       "its clock cannot be set: run its simulator as an administrator: SetLocalTime was refused "
       "with error 1314 (the privilege to set the clock is not held)\n"},
      {5, kReportFlagClockRefused,
       "its clock cannot be set: error 5 (ERROR_ACCESS_DENIED): SetLocalTime was refused in its "
       "last period\n"},
      {87, kReportFlagClockRefused,
       "its clock cannot be set: error 87 (ERROR_INVALID_PARAMETER): SetLocalTime was refused in "
       "its last period\n"},
      {4242, kReportFlagClockRefused,
       "its clock cannot be set: error 4242: SetLocalTime was refused in its last period\n"},
      {0, kReportFlagClockRefused,
       "its clock cannot be set: SetLocalTime was refused in its last period\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    ReportFields f = FollowingReport(10, 79, 0, 1, "CLOCK");
    f.clockError = c.error;
    f.flags |= c.flag;
    Report(0.5, Udp(10, 79, 0, 5), f);
    std::string out = Verdict(1.0, 1);
    EXPECT_EQ(CountOf(out, std::string("PROBLEM: CLOCK (10.79.0.5, UDP) ") + c.line), 1) << out;
    // The table's state and the PROBLEM line both give the advice, or neither does.
    EXPECT_EQ(CountOf(out, "administrator"), c.error == 1314 ? 2 : 0) << out;
  }
}

// A PC that hears nothing while the master is heard on the other transport: without a
// UdpTransport line every PC meets the others on UDP, so the fix is the IPX-alone line of the one
// on IPX. Without a master heard (or one on the PC's own transport) either PC may hold that line.
TEST_F(RollCallTest, AClientOnTheOtherTransportIsToldSo) {
  const char* kEither = "or it is on the other transport: remove a line UdpTransport=0 (IPX "
                        "alone) from its or the master's tandemix.ini, or leave the UdpTransport "
                        "key out on every PC\n";
  struct Case {
    const char* what;
    int pcOnIpx;
    int masterHeard; // 0: none, 1: over UDP, 2: over IPX
    const char* fix;
  } cases[] = {
      {"PC on IPX, master on UDP", 1, 1,
       "or it is on the other transport: it listens on IPX, the master sends on UDP: remove the "
       "line UdpTransport=0 (IPX alone) from its tandemix.ini, or leave the UdpTransport key out "
       "on every PC\n"},
      {"PC on UDP, master on IPX", 0, 2,
       "or it is on the other transport: it listens on UDP, the master sends on IPX: remove the "
       "line UdpTransport=0 (IPX alone) from the master's tandemix.ini, or leave the UdpTransport "
       "key out on every PC\n"},
      {"PC on IPX, no master heard", 1, 0, kEither},
      {"PC on UDP, master on UDP", 0, 1, kEither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartRollCall(&call, 0.0, kSocketId, 1);
    RollCallSender master = c.masterHeard == 2 ? IpxNode(1) : Udp(10, 79, 0, 1, 40000);
    if (c.masterHeard) NotePositionHeard(&call, 0.9, &master);
    ReportFields f = HearingNothing("OTHERPC");
    f.transport = c.pcOnIpx ? kReportTransportIpx : kReportTransportUdp;
    Report(0.5, c.pcOnIpx ? IpxNode(4) : Udp(10, 79, 0, 4), f);
    std::string out = Verdict(1.0, 1);
    EXPECT_EQ(CountOf(out, c.fix), 1) << out;
    EXPECT_EQ(CountOf(out, "UdpTransport=1"), 0) << out;
  }
}

// No Report: said as such, with its likely causes; a problem only when the clients were asked
// for, and IPX among the causes where this PC does not listen on it.
TEST_F(RollCallTest, NoClientReportsIsSaidWithItsCauses) {
  EXPECT_EQ(JudgeRollCall(&call, 5.0, 0), 0u);
  EXPECT_EQ(JudgeRollCall(&call, 5.0, 1), (unsigned)kRollCallNoReports);
  std::string asked = Verdict(5.0, 1);
  EXPECT_EQ(asked.find("  no client reports on UDP port 16416 in 5.0 s; the likely causes"), 0u)
      << asked;
  EXPECT_EQ(CountOf(asked, "\n  1. no client runs"), 1) << asked;
  EXPECT_EQ(CountOf(asked, "the clients are on IPX alone, which this PC does not have: remove "
                           "the line UdpTransport=0 from their tandemix.ini, or leave the "
                           "UdpTransport key out on every PC\n"),
            1)
      << asked;
  EXPECT_EQ(CountOf(asked, "turns their Reports off (Report=0, no, off or false): remove that "
                           "line"),
            1)
      << asked;
  EXPECT_EQ(CountOf(asked, "\n  6. "), 1) << asked;
  std::string plain = Verdict(5.0, 0);
  EXPECT_EQ(plain, "  no client reports on UDP port 16416 (the roll call of the clients: "
                   "tandemix-monitor --clients)\n");
  StartRollCall(&call, 0.0, kSocketId, 1);
  std::string ipx = Verdict(5.0, 1);
  EXPECT_EQ(CountOf(ipx, "UDP port 16416 or on IPX"), 1) << ipx;
  EXPECT_EQ(CountOf(ipx, "which this PC does not have"), 0) << ipx;
  EXPECT_EQ(CountOf(ipx, "\n  5. "), 1) << ipx;
  EXPECT_EQ(CountOf(ipx, "\n  6. "), 0) << ipx;
}

TEST_F(RollCallTest, TheTableShowsRatesAndAges) {
  ReportFields f = FollowingReport(10, 79, 0, 1, "LEFT");
  f.periodMs = 500;
  f.received = 101;
  f.applied = 100;
  f.refused = 1;
  f.sincePositionMs = 12345;
  Report(0.5, Udp(10, 79, 0, 2), f);
  Report(0.6, Udp(10, 79, 0, 3), HearingNothing("RIGHT"));
  std::string table = Table(1.0);
  EXPECT_NE(table.find("\n  PC               address          via  follows          recv/s  "
                       "appl/s  refu/s  last Position  state\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("  LEFT             10.79.0.2        UDP  10.79.0.1           202     200 "
                       "      2  12 s           follows 10.79.0.1\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("  RIGHT            10.79.0.3        UDP  -                     0       0 "
                       "      0  none           switched on, hears nothing\n"),
            std::string::npos)
      << table;
}

// The link check's verdict line takes the roll call's problems after its own.
TEST(LinkVerdictBeside, TakesTheRollCallsProblems) {
  static LinkCheck check;
  StartLinkCheck(&check, 0.0);
  uint8_t position[kDatagramSize] = {kDatagramPosition};
  // A socket address as raw bytes: family 2, port 0x9C40 (40000) in network order, then 127.0.0.1.
  uint8_t from[16] = {2, 0, 0x9C, 0x40, 127, 0, 0, 1};
  // 301 Positions 10 ms apart, the last at 3.0 s, give the link check nothing of its own to report
  // when it is judged at that moment.
  for (int i = 0; i <= 300; ++i)
    NoteLinkDatagram(&check, i * 0.01, from, position, kDatagramSize);
  struct {
    // Problems found elsewhere, as text: NULL and the empty string both mean none, and other text
    // turns the status to 1 even where the link itself is in order.
    const char* more;
    int status;
    const char* line;
  } cases[] = {
      {"", 0, "verdict: OK"},
      {NULL, 0, "verdict: OK"},
      {"no client reports", 1, "verdict: PROBLEM: no client reports"},
  };
  for (const auto& c : cases) {
    // The verdict goes straight to stdout instead of to a file passed in, so it has to be captured
    // around the call.
    testing::internal::CaptureStdout();
    int status = PrintLinkVerdictBeside(&check, 3.0, 16415, 8000, c.more);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out.substr(0, out.find('\n')), c.line);
  }
  testing::internal::CaptureStdout();
  // At 6.0 s the last Position is 3 s old, so the link check has a problem of its own. It comes
  // first, and the roll call's text follows after "; ".
  EXPECT_EQ(PrintLinkVerdictBeside(&check, 6.0, 16415, 8000, "a client PC does not follow"), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "verdict: PROBLEM: the link stalls; a client PC does not follow");
}

} // namespace

// The roll call in one line, as the server's Parameters dialog shows it: the server module's own
// copy of the judgement the monitor prints, fed Reports as the wire brings them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "link/report.h"
#include "link/roll_call.h"

using namespace server_module;

namespace {

const uint16_t kSocketId = 8000;

RollCallSender Udp(uint8_t last) {
  RollCallSender s;
  memset(&s, 0, sizeof s);
  s.transport = kRollCallUdp;
  s.address[0] = 10, s.address[1] = 0, s.address[2] = 0, s.address[3] = last;
  s.port = 16415;
  return s;
}

// What one client PC last said, and when.
enum Kind { kFollows, kHearsNothing, kRefusesAll, kOtherMaster, kStopped, kClockRefused };
struct PcReport {
  const char* name;
  Kind kind;
  double at; // seconds of the run
};

ReportFields FieldsOf(const PcReport& p) {
  ReportFields f;
  memset(&f, 0, sizeof f);
  f.socketId = kSocketId;
  f.state = p.kind == kStopped ? kReportStopped : kReportRunning;
  f.transport = kReportTransportUdp;
  f.release = kReportRelease10;
  f.periodMs = 1000;
  f.uptimeSeconds = 30;
  f.interval = 1;
  f.nameLength = (int)strlen(p.name);
  memcpy(f.name, p.name, (size_t)f.nameLength);
  f.sincePositionMs = kReportNoPosition;
  if (p.kind == kFollows || p.kind == kOtherMaster || p.kind == kClockRefused) {
    f.flags = kReportFlagFollowsMaster;
    f.master[0] = 10, f.master[3] = p.kind == kOtherMaster ? 99 : 1; // the master is 10.0.0.1
    f.received = f.applied = 200;
    f.sincePositionMs = 4;
    if (p.kind == kClockRefused) f.clockError = 1314;
  }
  if (p.kind == kRefusesAll) f.received = f.refused = 200;
  return f;
}

struct LineCase {
  const char* what;
  std::vector<PcReport> pcs;
  double now;
  int size;
  std::string line;
};

TEST(RollCallLine, SaysWhoFollowsAndWhoDoesNotAndWhy) {
  const LineCase cases[] = {
      {"nobody", {}, 5.0, 200, "no client reports"},
      {"one", {{"LEFT-SEAT", kFollows, 4.5}}, 5.0, 200, "1 client follows: LEFT-SEAT"},
      {"three",
       {{"LEFT-SEAT", kFollows, 4.5}, {"RIGHT-SEAT", kFollows, 4.2}, {"INSTRUCTOR", kFollows, 4.9}},
       5.0,
       200,
       "3 clients follow: LEFT-SEAT, RIGHT-SEAT, INSTRUCTOR"},
      {"one hears nothing",
       {{"LEFT-SEAT", kFollows, 4.5},
        {"RIGHT-SEAT", kHearsNothing, 4.2},
        {"INSTRUCTOR", kFollows, 4.9}},
       5.0,
       200,
       "2 follow, 1 does not: RIGHT-SEAT hears nothing"},
      {"each cause in the roster's order",
       {{"A", kFollows, 4.5},
        {"B", kStopped, 4.0},
        {"C", kRefusesAll, 4.0},
        {"D", kOtherMaster, 4.0},
        {"E", kHearsNothing, 1.0}},
       5.0,
       200,
       "1 follows, 4 do not: B is switched off; C refuses all it hears; D follows another master; "
       "E is silent"},
      {"silent after 3 s without a Report",
       {{"A", kFollows, 2.0}},
       5.0,
       200,
       "1 client does not follow: A is silent"},
      {"still following 2.9 s after its last Report",
       {{"A", kFollows, 2.1}},
       5.0,
       200,
       "1 client follows: A"},
      {"none follows",
       {{"A", kHearsNothing, 4.5}, {"B", kHearsNothing, 4.5}},
       5.0,
       200,
       "2 clients do not follow: A hears nothing; B hears nothing"},
      {"a clock that cannot be set still follows",
       {{"A", kClockRefused, 4.5}},
       5.0,
       200,
       "1 client follows: A"},
      {"cut to the room there is",
       {{"LEFT-SEAT", kFollows, 4.5}, {"RIGHT-SEAT", kFollows, 4.2}},
       5.0,
       30,
       "2 clients follow: LEFT-SEA..."},
      {"no room but the NUL", {{"A", kFollows, 4.5}}, 5.0, 1, ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    static RollCall call;
    StartRollCall(&call, 0.0, kSocketId, 0);
    LocalTimeRecord at;
    memset(&at, 0, sizeof at);
    uint8_t last = 2;
    for (const PcReport& p : c.pcs) {
      ReportFields f = FieldsOf(p);
      uint8_t bytes[kReportSize];
      BuildReport(&f, bytes);
      RollCallSender from = Udp(last++);
      ASSERT_EQ(NoteReportDatagram(&call, p.at, &at, &from, bytes, kReportSize), kReportTaken);
    }
    char line[256];
    memset(line, 'x', sizeof line);
    FormRollCallLine(&call, c.now, line, c.size);
    EXPECT_EQ(std::string(line), c.line);
    EXPECT_LT(strlen(line), (size_t)c.size);
  }
}

// The judgement is the monitor's: the same states, whichever module's copy makes them.
TEST(RollCallLine, JudgesEachPcAsTheRollCallDoes) {
  static RollCall call;
  StartRollCall(&call, 0.0, kSocketId, 0);
  LocalTimeRecord at;
  memset(&at, 0, sizeof at);
  const PcReport pcs[] = {{"A", kFollows, 4.5},    {"B", kHearsNothing, 4.5},
                          {"C", kRefusesAll, 4.5}, {"D", kOtherMaster, 4.5},
                          {"E", kStopped, 4.5},    {"F", kClockRefused, 4.5},
                          {"G", kFollows, 4.5}};
  uint8_t last = 2;
  for (const PcReport& p : pcs) {
    ReportFields f = FieldsOf(p);
    uint8_t bytes[kReportSize];
    BuildReport(&f, bytes);
    RollCallSender from = Udp(last++);
    NoteReportDatagram(&call, p.at, &at, &from, bytes, kReportSize);
  }
  JudgeRollCallAt(&call, 5.0);
  const int expected[] = {kPcFollows, kPcHearsNothing, kPcRefusesAll, kPcOtherMaster,
                          kPcStopped, kPcClockRefused, kPcFollows};
  ASSERT_EQ(call.pcCount, 7);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(call.pcs[i].state, expected[i]) << pcs[i].name;
  EXPECT_EQ(JudgeRollCall(&call, 5.0, 1),
            (unsigned)(kRollCallNotFollowing | kRollCallClockRefused));
}

} // namespace

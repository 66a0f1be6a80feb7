// The roll call in one line, as the server's Parameters dialog shows it: the server module's own
// copy of the judgement the monitor prints, fed Reports as the wire brings them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/dialogs.h"
#include "link/report.h"
#include "platform/platform.h"
#include "host/host_calls.h"
#include "link/roll_call.h"
#include "server/roll_call_line.h"

using namespace server_module;

namespace {

// The Reports built here and the roll calls that take them share this one id, so no case turns on
// a mismatch between them.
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
// The roster tests pass 0 for the time, since FieldsOf never reads it and a roster entry carries
// its own tick count instead.
struct PcReport {
  const char* name;
  Kind kind;
  double at; // seconds of the run
};

// Starts from a Report with no flags, no master and zero counts, then adds only what the kind
// calls for. A PC that hears nothing keeps that bare Report, and a stopped one differs from it in
// its state alone.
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
  // The name is copied without its NUL, so nameLength carries its end. Names used in the cases
  // must fit the field.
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
  // Refused equals received while applied stays 0 and the follow flag stays clear: datagrams
  // arrive, but none is used.
  if (p.kind == kRefusesAll) f.received = f.refused = 200;
  return f;
}

// Both the PCs' times and now are seconds on one scale, so a Report's age is their difference. The
// size is the room for the line with its NUL.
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
    // One static roll call serves every case, so StartRollCall has to drop the previous case's PCs
    // or the counts would add up.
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
      // Each Report goes through its wire bytes rather than straight in as fields. A refused one
      // ends the whole test here, since the line after it would be judged on too few PCs.
      ASSERT_EQ(NoteReportDatagram(&call, p.at, &at, &from, bytes, kReportSize), kReportTaken);
    }
    char line[256];
    // With no zero bytes left in the buffer, the empty line expected for size 1 can only come from
    // a NUL written by FormRollCallLine.
    memset(line, 'x', sizeof line);
    FormRollCallLine(&call, c.now, line, c.size);
    EXPECT_EQ(std::string(line), c.line);
    // The buffer is larger than any size given, so this check is what catches text running past
    // the room allowed.
    EXPECT_LT(strlen(line), (size_t)c.size);
  }
}

// The judgement is the monitor's: the same states, whichever module's copy makes them.
TEST(RollCallLine, JudgesEachPcAsTheRollCallDoes) {
  static RollCall call;
  StartRollCall(&call, 0.0, kSocketId, 0);
  LocalTimeRecord at;
  memset(&at, 0, sizeof at);
  // All are 0.5 s old when judged at 5.0, so none is silent and each state comes from what the
  // Report says.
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
  // Stops before the loop would read entries that were not filled; it also shows up a Report that
  // was not taken, as the results above are not checked.
  ASSERT_EQ(call.pcCount, 7);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(call.pcs[i].state, expected[i]) << pcs[i].name;
  // The flags are compared whole: B to E do not follow, F has the refused clock, and any further
  // bit would fail.
  EXPECT_EQ(JudgeRollCall(&call, 5.0, 1),
            (unsigned)(kRollCallNotFollowing | kRollCallClockRefused));
}

// The dialog's roll call from the server's roster: each PC's Report dated by its age, this PC
// the master over UDP.
RosterEntry UdpEntry(const PcReport& p, uint8_t last, uint32_t heardMs) {
  RosterEntry e;
  memset(&e, 0, sizeof e);
  // The age comes from this tick count in milliseconds, not from the time in PcReport.
  e.heardMs = heardMs;
  e.transport = kReportTransportUdp;
  e.addressSize = 4;
  e.address[0] = 10, e.address[3] = last;
  e.report = FieldsOf(p);
  return e;
}

struct RosterCase {
  const char* what;
  std::vector<RosterEntry> entries;
  uint32_t now;
  int ownCards; // this PC's cards: 10.0.0.1 first
  std::string line;
};

TEST(RollCallLine, FromTheRosterThisPcIsTheMaster) {
  const uint32_t now = 100000;
  // The address is held in network byte order: on a little-endian machine 0x0100000A lies in
  // memory as 10, 0, 0, 1, and the mask as 255.255.255.0.
  const LocalSubnet own[] = {{0x0100000Au /* 10.0.0.1 */, 0x00FFFFFFu, kInterfaceUp}};
  // UdpEntry marks both the entry and its Report as UDP, so both are changed. An IPX address takes
  // 10 bytes, a 4-byte network and a 6-byte node.
  RosterEntry ipx = UdpEntry({"IPX-SEAT", kFollows, 0}, 7, now - 500);
  ipx.transport = kReportTransportIpx;
  ipx.addressSize = 10;
  ipx.report.transport = kReportTransportIpx;
  const RosterCase cases[] = {
      {"nobody", {}, now, 1, "no client reports"},
      {"two follow this PC",
       {UdpEntry({"LEFT-SEAT", kFollows, 0}, 2, now - 400),
        UdpEntry({"RIGHT-SEAT", kFollows, 0}, 3, now - 900)},
       now,
       1,
       "2 clients follow: LEFT-SEAT, RIGHT-SEAT"},
      {"one follows another master, though the most",
       {UdpEntry({"A", kOtherMaster, 0}, 2, now - 400),
        UdpEntry({"B", kOtherMaster, 0}, 3, now - 400), UdpEntry({"C", kFollows, 0}, 4, now - 400)},
       now,
       1,
       "1 follows, 2 do not: A follows another master; B follows another master"},
      {"without this PC's cards, the master the most follow",
       {UdpEntry({"A", kOtherMaster, 0}, 2, now - 400),
        UdpEntry({"B", kOtherMaster, 0}, 3, now - 400), UdpEntry({"C", kFollows, 0}, 4, now - 400)},
       now,
       0,
       "2 follow, 1 does not: C follows another master"},
      {"3 s without a Report is silent",
       {UdpEntry({"A", kFollows, 0}, 2, now - 3000), UdpEntry({"B", kFollows, 0}, 3, now - 2999)},
       now,
       1,
       "1 follows, 1 does not: A is silent"},
      {"ages across the tick count's wrap",
       {UdpEntry({"A", kFollows, 0}, 2, 0xFFFFFF00u)},
       0x100u,
       1,
       "1 client follows: A"},
      // Its IPX node is not this PC's address: with a PC on IPX the master most follow counts.
      {"a PC on IPX", {ipx}, now, 1, "1 client follows: IPX-SEAT"},
      {"a PC on IPX beside one on UDP that follows another",
       {ipx, UdpEntry({"B", kOtherMaster, 0}, 3, now - 400)},
       now,
       1,
       "1 follows, 1 does not: B follows another master"},
  };
  for (const RosterCase& c : cases) {
    SCOPED_TRACE(c.what);
    static RosterCopy roster;
    // Entries of an earlier, longer case stay in the static roster, so only the count keeps them
    // out.
    roster.count = (int)c.entries.size();
    for (size_t i = 0; i < c.entries.size(); ++i)
      roster.entries[i] = c.entries[i];
    static RollCall call;
    FillRollCallFromRoster(&call, &roster, c.now, kSocketId, own, c.ownCards);
    char line[200];
    // The line is judged at second 0.0, so the fill has to date Reports backwards from there: one
    // 3000 ms old must come out as silent.
    FormRollCallLine(&call, 0.0, line, sizeof line);
    EXPECT_EQ(std::string(line), c.line);
  }
}

// What the dialog is handed: while switched off there is no roll call to judge (the roster is
// heard while the server runs); running, the roster as it stands.
TEST(RollCallLine, TheDialogsLineSaysSoWhileSwitchedOff) {
  // The roster and RunState are shared by the whole test program, so the test starts from an empty
  // roster.
  ClearRoster();
  char line[kRollCallLineSize];
  RunState = 0.0;
  FormServerRollCallLine(line, sizeof line);
  EXPECT_EQ(std::string(line), kRollCallOffLine);
  RunState = 1.0;
  FormServerRollCallLine(line, sizeof line);
  EXPECT_EQ(std::string(line), "no client reports");
  ReportFields f = FieldsOf({"LEFT-SEAT", kFollows, 0});
  const uint8_t address[4] = {10, 0, 0, 2};
  // FormServerRollCallLine is given no time, so the Report is dated with the platform's current
  // tick count to be fresh when the line is formed.
  NoteRosterReport(kReportTransportUdp, address, 4, &f, gPlatform.GetTickCount());
  FormServerRollCallLine(line, sizeof line);
  EXPECT_EQ(std::string(line), "1 client follows: LEFT-SEAT");
  // Leaves the server switched off and the roster empty for whichever test runs next.
  RunState = 0.0;
  ClearRoster();
}

} // namespace

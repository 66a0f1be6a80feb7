// The link check's verdicts on timelines of senders, as the monitor feeds them: its whole
// verdict, and the flags of each second of its summary. A restart on a new port is one master,
// overlapping runs are two, one master through two cards is one, a gap that ends seconds later
// stalls the seconds it spans, and a first master heard after a second is a stall.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/datagram.h"
#include "tests/common/ipv4_address.h"
#include "tools/monitor/link_check.h"

namespace {

const uint32_t kCardA = Ipv4(192, 168, 1, 10); // the master's first card
const uint32_t kCardB = Ipv4(10, 0, 0, 10);    // its second card, or another master
const uint32_t kOwnA = Ipv4(192, 168, 1, 20);  // this PC's own cards: this PC is the master
const uint32_t kOwnB = Ipv4(10, 0, 0, 20);

int ListTwoLans(LocalSubnet* subnets, int capacity) {
  const LocalSubnet lans[] = {{Ipv4(192, 168, 1, 20), Ipv4(255, 255, 255, 0), kInterfaceUp},
                              {Ipv4(10, 0, 0, 20), Ipv4(255, 255, 255, 0), kInterfaceUp}};
  int n = capacity < 2 ? capacity : 2;
  memcpy(subnets, lans, sizeof(LocalSubnet) * (size_t)n);
  return n;
}

// Position datagrams of one sender from `fromMs` to `toMs`, one every `stepMs`. Each carries its
// time (unless the aircraft stands still) and the run's `record` byte, so two runs send the same
// bytes only when both are equal; `lateMs` sends each that much after its time (a copy through
// another card).
struct SenderRun {
  uint32_t address;
  uint16_t port;
  int fromMs, toMs, stepMs;
  uint8_t record;
  int lateMs;
  bool moving = true;
};

struct Event {
  int atMs; // arrival, in milliseconds from the start
  int run;
  int sentMs;
};

struct Timeline {
  const char* what;
  std::vector<SenderRun> runs;
  int endMs;
  unsigned whole;                // JudgeLink at the end
  std::vector<unsigned> seconds; // JudgeLinkSecond of each whole second
  int oneMasterPairs;            // pairs of senders taken as one master through two cards
  int ownCards = 0;              // CountOwnMasterCards: this PC is the master through these
};

const unsigned kStall = kLinkStalls, kMany = kLinkSeveralMasters, kNothing = kLinkNothingArrives;

const Timeline kTimelines[] = {
    {"a restart on a new port",
     {{kCardA, 40000, 0, 2000, 50, 1, 0}, {kCardA, 40001, 2300, 3950, 50, 1, 0}},
     4000,
     0,
     {0, 0, 0, 0},
     0},
    {"overlapping runs of two masters",
     {{kCardA, 40000, 0, 2950, 50, 1, 0}, {kCardB, 40000, 1000, 3950, 50, 2, 0}},
     4000,
     kMany,
     {0, kMany, kMany, 0},
     0},
    {"one master through two cards",
     {{kCardA, 40000, 0, 3995, 5, 1, 0}, {kCardB, 40000, 0, 3995, 5, 1, 1}},
     4000,
     0,
     {0, 0, 0, 0},
     1},
    {"two masters standing still alike, every 5 ms",
     {{kCardA, 40000, 0, 3995, 5, 1, 0, false}, {kCardB, 40000, 0, 3995, 5, 1, 1, false}},
     4000,
     kMany,
     {kMany, kMany, kMany, kMany},
     0},
    {"a 1.6 s gap ending in a later second",
     {{kCardA, 40000, 0, 900, 50, 1, 0}, {kCardA, 40000, 2500, 3950, 50, 1, 0}},
     4000,
     kStall,
     {0, kNothing | kStall, kStall, 0},
     0},
    {"a first master heard after more than a second",
     {{kCardA, 40000, 1300, 3950, 50, 1, 0}},
     4000,
     kStall,
     {kNothing, 0, 0, 0},
     0},
    // The copy window is timed from the other card's datagram, 1 ms before, not from the
    // sender's own last one, 50 ms before.
    {"one master through two cards, every 50 ms",
     {{kCardA, 40000, 0, 3950, 50, 1, 0}, {kCardB, 40000, 0, 3950, 50, 1, 1}},
     4000,
     0,
     {0, 0, 0, 0},
     1},
    {"this PC's own master, parked, through its two cards",
     {{kOwnA, 40000, 0, 3995, 5, 1, 0, false}, {kOwnB, 40000, 0, 3995, 5, 1, 1, false}},
     4000,
     0,
     {0, 0, 0, 0},
     0,
     2},
    {"this PC's own master, moving, through its two cards",
     {{kOwnA, 40000, 0, 3995, 5, 1, 0}, {kOwnB, 40000, 0, 3995, 5, 1, 1}},
     4000,
     0,
     {0, 0, 0, 0},
     1,
     2},
    {"this PC's own master beside another master",
     {{kOwnA, 40000, 0, 3950, 50, 1, 0}, {kCardB, 40000, 0, 3950, 50, 2, 0}},
     4000,
     kMany,
     {kMany, kMany, kMany, kMany},
     0,
     1},
};

struct LinkTimelineTest : ::testing::Test {
  void SetUp() override { OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListTwoLans); }
  void TearDown() override { RestorePlatformOverrides(); }
  static LinkCheck check; // large: kept off the stack
};
LinkCheck LinkTimelineTest::check;

std::vector<Event> EventsOf(const Timeline& t) {
  std::vector<Event> events;
  for (size_t r = 0; r < t.runs.size(); ++r)
    for (int ms = t.runs[r].fromMs; ms <= t.runs[r].toMs; ms += t.runs[r].stepMs)
      events.push_back({ms + t.runs[r].lateMs, (int)r, ms});
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.atMs < b.atMs; });
  return events;
}

// A sockaddr_in as the monitor's receive hands it over: family 2, the port big-endian.
void FillSender(uint8_t from[16], uint32_t address, uint16_t port) {
  memset(from, 0, 16);
  from[0] = 2;
  from[2] = (uint8_t)(port >> 8);
  from[3] = (uint8_t)port;
  memcpy(from + 4, &address, 4);
}

void NoteRunDatagram(LinkCheck* check, const SenderRun& run, const Event& e) {
  uint8_t datagram[kDatagramSize] = {kDatagramPosition};
  if (run.moving) memcpy(datagram + 4, &e.sentMs, sizeof e.sentMs);
  datagram[8] = run.record;
  uint8_t from[16];
  FillSender(from, run.address, run.port);
  NoteLinkDatagram(check, e.atMs / 1000.0, from, datagram, kDatagramSize);
}

// The monitor's summary closes each second up to `ms` before it takes in anything later.
void CloseSecondsUpTo(LinkCheck* check, int ms, int* nextSecondMs, std::vector<unsigned>* seconds) {
  while (*nextSecondMs <= ms) {
    seconds->push_back(JudgeLinkSecond(check, *nextSecondMs / 1000.0));
    StartLinkSecond(check, *nextSecondMs / 1000.0);
    *nextSecondMs += 1000;
  }
}

TEST_F(LinkTimelineTest, EachTimelineGetsItsVerdictAndItsSeconds) {
  for (const Timeline& t : kTimelines) {
    SCOPED_TRACE(t.what);
    StartLinkCheck(&check, 0.0);
    std::vector<unsigned> seconds;
    int nextSecondMs = 1000;
    for (const Event& e : EventsOf(t)) {
      CloseSecondsUpTo(&check, e.atMs, &nextSecondMs, &seconds);
      NoteRunDatagram(&check, t.runs[(size_t)e.run], e);
    }
    CloseSecondsUpTo(&check, t.endMs, &nextSecondMs, &seconds);
    EXPECT_EQ(JudgeLink(&check, t.endMs / 1000.0), t.whole);
    EXPECT_EQ(seconds, t.seconds);
    int pairs = 0;
    for (int i = 0; i < check.senderCount; ++i)
      for (int j = i + 1; j < check.senderCount; ++j)
        pairs += AreOneMasterThroughTwoCards(&check, i, j);
    EXPECT_EQ(pairs, t.oneMasterPairs);
    EXPECT_EQ(CountOwnMasterCards(&check), t.ownCards);
  }
}

void FeedTimeline(LinkCheck* check, const Timeline& t) {
  StartLinkCheck(check, 0.0);
  for (const Event& e : EventsOf(t))
    NoteRunDatagram(check, t.runs[(size_t)e.run], e);
}

const Timeline& TimelineNamed(const char* what) {
  for (const Timeline& t : kTimelines)
    if (!strcmp(t.what, what)) return t;
  ADD_FAILURE() << "no timeline " << what;
  return kTimelines[0];
}

// On the master PC its own datagrams come back through each of its cards: one master, this
// PC's, said so, and no hint about copies meant for a client PC.
TEST_F(LinkTimelineTest, ThisPcsOwnMasterIsSaidInTheVerdict) {
  FeedTimeline(&check, TimelineNamed("this PC's own master, parked, through its two cards"));
  testing::internal::CaptureStdout();
  int status = PrintLinkVerdict(&check, 4.0, 16415, 8000);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.substr(0, out.find('\n')), "verdict: OK");
  EXPECT_NE(out.find("\n  this PC is the master, heard through 2 cards: 192.168.1.20:40000, "
                     "10.0.0.20:40000\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("one master through two cards"), std::string::npos) << out;
  EXPECT_EQ(out.find("same standing position"), std::string::npos) << out;
}

// The summary's line of a second, from the check's own tallies: the longest gap is a sender's
// own, so two senders interleaved do not hide each other's pauses.
TEST_F(LinkTimelineTest, TheSummaryLineComesFromTheSecondsTallies) {
  StartLinkCheck(&check, 0.0);
  uint8_t position[kDatagramSize] = {kDatagramPosition};
  uint8_t clock[kDatagramSize] = {kDatagramSimClock};
  uint8_t a[16], b[16];
  FillSender(a, kCardA, 40000);
  FillSender(b, kCardB, 40001);
  const int times[] = {0, 10, 20, 90, 100, 400}; // gaps 10, 10, 70, 10, 300 ms
  for (int ms : times)
    NoteLinkDatagram(&check, ms / 1000.0, a, position, kDatagramSize);
  for (int ms = 5; ms < 1000; ms += 40) // the other sender fills the first one's pauses
    NoteLinkDatagram(&check, ms / 1000.0, b, position, kDatagramSize);
  NoteLinkDatagram(&check, 0.5, a, clock, kDatagramSize);
  NoteLinkDatagram(&check, 0.6, a, position, 39);
  NoteLinkDatagram(&check, 0.7, a, position, -1);
  testing::internal::CaptureStdout();
  PrintLinkSecondSummary(&check, 1.0, 1.0);
  std::string line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(line, "     1 s     34/s  Position 31  Shutdown 0  SimClock 1  SystemClock 0  "
                  "BothClocks 0  ignored 2  senders 2 192.168.1.10:40000 10.0.0.10:40001  "
                  "max gap 300.0 ms  gaps>50ms 2  PROBLEM: more than one master, datagrams of a "
                  "wrong length\n");
  // The verdict names the wrong lengths, the last one too long for the monitor's buffer.
  testing::internal::CaptureStdout();
  PrintLinkVerdict(&check, 1.0, 16415, 8000);
  std::string verdict = testing::internal::GetCapturedStdout();
  EXPECT_NE(verdict.find("\n    192.168.1.10:40000: 2, the last more than 2048 bytes\n"),
            std::string::npos)
      << verdict;
  // A new second starts empty, and its gap counts from the last datagram before it.
  StartLinkSecond(&check, 1.0);
  NoteLinkDatagram(&check, 1.4, a, position, kDatagramSize);
  testing::internal::CaptureStdout();
  PrintLinkSecondSummary(&check, 2.0, 2.0);
  line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(line, "     2 s      1/s  Position 1  Shutdown 0  SimClock 0  SystemClock 0  "
                  "BothClocks 0  ignored 0  senders 1 192.168.1.10:40000  max gap 1000.0 ms  "
                  "gaps>50ms 1  ok\n");
}

// The verdict of one master through two cards says so, names the address a client follows,
// and how the master sends on one card alone.
TEST_F(LinkTimelineTest, OneMasterThroughTwoCardsIsSaidInTheVerdict) {
  FeedTimeline(&check, TimelineNamed("one master through two cards"));
  testing::internal::CaptureStdout();
  int status = PrintLinkVerdict(&check, 4.0, 16415, 8000);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.substr(0, out.find('\n')), "verdict: OK");
  EXPECT_NE(out.find("  one master through two cards, not two masters: 192.168.1.10:40000 and "
                     "10.0.0.10:40000 send the same positions within 10 ms (799 copies)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("a client on this PC follows the address it hears first (192.168.1.10:40000 "
                     "here)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("set BroadcastAddress in the master's tandemix.ini to the cockpit LAN's "
                     "broadcast address"),
            std::string::npos)
      << out;
}

// Two masters standing still alike stay two masters, and the verdict says how to tell them
// from one master through two cards.
TEST_F(LinkTimelineTest, TwoMastersStandingStillAlikeAreTwoWithAHint) {
  StartLinkCheck(&check, 0.0);
  for (int ms = 0; ms < 3000; ms += 5)
    for (int k = 0; k < 2; ++k) {
      uint8_t datagram[kDatagramSize] = {kDatagramPosition, 0, 0, 0, 7, 7, 7};
      uint8_t from[16];
      FillSender(from, k ? kCardB : kCardA, 40000);
      NoteLinkDatagram(&check, (ms + k * 0.2) / 1000.0, from, datagram, kDatagramSize);
    }
  testing::internal::CaptureStdout();
  int status = PrintLinkVerdict(&check, 3.0, 16415, 8000);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.substr(0, out.find('\n')), "verdict: PROBLEM: more than one master");
  EXPECT_NE(out.find("  192.168.1.10:40000 and 10.0.0.10:40000 send the same standing position: if "
                     "that is one master heard through two cards, move its aircraft and check "
                     "again\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("one master through two cards, not two masters"), std::string::npos) << out;
}

// Two masters whose records are equal now and then (two aircraft parked alike, a datagram or
// two) stay two masters: most of their datagrams are their own.
TEST_F(LinkTimelineTest, ARareEqualRecordOfTwoMastersLeavesThemTwo) {
  StartLinkCheck(&check, 0.0);
  for (int ms = 0; ms < 3000; ms += 10) {
    for (int k = 0; k < 2; ++k) {
      uint8_t datagram[kDatagramSize] = {kDatagramPosition};
      int record = ms % 1000 == 0 ? 0 : ms * 2 + k; // equal once a second
      memcpy(datagram + 4, &record, sizeof record);
      uint8_t from[16];
      FillSender(from, k ? kCardB : kCardA, 40000);
      NoteLinkDatagram(&check, (ms + k) / 1000.0, from, datagram, kDatagramSize);
    }
  }
  EXPECT_EQ(AreOneMasterThroughTwoCards(&check, 0, 1), 0);
  EXPECT_EQ(JudgeLink(&check, 3.0), (unsigned)kLinkSeveralMasters);
}

} // namespace

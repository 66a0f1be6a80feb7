// The master's report listeners and roster against the scripted fake: the listeners' opening
// after the endpoint and its failures, each datagram's verdict, the roster's keys and its
// oldest-replaced rule, the bounded look and its rate, the gauge's sign of life, and a copy read
// while the worker writes.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "engine/link_look.h"
#include "host/host_calls.h"
#include "link/endpoint.h"
#include "link/report.h"
#include "platform/fake/fake_platform.h"
#include "server/broadcaster.h"
#include "server/client_roster.h"
#include "server/report_intake.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

using namespace server_module;

namespace {

std::vector<std::vector<uint8_t>> gBinds; // every bind's address record
int (*gBindNext)(PlatformSocket, const void*, int);
int RecordBind(PlatformSocket s, const void* address, int length) {
  gBinds.push_back(std::vector<uint8_t>((const uint8_t*)address, (const uint8_t*)address + length));
  return gBindNext(s, address, length);
}

struct ReportIntakeTest : ::testing::Test {
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    LoadDefaultSettings();
    ModuleSettings.UdpTransport = 1;
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
             "127.255.255.255");
    gBinds.clear();
    gBindNext = gPlatform.Bind;
    OVERRIDE_PLATFORM_CALL(Bind, RecordBind);
    ClearRoster();
  }
  void TearDown() override {
    CloseEndpoint();
    IpxAvailable = 0;
    ModuleSettings.UdpTransport = kUdpTransportUnset;
    RemoveFakePlatform();
  }
  static void Open() {
    ASSERT_EQ(OpenServerEndpoint(), 1);
    OpenReportListeners();
  }
  static RosterCopy Roster() {
    RosterCopy copy;
    EXPECT_TRUE(ReadRoster(&copy));
    return copy;
  }
};

ReportFields RunningReport(const char* name, uint32_t received) {
  ReportFields f;
  memset(&f, 0, sizeof f);
  f.state = kReportRunning;
  f.transport = kReportTransportUdp;
  f.socketId = 8000;
  f.received = received;
  f.nameLength = (int)strlen(name);
  memcpy(f.name, name, strlen(name));
  return f;
}
std::vector<uint8_t> ReportBytes(const ReportFields& f) {
  std::vector<uint8_t> bytes(kReportSize);
  BuildReport(&f, bytes.data());
  return bytes;
}
// A sockaddr_in from a.b.c.d, port 16415.
std::vector<uint8_t> InetFrom(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  std::vector<uint8_t> r(16, 0);
  r[0] = 2, r[2] = 0x40, r[3] = 0x1F, r[4] = a, r[5] = b, r[6] = c, r[7] = d;
  return r;
}

TEST_F(ReportIntakeTest, ListensOnTheReportPortOfEachTransportItSendsOn) {
  struct Case {
    const char* what;
    int ipxAvailable;
    int udpTransport;
    uint16_t socketId;
    bool udpListener, ipxListener;
    uint8_t wire[2]; // the report port or socket, high byte first
  } cases[] = {
      {"UDP, the default", 0, 1, 8000, true, false, {0x40, 0x20}},
      {"UDP, data port 65535: the one below", 0, 1, 0xFFFF, true, false, {0xFF, 0xFE}},
      {"IPX alone", 1, 0, 8000, false, true, {0x40, 0x20}},
      {"both transports", 1, kUdpTransportUnset, 8001, true, true, {0x41, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IpxAvailable = c.ipxAvailable;
    ModuleSettings.UdpTransport = c.udpTransport;
    ModuleSettings.SocketID = c.socketId;
    Open();
    size_t endpointBinds = gBinds.size() - (c.udpListener ? 1 : 0) - (c.ipxListener ? 1 : 0);
    EXPECT_EQ(Endpoint.reportSockets[kReportListenUdp] != kInvalidSocket, c.udpListener);
    EXPECT_EQ(Endpoint.reportSockets[kReportListenIpx] != kInvalidSocket, c.ipxListener);
    for (size_t i = endpointBinds; i < gBinds.size(); ++i) {
      const std::vector<uint8_t>& b = gBinds[i];
      bool udp = b.size() == (size_t)kInetAddressSize;
      size_t at = udp ? 2 : 12; // the port of a sockaddr_in, the socket of an IPX record
      EXPECT_EQ(b[at], c.wire[0]) << i;
      EXPECT_EQ(b[at + 1], c.wire[1]) << i;
    }
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
    CloseEndpoint();
    EXPECT_EQ(Endpoint.reportSockets[kReportListenUdp], kInvalidSocket);
    EXPECT_EQ(Endpoint.reportSockets[kReportListenIpx], kInvalidSocket);
    gBinds.clear();
  }
}

// Any step of the listener that fails leaves no listener and no message; the endpoint sends on.
TEST_F(ReportIntakeTest, AFailedListenerStepStopsNothing) {
  struct Case {
    PlatformCallId call;
    int occurrence; // the endpoint's own call of the kind comes first
    intptr_t result;
  } cases[] = {
      {kCallSocket, 2, (intptr_t)kInvalidSocket},
      {kCallSetSockOpt, 3, kSocketError},
      {kCallIoctlSocket, 2, 1},
      {kCallBind, 2, kSocketError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PlatformCallName(c.call));
    ClearFakeCalls();
    FakeScriptResult(c.call, c.occurrence, c.result, kWsaEAddrInUse);
    Open();
    EXPECT_NE(Endpoint.socket, kInvalidSocket) << "the endpoint stays open";
    EXPECT_EQ(Endpoint.reportSockets[kReportListenUdp], kInvalidSocket);
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
    int sockets = FakeCountCalls(kCallSocket);
    int closes = FakeCountCalls(kCallCloseSocket);
    EXPECT_EQ(closes, sockets - 1 - (c.call == kCallSocket ? 1 : 0))
        << "a listener socket that was made is closed at once";
    EXPECT_EQ(LookForReports().taken, 0);
    CloseEndpoint();
  }
}

// Foreign, short, long and malformed datagrams are refused and leave the roster as it was; a
// Report is kept whole.
TEST_F(ReportIntakeTest, OnlyReportsReachTheRoster) {
  std::vector<uint8_t> good = ReportBytes(RunningReport("LEFT-SEAT", 7));
  std::vector<uint8_t> from = InetFrom(192, 168, 1, 11);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int verdict;
  };
  std::vector<Case> cases = {
      {"empty", {}, kReportWrongLength},
      {"a Position datagram", std::vector<uint8_t>(40, 10), kReportWrongLength},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), kReportWrongLength},
      {"one byte long", good, kReportWrongLength},
      {"64 bytes of another type", std::vector<uint8_t>(64, 0x70), kReportWrongType},
      {"another layout", good, kReportWrongVersion},
  };
  cases[3].bytes.push_back(0);
  cases[5].bytes[1] = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TakeReportDatagram(c.bytes.data(), (int)c.bytes.size(), 1, from.data(), 100),
              c.verdict);
    EXPECT_EQ(Roster().count, 0);
  }
  EXPECT_EQ(TakeReportDatagram(good.data(), (int)good.size(), 1, from.data(), 100), kReportTaken);
  RosterCopy r = Roster();
  ASSERT_EQ(r.count, 1);
  EXPECT_EQ(r.entries[0].heardMs, 100u);
  EXPECT_EQ(r.entries[0].transport, kReportTransportUdp);
  ASSERT_EQ(r.entries[0].addressSize, 4);
  EXPECT_EQ(memcmp(r.entries[0].address, from.data() + 4, 4), 0);
  EXPECT_EQ(r.entries[0].report.received, 7u);
  EXPECT_STREQ((const char*)r.entries[0].report.name, "LEFT-SEAT");
}

// One entry per PC and transport: a PC's next Report replaces its last; beyond 32 PCs the one
// heard longest ago makes room, right across a wrap of the clock.
TEST_F(ReportIntakeTest, KeepsOneEntryPerSenderAndReplacesTheOldest) {
  std::vector<uint8_t> ipxFrom(14, 0);
  ipxFrom[0] = 6, ipxFrom[5] = 1, ipxFrom[11] = 0x20; // network 1, a node
  std::vector<uint8_t> a = InetFrom(10, 0, 0, 1);
  std::vector<uint8_t> first = ReportBytes(RunningReport("A", 1));
  std::vector<uint8_t> second = ReportBytes(RunningReport("A", 2));
  TakeReportDatagram(first.data(), kReportSize, 1, a.data(), 1000);
  TakeReportDatagram(second.data(), kReportSize, 1, a.data(), 2000);
  TakeReportDatagram(first.data(), kReportSize, 0, ipxFrom.data(), 2000);
  RosterCopy r = Roster();
  ASSERT_EQ(r.count, 2) << "the same PC again is one entry; over IPX another";
  EXPECT_EQ(r.entries[0].report.received, 2u);
  EXPECT_EQ(r.entries[0].heardMs, 2000u);
  EXPECT_EQ(r.entries[1].transport, kReportTransportIpx);
  ASSERT_EQ(r.entries[1].addressSize, kRosterAddressSize);
  EXPECT_EQ(memcmp(r.entries[1].address, ipxFrom.data() + 2, kRosterAddressSize), 0);

  ClearRoster();
  // 32 PCs heard at 0xFFFFF000 + i * 10 (the clock wraps on the way), then a 33rd.
  for (int i = 0; i < kRosterCapacity; ++i) {
    std::vector<uint8_t> from = InetFrom(10, 0, 1, (uint8_t)i);
    uint32_t at = 0xFFFFF000u + (uint32_t)i * 0x100u;
    TakeReportDatagram(first.data(), kReportSize, 1, from.data(), at);
  }
  // PC 0 reports again: PC 1 is now the one heard longest ago.
  std::vector<uint8_t> pc0 = InetFrom(10, 0, 1, 0);
  TakeReportDatagram(first.data(), kReportSize, 1, pc0.data(), 0x3000u);
  std::vector<uint8_t> newcomer = InetFrom(10, 0, 2, 99);
  TakeReportDatagram(second.data(), kReportSize, 1, newcomer.data(), 0x3100u);
  r = Roster();
  ASSERT_EQ(r.count, kRosterCapacity);
  EXPECT_EQ(r.entries[1].address[2], 2);
  EXPECT_EQ(r.entries[1].address[3], 99) << "the newcomer in PC 1's place";
  EXPECT_EQ(r.entries[0].heardMs, 0x3000u);
  for (int i = 2; i < kRosterCapacity; ++i)
    EXPECT_EQ(r.entries[i].address[3], i) << "the others stay";
}

// A running client's Report is a sign of life for the gauge; a last Report (stopped) and a
// refused datagram are not.
TEST_F(ReportIntakeTest, OnlyARunningClientsReportIsASignOfLife) {
  std::vector<uint8_t> from = InetFrom(10, 0, 0, 1);
  ReportFields stopped = RunningReport("B", 0);
  stopped.state = kReportStopped;
  std::vector<uint8_t> junk(64, 0x70);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t signs;
  } cases[] = {
      {"running", ReportBytes(RunningReport("B", 0)), 1},
      {"stopped", ReportBytes(stopped), 0},
      {"no Report", junk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t before = LinkSigns.load();
    TakeReportDatagram(c.bytes.data(), (int)c.bytes.size(), 1, from.data(), 5);
    EXPECT_EQ(LinkSigns.load() - before, c.signs);
  }
}

// One look takes at most kReportsPerLook datagrams from a socket and never waits; what is left
// is there for the next pass. The clock is read once a look, only when something came.
TEST_F(ReportIntakeTest, ALookTakesABoundedShareAndNeverWaits) {
  Open();
  std::vector<uint8_t> good = ReportBytes(RunningReport("C", 3));
  std::vector<uint8_t> bad(40, 10);
  FakeQueueDatagrams(good.data(), kReportSize, 30, -1, 0);
  FakeQueueDatagrams(bad.data(), 40, 5, -1, 0);
  struct Step {
    int taken, refused;
    long left;
  } steps[] = {{16, 0, 19}, {14, 2, 3}, {0, 3, 0}, {0, 0, 0}};
  for (const Step& s : steps) {
    ClearFakeCalls();
    ReportLook look = LookForReports();
    EXPECT_EQ(look.taken, s.taken);
    EXPECT_EQ(look.refused, s.refused);
    EXPECT_EQ(FakeQueuedDatagrams(), s.left);
    EXPECT_EQ(FakeCountCalls(kCallSelect), 0) << "no wait";
    EXPECT_EQ(FakeCountCalls(kCallSleep), 0);
    EXPECT_EQ(FakeCountCalls(kCallGetTickCount), s.taken + s.refused > 0 ? 1 : 0);
  }
  RosterCopy r = Roster();
  ASSERT_EQ(r.count, 1) << "all from 127.0.0.1";
  EXPECT_EQ(r.entries[0].address[0], 127);
}

// A reader copies the roster while the worker rewrites it as fast as it can: every copy holds
// whole entries (each Report's count and heard time were written together), never a mix.
TEST_F(ReportIntakeTest, ACopyReadWhileTheWorkerWritesIsNeverTorn) {
  std::atomic<bool> writing{true};
  std::thread worker([&] {
    uint32_t n = 0;
    while (writing.load()) {
      ++n;
      std::vector<uint8_t> from = InetFrom(10, 0, 0, (uint8_t)(n % 40));
      uint8_t bytes[kReportSize];
      ReportFields f = RunningReport("TORN", n);
      BuildReport(&f, bytes);
      TakeReportDatagram(bytes, kReportSize, 1, from.data(), n);
    }
  });
  int copies = 0, refusals = 0;
  for (int i = 0; i < 20000; ++i) {
    RosterCopy copy;
    if (!ReadRoster(&copy)) {
      ++refusals;
      continue;
    }
    ++copies;
    for (int k = 0; k < copy.count; ++k)
      ASSERT_EQ(copy.entries[k].report.received, copy.entries[k].heardMs) << "entry " << k;
  }
  writing.store(false);
  worker.join();
  EXPECT_GT(copies, 0);
  printf("roster copies: %d whole, %d given up after their tries\n", copies, refusals);
}

// The running Broadcaster looks after its sends and before its pause, about every 100 ms: every
// 100 / Interval passes (1 at Interval 100 and above), sent flat out (Interval 0) every 16th
// pass. A look every pass would add an empty receive to each pass's send and pause.
TEST_F(ReportIntakeTest, TheWorkerLooksAboutEveryHundredMillisecondsAndEverySixteenthFlatOut) {
  struct Case {
    uint16_t interval;
    long positions; // sent before the stop
    int passesPerLook;
  } cases[] = {{1, 1000, 100}, {30, 40, 3}, {100, 12, 1}, {0, 3200, 16}};
  ResetHarnessHost(kHarnessServer); // the host whose record the worker samples
  AttachSideToHarness(kServerSide, kHarnessServer);
  ASSERT_NE(EnterSettingsFolder("[Settings]\nUdpTransport=1\nBroadcastAddress=127.255.255.255\n"),
            nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    StartBroadcaster();
    ASSERT_EQ(RunState, 1.0);
    ModuleSettings.Interval.store(c.interval); // read anew before every pause
    PlatformSocket listener = Endpoint.reportSockets[kReportListenUdp];
    ASSERT_NE(listener, kInvalidSocket);
    ClearFakeCalls();
    while (FakeCountCalls(kCallSendTo) < c.positions)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    StopBroadcaster();
    int sends = FakeCountCalls(kCallSendTo), looks = FakeCountCalls(kCallRecvFrom);
    // The count's two ends may fall anywhere between two looks.
    EXPECT_GE(looks, sends / c.passesPerLook - 2) << sends << " passes";
    EXPECT_LE(looks, sends / c.passesPerLook + 2) << sends << " passes";
    // Each look is one receive on the listener; with a pause it comes after its pass's
    // Position and before the pause.
    for (int i = 0; i < FakeCallCount(); ++i) {
      const FakeCall* r = FakeCallAt(i);
      if (r->call != kCallRecvFrom) continue;
      EXPECT_EQ(r->args[0], (intptr_t)listener) << i;
      if (c.interval == 0 || i == 0 || i + 1 >= FakeCallCount()) continue;
      EXPECT_EQ(FakeCallAt(i - 1)->call, kCallSendTo) << i;
      int next = i + 1; // past the look's reading of the error number
      while (next + 1 < FakeCallCount() && FakeCallAt(next)->call == kCallWsaGetLastError)
        ++next;
      EXPECT_EQ(FakeCallAt(next)->call, kCallSleep) << i;
    }
  }
  LeaveSettingsFolder();
}

// A look that took its full share leaves Reports queued: the very next pass looks again, until
// the socket is empty, so a backlog drains in a few passes instead of a few looks' time.
TEST_F(ReportIntakeTest, AFullShareIsFollowedByALookOnTheNextPass) {
  ResetHarnessHost(kHarnessServer);
  AttachSideToHarness(kServerSide, kHarnessServer);
  ASSERT_NE(EnterSettingsFolder(
                "[Settings]\nUdpTransport=1\nBroadcastAddress=127.255.255.255\nInterval=1\n"),
            nullptr);
  std::vector<uint8_t> good = ReportBytes(RunningReport("D", 4));
  FakeQueueDatagrams(good.data(), kReportSize, 40, -1, 0); // 16 + 16 + 8
  StartBroadcaster();
  ASSERT_EQ(RunState, 1.0);
  ASSERT_EQ(ModuleSettings.Interval.load(), 1);
  while (FakeQueuedDatagrams() > 0 && FakeCountCalls(kCallSendTo) < 1000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  StopBroadcaster();
  LeaveSettingsFolder();
  EXPECT_EQ(FakeQueuedDatagrams(), 0);
  // The passes (one Position each) up to the receive that took the last Report.
  long passes = 0, drainedBy = -1, taken = 0;
  for (int i = 0; i < FakeCallCount(); ++i) {
    const FakeCall* r = FakeCallAt(i);
    if (r->call == kCallSendTo) ++passes;
    if (r->call == kCallRecvFrom && r->result == kReportSize && ++taken == 40) drainedBy = passes;
  }
  ASSERT_EQ(taken, 40);
  // The first look is due after 100 passes; the backlog takes it and the two passes after it
  // (a look per 100 passes would need 300).
  EXPECT_GE(drainedBy, 100 - 1);
  EXPECT_LE(drainedBy, 100 + 2 + 1) << "passes until the queue was empty";
  EXPECT_EQ(Roster().count, 1);
}

} // namespace

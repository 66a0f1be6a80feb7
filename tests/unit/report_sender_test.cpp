// The client's Reports against the scripted fake, pass by pass with a scripted clock: the
// period's counters, the deadline, the master followed, the refused clock, the last Report, the
// failed send, the destinations (a SocketID not the default's reporting to the default's port as
// well), and a run with Report=0. Nothing is sent anywhere.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "client/receiver.h"
#include "client/report_sender.h"
#include "config/settings.h"
#include "link/datagram.h"
#include "link/endpoint.h"
#include "link/report.h"
#include "platform/fake/fake_platform.h"
#include "tests/common/ipv4_address.h"

using namespace client_module;

namespace {

// The master the tests' Positions come from: 192.168.1.10 over UDP, this node over IPX.
const uint8_t kMasterNode[6] = {0x00, 0x60, 0x8C, 0x12, 0x34, 0x56};
const uint8_t kMasterHost[4] = {192, 168, 1, 10};

// Every send, whole, with its socket and destination; passed on to the fake, which may fail it.
// The copies that go straight to the master (its address or node) are kept apart from the
// broadcasts, which the most tests look at.
struct SentBytes {
  std::vector<uint8_t> bytes;
  PlatformSocket socket;
  uint8_t to[16];
  int toLength;
};
std::vector<SentBytes> gSent, gToMaster;
int (*gSendNext)(PlatformSocket, const void*, int, int, const void*, int);
bool IsToMaster(const uint8_t* to, int toLength) {
  if (toLength == kIpxAddressSize) return memcmp(to + 6, kMasterNode, 6) == 0;
  return memcmp(to + 4, kMasterHost, 4) == 0;
}
int RecordSend(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
               int toLength) {
  SentBytes sent;
  sent.bytes.assign((const uint8_t*)buffer, (const uint8_t*)buffer + length);
  sent.socket = s;
  memset(sent.to, 0, sizeof sent.to);
  memcpy(sent.to, to, toLength < 16 ? (size_t)toLength : 16);
  sent.toLength = toLength;
  (IsToMaster(sent.to, toLength) ? gToMaster : gSent).push_back(sent);
  return gSendNext(s, buffer, length, flags, to, toLength);
}

// Two cards for BroadcastAddress "*", whatever this machine has.
int ListTwoCards(LocalSubnet* subnets, int capacity) {
  const LocalSubnet cards[] = {
      {Ipv4(192, 168, 1, 5), Ipv4(255, 255, 255, 0), kInterfaceUp | kInterfaceBroadcast},
      {Ipv4(10, 1, 0, 7), Ipv4(255, 255, 0, 0), kInterfaceUp | kInterfaceBroadcast},
  };
  int n = capacity < 2 ? capacity : 2;
  memcpy(subnets, cards, sizeof cards[0] * (size_t)n);
  return n;
}

// The next clock reading (the one each step of the Reports makes) returns `ms`.
void AtTick(uint32_t ms) { FakeScriptResult(kCallGetTickCount, 1, (intptr_t)ms, 0); }

struct ReportSenderTest : ::testing::Test {
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    FakeSetComputerName("COCKPIT-LEFT");
    OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListTwoCards);
    gSendNext = gPlatform.SendTo;
    OVERRIDE_PLATFORM_CALL(SendTo, RecordSend);
    gSent.clear();
    gToMaster.clear();
    LoadDefaultSettings();
    ModuleSettings.UdpTransport = 1;
    ModuleSettings.Report = 1;
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
             "127.255.255.255");
    Endpoint.socket = kInvalidSocket;
    Endpoint.socketLayerStarted = 0;
  }
  void TearDown() override {
    CloseEndpoint();
    IpxAvailable = 0;
    ModuleSettings.Report = 1;
    ModuleSettings.UdpTransport = kUdpTransportUnset;
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "*");
    RemoveFakePlatform();
  }
  // Opens the endpoint and prepares the run's Reports; the run begins at `startMs`.
  uint32_t Begin(uint32_t startMs, bool nonBlocking = false) {
    EXPECT_EQ(OpenClientEndpoint(), 1);
    PrepareReports(nonBlocking);
    AtTick(startMs);
    return BeginReports();
  }
  // A pass at `atMs`; a Position's sender is `from` (none for the other outcomes).
  uint32_t Pass(PassOutcome outcome, uint32_t atMs, const DatagramSender* from = nullptr) {
    AtTick(atMs);
    return NoteReportPass(outcome, from);
  }
  // A Position pass whose datagram came from `sender` over UDP. The endpoint's own record keeps
  // its bind address: the Report names the sender it is handed, nothing else.
  uint32_t PositionFrom(uint32_t sender, uint32_t atMs) {
    DatagramSender from;
    memset(&from, 0, sizeof from);
    FillInetAddress(from.address, sender, 0x1F40);
    from.length = kInetAddressSize;
    from.useUdp = 1;
    return Pass(kPassPosition, atMs, &from);
  }
  // A Position pass from the master over UDP (192.168.1.10) or over IPX (node kMasterNode).
  uint32_t PositionOver(bool udp, uint32_t atMs) {
    if (udp) return PositionFrom(Ipv4(192, 168, 1, 10), atMs);
    DatagramSender from;
    memset(&from, 0, sizeof from);
    from.address[0] = 6;
    memcpy(from.address + 6, kMasterNode, 6);
    from.length = kIpxAddressSize;
    return Pass(kPassPosition, atMs, &from);
  }
  ReportFields SentReport(size_t index) {
    ReportFields fields;
    memset(&fields, 0, sizeof fields);
    EXPECT_LT(index, gSent.size());
    if (index >= gSent.size()) return fields;
    const SentBytes& sent = gSent[index];
    EXPECT_EQ(ReadReport(sent.bytes.data(), (int)sent.bytes.size(), &fields), kReportTaken);
    return fields;
  }
};

const uint8_t kMasterBytes[6] = {192, 168, 1, 10, 0, 0};

TEST_F(ReportSenderTest, CountsEachPeriodAndSendsAtItsDeadline) {
  EXPECT_EQ(Begin(50000), kReportPeriodMs);
  EXPECT_EQ(PositionFrom(Ipv4(192, 168, 1, 10), 50100), 900u);
  EXPECT_EQ(Pass(kPassCommand, 50200), 800u);
  EXPECT_EQ(Pass(kPassRefused, 50300), 700u);
  EXPECT_EQ(Pass(kPassEmpty, 50500), 500u);
  EXPECT_EQ(PositionFrom(Ipv4(192, 168, 1, 10), 50999), 1u);
  EXPECT_TRUE(gSent.empty()) << "nothing before the deadline";
  EXPECT_EQ(Pass(kPassEmpty, 51000), kReportPeriodMs);
  ASSERT_EQ(gSent.size(), 1u);

  ReportFields first = SentReport(0);
  EXPECT_EQ(first.state, kReportRunning);
  EXPECT_EQ(first.transport, kReportTransportUdp);
  EXPECT_EQ(first.socketId, 8000);
  EXPECT_EQ(first.received, 4u);
  EXPECT_EQ(first.applied, 2u);
  EXPECT_EQ(first.refused, 1u);
  EXPECT_EQ(first.received, first.applied + 1u + first.refused) << "one command";
  EXPECT_EQ(first.periodMs, 1000u);
  EXPECT_EQ(first.sincePositionMs, 1u);
  EXPECT_EQ(first.uptimeSeconds, 1u);
  EXPECT_EQ(first.flags, kReportFlagFollowsMaster);
  EXPECT_EQ(memcmp(first.master, kMasterBytes, 6), 0);
  EXPECT_EQ(first.interval, 1);
  EXPECT_EQ(first.release, 0x0100);
  EXPECT_EQ(first.clockError, 0u);
  EXPECT_STREQ((const char*)first.name, "COCKPIT-LEFT");

  // A period with a refusal alone: the counters start from nothing, the master is kept but no
  // longer followed once a second has passed without a Position.
  ModuleSettings.Interval.store(7);
  EXPECT_EQ(Pass(kPassRefused, 51500), 500u);
  EXPECT_EQ(Pass(kPassEmpty, 52003), 997u);
  ASSERT_EQ(gSent.size(), 2u);
  ReportFields second = SentReport(1);
  EXPECT_EQ(second.received, 1u);
  EXPECT_EQ(second.applied, 0u);
  EXPECT_EQ(second.refused, 1u);
  EXPECT_EQ(second.periodMs, 1003u);
  EXPECT_EQ(second.sincePositionMs, 1004u);
  EXPECT_EQ(second.uptimeSeconds, 2u);
  EXPECT_EQ(second.flags & kReportFlagFollowsMaster, 0);
  EXPECT_EQ(memcmp(second.master, kMasterBytes, 6), 0);
  EXPECT_EQ(second.interval, 7) << "Interval as it is when the Report goes";
}

// The cadence keeps to whole seconds from the start; a worker held up beyond a whole period
// starts anew from the late pass rather than send a burst.
TEST_F(ReportSenderTest, TheDeadlineKeepsTheCadenceAndNeverBursts) {
  Begin(0xFFFFFF00u); // across the wrap of the millisecond count
  EXPECT_EQ(Pass(kPassEmpty, 0xFFFFFF00u + 999), 1u);
  EXPECT_EQ(Pass(kPassEmpty, 0xFFFFFF00u + 1250), 750u) << "late, the next keeps time";
  EXPECT_EQ(Pass(kPassEmpty, 0xFFFFFF00u + 4500), kReportPeriodMs) << "held up 2.5 s";
  EXPECT_EQ(Pass(kPassEmpty, 0xFFFFFF00u + 4600), 900u);
  ASSERT_EQ(gSent.size(), 2u);
  EXPECT_EQ(SentReport(0).periodMs, 1250u);
  EXPECT_EQ(SentReport(1).periodMs, 3250u);
  EXPECT_EQ(SentReport(1).uptimeSeconds, 4u);
}

TEST_F(ReportSenderTest, WithoutAPositionNoMasterAndNoAge) {
  Begin(1000);
  Pass(kPassRefused, 1500);
  Pass(kPassEmpty, 2000);
  ReportFields report = SentReport(0);
  EXPECT_EQ(report.sincePositionMs, kReportNoPosition);
  const uint8_t none[6] = {0};
  EXPECT_EQ(memcmp(report.master, none, 6), 0);
  EXPECT_EQ(report.flags & kReportFlagFollowsMaster, 0);
  EXPECT_EQ(report.received, 1u);
}

// The clock flag (bit 3) and the error describe the last SetLocalTime of the Report's period:
// a later success in the period clears them, and the next period starts clear, so one refused
// date does not mark the PC for the rest of the run. Of a clock's two calls the second counts.
// One period per row, in one run; no message box is ever shown.
TEST_F(ReportSenderTest, TheClockFlagAndErrorDescribeThePeriodsLastSetLocalTime) {
  struct Clock {
    int firstError, secondError; // of its two SetLocalTime calls; 0: the call succeeds
  };
  struct Period {
    const char* what;
    std::vector<Clock> clocks;
    bool refused;
    uint32_t error;
  };
  const Period periods[] = {
      {"no right to set the clock", {{1314, 1314}}, true, 1314},
      {"no clock set: the refusal before is not carried over", {}, false, 0},
      {"refused, then set", {{1314, 1314}, {0, 0}}, false, 0},
      {"set, then refused", {{0, 0}, {87, 87}}, true, 87},
      {"two refusals: the last one's error", {{1314, 1314}, {5, 5}}, true, 5},
      {"the first call refused, the second set", {{1314, 0}}, false, 0},
      {"the first call set, the second refused", {{0, 87}}, true, 87},
      {"set alone", {{0, 0}}, false, 0},
  };
  uint8_t clock[kDatagramSize] = {kDatagramSystemClock, 0, 12, 30, 0, 60, 0, 0xD4, 0x07};
  Begin(0);
  uint32_t periodStart = 0;
  int calls = 0;
  for (size_t p = 0; p < sizeof periods / sizeof periods[0]; ++p) {
    const Period& period = periods[p];
    uint32_t at = periodStart;
    for (const Clock& c : period.clocks) {
      if (c.firstError) FakeScriptResult(kCallSetLocalTime, 1, 0, c.firstError);
      if (c.secondError) FakeScriptResult(kCallSetLocalTime, 2, 0, c.secondError);
      ApplySystemClock(clock);
      calls += 2;
      Pass(kPassCommand, at += 10);
    }
    periodStart += kReportPeriodMs;
    Pass(kPassEmpty, periodStart);
    ASSERT_EQ(gSent.size(), p + 1) << period.what;
    ReportFields report = SentReport(p);
    EXPECT_EQ((report.flags & kReportFlagClockRefused) != 0, period.refused) << period.what;
    EXPECT_EQ(report.clockError, period.error) << period.what;
    EXPECT_EQ(report.received, (uint32_t)period.clocks.size()) << period.what;
  }
  EXPECT_EQ(FakeCountCalls(kCallSetLocalTime), calls);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
  // The stop's Report describes its own part period too: a refusal in it is carried.
  FakeScriptResult(kCallSetLocalTime, 2, 0, (int)kErrorPrivilegeNotHeld);
  ApplySystemClock(clock);
  AtTick(periodStart + 300);
  SendLastReport();
  ReportFields last = SentReport(gSent.size() - 1);
  EXPECT_EQ(last.state, kReportStopped);
  EXPECT_EQ(last.flags & kReportFlagClockRefused, kReportFlagClockRefused);
  EXPECT_EQ(last.clockError, 1314u);
}

TEST_F(ReportSenderTest, TheLastReportSaysStoppedWithThePartPeriod) {
  Begin(3000, true);
  PositionFrom(Ipv4(192, 168, 1, 10), 3100);
  Pass(kPassEmpty, 4000);
  PositionFrom(Ipv4(192, 168, 1, 10), 4100);
  PositionFrom(Ipv4(192, 168, 1, 10), 4200);
  AtTick(4321);
  SendLastReport();
  ASSERT_EQ(gSent.size(), 2u);
  ReportFields last = SentReport(1);
  EXPECT_EQ(last.state, kReportStopped);
  EXPECT_EQ(last.applied, 2u);
  EXPECT_EQ(last.received, 2u);
  EXPECT_EQ(last.periodMs, 321u);
  EXPECT_EQ(last.sincePositionMs, 121u);
  EXPECT_EQ(last.flags, kReportFlagNonBlocking | kReportFlagFollowsMaster);
  EXPECT_EQ(SentReport(0).state, kReportRunning);
}

// A send that fails is not reported and stops nothing; the next Report says so, once. With
// two ports each is tried whatever became of the other, and a failure of either is said by the
// next Report (to both).
TEST_F(ReportSenderTest, AFailedSendIsSaidByTheNextReport) {
  struct Case {
    const char* what;
    uint16_t socketId;
    int failingSend; // of the first Report's sends, 1-based
    size_t sendsPerReport;
  } cases[] = {
      {"the default's only port", 8000, 1, 1},
      {"its own port", 8001, 1, 2},
      {"the default's port", 8001, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSent.clear();
    ModuleSettings.SocketID = c.socketId;
    Begin(0);
    FakeScriptResult(kCallSendTo, c.failingSend, kSocketError, kWsaEHostUnreach);
    EXPECT_EQ(Pass(kPassEmpty, 1000), kReportPeriodMs);
    Pass(kPassEmpty, 2000);
    Pass(kPassEmpty, 3000);
    ASSERT_EQ(gSent.size(), 3 * c.sendsPerReport) << "no send left out";
    for (size_t i = 0; i < gSent.size(); ++i) {
      SCOPED_TRACE(i);
      size_t report = i / c.sendsPerReport;
      EXPECT_EQ(SentReport(i).flags & kReportFlagSendFailed,
                report == 1 ? kReportFlagSendFailed : 0);
    }
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
    CloseEndpoint();
  }
}

// Report=0, a socket without broadcasts, or a BroadcastAddress that is neither "*", "clients"
// nor one dotted address:
// no Report, no clock reading for it, nothing shown.
TEST_F(ReportSenderTest, ARunThatDoesNotReportSendsAndReadsNothing) {
  struct Case {
    const char* what;
    int32_t report;
    const char* address;
    bool refuseBroadcast;
  } cases[] = {
      {"Report=0", 0, "127.255.255.255", false},
      {"broadcast refused", 1, "127.255.255.255", true},
      {"no address", 1, "not an address", false},
      {"empty address", 1, "", false},
      {"a list is the master's alone", 1, "127.255.255.255,127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleSettings.Report = c.report;
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
             c.address);
    FakeRefuseSocketOption(c.refuseBroadcast ? kSoBroadcast : 0);
    ASSERT_EQ(OpenClientEndpoint(), 1);
    PrepareReports(false);
    ClearFakeCalls();
    EXPECT_EQ(BeginReports(), kNoReportDeadline);
    DatagramSender from;
    memset(&from, 0, sizeof from);
    EXPECT_EQ(NoteReportPass(kPassPosition, &from), kNoReportDeadline);
    EXPECT_EQ(NoteReportPass(kPassEmpty, nullptr), kNoReportDeadline);
    SendLastReport();
    EXPECT_EQ(FakeCallCount(), 0);
    EXPECT_TRUE(gSent.empty());
    CloseEndpoint();
  }
}

// Over UDP to the report port at the BroadcastAddress, or at every card's directed broadcast;
// over IPX to the broadcast node on the report socket.
TEST_F(ReportSenderTest, GoesToTheReportPortOfItsTransport) {
  ModuleSettings.SocketID = 8000;
  Begin(0);
  Pass(kPassEmpty, 1000);
  ASSERT_EQ(gSent.size(), 1u);
  const uint8_t loopback[8] = {2, 0, 0x40, 0x20, 127, 255, 255, 255};
  EXPECT_EQ(gSent[0].toLength, 16);
  EXPECT_EQ(memcmp(gSent[0].to, loopback, 8), 0);
  EXPECT_EQ(gSent[0].bytes.size(), (size_t)kReportSize);
  CloseEndpoint();

  // "clients" is the master's word; a client with the master's file reports as with "*".
  for (const char* every : {"*", "clients"}) {
    SCOPED_TRACE(every);
    gSent.clear();
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s", every);
    Begin(0);
    Pass(kPassEmpty, 1000);
    ASSERT_EQ(gSent.size(), 2u);
    const uint8_t first[8] = {2, 0, 0x40, 0x20, 192, 168, 1, 255};
    const uint8_t second[8] = {2, 0, 0x40, 0x20, 10, 1, 255, 255};
    EXPECT_EQ(memcmp(gSent[0].to, first, 8), 0);
    EXPECT_EQ(memcmp(gSent[1].to, second, 8), 0);
    EXPECT_EQ(gSent[0].bytes, gSent[1].bytes);
    CloseEndpoint();
  }

  gSent.clear();
  IpxAvailable = 1;
  ModuleSettings.UdpTransport = 0;
  ModuleSettings.SocketID = 0xFFFF; // data socket 65535: reports to 65534
  Begin(0);
  // The IPX node of the Position's sender.
  DatagramSender from;
  memset(&from, 0, sizeof from);
  from.address[0] = 6;
  const uint8_t node[6] = {0x00, 0x60, 0x8C, 0x12, 0x34, 0x56};
  memcpy(from.address + 6, node, 6);
  from.length = kIpxAddressSize;
  Pass(kPassPosition, 500, &from);
  Pass(kPassEmpty, 1000);
  ASSERT_EQ(gSent.size(), 2u) << "its own report socket, and the default's";
  const uint8_t ipx[14] = {6, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(gSent[0].toLength, 14);
  EXPECT_EQ(memcmp(gSent[0].to, ipx, 14), 0);
  ReportFields report = SentReport(0);
  EXPECT_EQ(report.transport, kReportTransportIpx);
  EXPECT_EQ(memcmp(report.master, node, 6), 0);
}

// Both transports: a Report on each while the client follows no master, then only on the
// followed master's transport, each copy saying its own transport; the master's field holds the
// followed sender's address alone when the transport changes.
TEST_F(ReportSenderTest, WithBothTransportsGoesOnTheFollowedOneOrOnBoth) {
  IpxAvailable = 1;
  ModuleSettings.UdpTransport = kUdpTransportUnset;
  Begin(0);
  ASSERT_EQ(HasBothTransports(), 1);
  const uint8_t ipxReports[14] = {6, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x20};
  const uint8_t udpReports[8] = {2, 0, 0x40, 0x20, 127, 255, 255, 255};
  struct Period {
    const char* what;
    int position; // 0 none, 1 over UDP, 2 over IPX
    std::vector<int> transports;
  } periods[] = {
      {"no master yet: both", 0, {kReportTransportUdp, kReportTransportIpx}},
      {"a master over IPX: IPX alone", 2, {kReportTransportIpx}},
      {"the master over UDP: UDP alone", 1, {kReportTransportUdp}},
      {"silent for a second: both again", 0, {kReportTransportUdp, kReportTransportIpx}},
  };
  const uint8_t node[6] = {0x00, 0x60, 0x8C, 0x12, 0x34, 0x56};
  uint32_t at = 0;
  for (const Period& p : periods) {
    SCOPED_TRACE(p.what);
    gSent.clear();
    if (p.position != 0) PositionOver(p.position == 1, at + 900);
    at += 1000;
    Pass(kPassEmpty, at);
    ASSERT_EQ(gSent.size(), p.transports.size());
    for (size_t i = 0; i < gSent.size(); ++i) {
      ReportFields report = SentReport(i);
      EXPECT_EQ(report.transport, p.transports[i]);
      if (p.transports[i] == kReportTransportIpx) {
        EXPECT_EQ(gSent[i].toLength, 14);
        EXPECT_EQ(memcmp(gSent[i].to, ipxReports, 14), 0);
      } else {
        EXPECT_EQ(gSent[i].toLength, 16);
        EXPECT_EQ(memcmp(gSent[i].to, udpReports, 8), 0);
      }
      if (p.position == 1) {
        EXPECT_EQ(memcmp(report.master, kMasterBytes, 6), 0);
      }
      if (p.position == 2) {
        EXPECT_EQ(memcmp(report.master, node, 6), 0);
      }
      EXPECT_EQ(report.flags & kReportFlagSendFailed, 0);
    }
  }
}

// The name as GetComputerNameA gives it, cut to 15; none at all when the call fails.
TEST_F(ReportSenderTest, CarriesThePcsNameCutToFifteen) {
  struct Case {
    const char* scripted;
    bool fail;
    const char* carried;
  } cases[] = {
      {"FLIGHTDECK-RIGHT-SEAT", false, "FLIGHTDECK-RIGH"},
      {"PC7", false, "PC7"},
      {"PC7", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scripted);
    gSent.clear();
    FakeSetComputerName(c.scripted);
    if (c.fail) FakeScriptResult(kCallGetComputerNameA, 1, 0, (int)kErrorAccessDenied);
    ModuleSettings.Autostart = 1;
    Begin(0);
    Pass(kPassEmpty, 1000);
    ReportFields report = SentReport(0);
    EXPECT_STREQ((const char*)report.name, c.carried);
    EXPECT_EQ(report.flags & kReportFlagAutostart, kReportFlagAutostart);
    CloseEndpoint();
  }
}

// Where one copy of a Report goes: its transport, the report port of a SocketID as the wire
// carries it, and the default's (8000: 0x4020).
enum Transports { kUdpOnly, kIpxOnly, kBoth };

// The settings of a table row: which transports the PC has, its SocketID and BroadcastAddress;
// nothing sent yet.
void UseReportSettings(Transports transports, uint16_t socketId, const char* address) {
  gSent.clear();
  gToMaster.clear();
  IpxAvailable = transports == kUdpOnly ? 0 : 1;
  ModuleSettings.UdpTransport = transports == kBoth      ? kUdpTransportUnset
                                : transports == kUdpOnly ? 1
                                                         : 0;
  ModuleSettings.SocketID = socketId;
  snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s", address);
}

struct Destination {
  int transport;
  uint8_t port[2];
  uint8_t host[4]; // UDP; over IPX the broadcast node
};

// A SocketID other than the default's also sends each Report, the same bytes, to the default's
// report port, so that the monitor of a default cockpit names the client; every copy carries the
// SocketID it was built for. Its own port first; the default's is left out where it is the
// client's own data port (SocketID 0x2040, the wire's 0x4020). With both transports each
// transport that reports (both while no master is followed, else the followed master's) sends to
// both ports, UDP's copies first.
TEST_F(ReportSenderTest, AnotherSocketIdAlsoReportsToTheDefaultsReportPort) {
  const int U = kReportTransportUdp, I = kReportTransportIpx;
  struct Case {
    const char* what;
    Transports transports;
    const char* address;
    uint16_t socketId;
    int follows; // 0 no master, 1 a master over UDP, 2 a master over IPX
    std::vector<Destination> sent;
  } cases[] = {
      {"UDP, 8001",
       kUdpOnly,
       "127.255.255.255",
       8001,
       0,
       {{U, {0x41, 0x20}, {127, 255, 255, 255}}, {U, {0x40, 0x20}, {127, 255, 255, 255}}}},
      {"UDP, every card, 8001",
       kUdpOnly,
       "*",
       8001,
       0,
       {{U, {0x41, 0x20}, {192, 168, 1, 255}},
        {U, {0x41, 0x20}, {10, 1, 255, 255}},
        {U, {0x40, 0x20}, {192, 168, 1, 255}},
        {U, {0x40, 0x20}, {10, 1, 255, 255}}}},
      {"UDP, 65535",
       kUdpOnly,
       "10.1.255.255",
       0xFFFF,
       0,
       {{U, {0xFF, 0xFE}, {10, 1, 255, 255}}, {U, {0x40, 0x20}, {10, 1, 255, 255}}}},
      {"UDP, the default",
       kUdpOnly,
       "127.255.255.255",
       8000,
       0,
       {{U, {0x40, 0x20}, {127, 255, 255, 255}}}},
      {"UDP, data port 16416",
       kUdpOnly,
       "127.255.255.255",
       0x2040,
       0,
       {{U, {0x40, 0x21}, {127, 255, 255, 255}}}},
      {"IPX, 8001", kIpxOnly, "", 8001, 0, {{I, {0x41, 0x20}, {}}, {I, {0x40, 0x20}, {}}}},
      {"IPX, 7999", kIpxOnly, "", 7999, 0, {{I, {0x3F, 0x20}, {}}, {I, {0x40, 0x20}, {}}}},
      {"IPX, the default", kIpxOnly, "", 8000, 0, {{I, {0x40, 0x20}, {}}}},
      {"IPX, data socket 0x4020", kIpxOnly, "", 0x2040, 0, {{I, {0x40, 0x21}, {}}}},
      {"both, 8001, no master",
       kBoth,
       "127.255.255.255",
       8001,
       0,
       {{U, {0x41, 0x20}, {127, 255, 255, 255}},
        {U, {0x40, 0x20}, {127, 255, 255, 255}},
        {I, {0x41, 0x20}, {}},
        {I, {0x40, 0x20}, {}}}},
      {"both, 8001, a master over UDP",
       kBoth,
       "127.255.255.255",
       8001,
       1,
       {{U, {0x41, 0x20}, {127, 255, 255, 255}}, {U, {0x40, 0x20}, {127, 255, 255, 255}}}},
      {"both, 8001, a master over IPX",
       kBoth,
       "127.255.255.255",
       8001,
       2,
       {{I, {0x41, 0x20}, {}}, {I, {0x40, 0x20}, {}}}},
      {"both, the default, no master",
       kBoth,
       "127.255.255.255",
       8000,
       0,
       {{U, {0x40, 0x20}, {127, 255, 255, 255}}, {I, {0x40, 0x20}, {}}}},
      {"both, data port 16416, no master",
       kBoth,
       "127.255.255.255",
       0x2040,
       0,
       {{U, {0x40, 0x21}, {127, 255, 255, 255}}, {I, {0x40, 0x21}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseReportSettings(c.transports, c.socketId, c.address);
    Begin(0);
    ASSERT_EQ(HasBothTransports(), c.transports == kBoth ? 1 : 0);
    if (c.follows != 0) PositionOver(c.follows == 1, 900);
    Pass(kPassEmpty, 1000);
    ASSERT_EQ(gSent.size(), c.sent.size());
    for (size_t i = 0; i < c.sent.size(); ++i) {
      SCOPED_TRACE(i);
      const Destination& d = c.sent[i];
      const uint8_t* to = gSent[i].to;
      if (d.transport == U) {
        const uint8_t inet[8] = {2,         0,         d.port[0], d.port[1],
                                 d.host[0], d.host[1], d.host[2], d.host[3]};
        EXPECT_EQ(gSent[i].toLength, 16);
        EXPECT_EQ(memcmp(to, inet, 8), 0);
      } else {
        const uint8_t ipx[14] = {6,    0,    0,    0,    0,    0,         0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, d.port[0], d.port[1]};
        EXPECT_EQ(gSent[i].toLength, 14);
        EXPECT_EQ(memcmp(to, ipx, 14), 0);
      }
      // The same bytes as the transport's first copy: each copy names its own transport.
      size_t first = 0;
      while (c.sent[first].transport != d.transport)
        ++first;
      EXPECT_EQ(gSent[i].bytes, gSent[first].bytes);
      ReportFields report = SentReport(i);
      EXPECT_EQ(report.socketId, c.socketId);
      EXPECT_EQ(report.transport, d.transport);
      EXPECT_EQ(report.flags & kReportFlagFollowsMaster,
                c.follows != 0 ? kReportFlagFollowsMaster : 0);
    }
    CloseEndpoint();
  }
}

} // namespace

namespace {

// While it follows a master, each Report also goes straight to that master's report port, from
// the socket of the master's transport and with the broadcast's bytes: 802.11 acknowledges and
// retries a unicast frame, never a broadcast one, and a master sending "clients" copies keeps
// only the PCs it hears. Not to the default's port (the master listens on its own), not while
// no master is followed or after a second of silence, and not where the broadcast already goes
// to the master's address.
TEST_F(ReportSenderTest, AlsoGoesStraightToTheMasterItFollows) {
  struct Case {
    const char* what;
    Transports transports;
    const char* address;
    uint16_t socketId;
    int follows;         // 0 no master, 1 a master over UDP, 2 a master over IPX
    uint32_t positionAt; // the last Position's clock reading; the Report is at 2000
    size_t copies;       // to the master
    uint8_t port[2];     // of the copy, low byte first as in the address record
  } cases[] = {
      {"UDP", kUdpOnly, "127.255.255.255", 8000, 1, 1900, 1, {0x40, 0x20}},
      {"UDP, every card", kUdpOnly, "*", 8000, 1, 1900, 1, {0x40, 0x20}},
      {"UDP, 8001: its own report port alone",
       kUdpOnly,
       "127.255.255.255",
       8001,
       1,
       1900,
       1,
       {0x41, 0x20}},
      {"UDP, no master", kUdpOnly, "127.255.255.255", 8000, 0, 0, 0, {}},
      {"UDP, the master silent for a second", kUdpOnly, "127.255.255.255", 8000, 1, 1000, 0, {}},
      {"UDP, BroadcastAddress is the master",
       kUdpOnly,
       "192.168.1.10",
       8000,
       1,
       1900,
       1,
       {0x40, 0x20}},
      {"IPX", kIpxOnly, "", 8000, 2, 1900, 1, {0x40, 0x20}},
      {"both, a master over UDP", kBoth, "127.255.255.255", 8000, 1, 1900, 1, {0x40, 0x20}},
      {"both, a master over IPX", kBoth, "127.255.255.255", 8001, 2, 1900, 1, {0x41, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseReportSettings(c.transports, c.socketId, c.address);
    Begin(0);
    Pass(kPassEmpty, 1000);
    if (c.follows != 0) PositionOver(c.follows == 1, c.positionAt);
    gSent.clear();
    gToMaster.clear();
    Pass(kPassEmpty, 2000);
    ASSERT_EQ(gToMaster.size(), c.copies);
    if (c.copies == 0) {
      CloseEndpoint();
      continue;
    }
    const SentBytes& copy = gToMaster[0];
    if (c.follows == 1) {
      const uint8_t inet[8] = {2, 0, c.port[0], c.port[1], 192, 168, 1, 10};
      EXPECT_EQ(copy.toLength, kInetAddressSize);
      EXPECT_EQ(memcmp(copy.to, inet, 8), 0);
      EXPECT_EQ(copy.socket, Endpoint.socket);
    } else {
      uint8_t ipx[14] = {6, 0, 0, 0, 0, 0};
      memcpy(ipx + 6, kMasterNode, 6);
      ipx[12] = c.port[0];
      ipx[13] = c.port[1];
      EXPECT_EQ(copy.toLength, kIpxAddressSize);
      EXPECT_EQ(memcmp(copy.to, ipx, 14), 0);
      EXPECT_EQ(copy.socket, c.transports == kBoth ? Endpoint.ipxSocket : Endpoint.socket);
    }
    // With BroadcastAddress naming the master, its one send is the Report itself.
    if (!gSent.empty()) {
      EXPECT_EQ(copy.bytes, gSent[0].bytes);
    }
    ReportFields report;
    ASSERT_EQ(ReadReport(copy.bytes.data(), (int)copy.bytes.size(), &report), kReportTaken);
    EXPECT_EQ(report.flags & kReportFlagFollowsMaster, kReportFlagFollowsMaster);
    CloseEndpoint();
  }
}

// A copy to the master that cannot be sent is said by the next Report, as any failed send; the
// broadcast went all the same, and the last Report goes to the master too.
TEST_F(ReportSenderTest, AFailedCopyToTheMasterIsSaidByTheNextReport) {
  Begin(0);
  PositionFrom(Ipv4(192, 168, 1, 10), 900);
  FakeScriptResult(kCallSendTo, 2, kSocketError, kWsaEHostUnreach); // the broadcast goes first
  Pass(kPassEmpty, 1000);
  PositionFrom(Ipv4(192, 168, 1, 10), 1900);
  Pass(kPassEmpty, 2000);
  PositionFrom(Ipv4(192, 168, 1, 10), 2100);
  AtTick(2200);
  SendLastReport();
  ASSERT_EQ(gSent.size(), 3u);
  ASSERT_EQ(gToMaster.size(), 3u);
  EXPECT_EQ(SentReport(0).flags & kReportFlagSendFailed, 0);
  EXPECT_EQ(SentReport(1).flags & kReportFlagSendFailed, kReportFlagSendFailed);
  EXPECT_EQ(SentReport(2).flags & kReportFlagSendFailed, 0);
  EXPECT_EQ(SentReport(2).state, kReportStopped);
  EXPECT_EQ(gToMaster[2].bytes, gSent[2].bytes);
}

} // namespace

// A client with both transports (no UdpTransport key on a PC with IPX): the IPX opening's
// failures that leave UDP alone, the one wait over both sockets, the receive on the followed
// transport first, and the one-master rule across the two with the master's twin.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "config/settings.h"
#include "link/endpoint.h"
#include "endpoint_steps_test.h"
#include "tests/common/ipv4_address.h"

using namespace client_module;

namespace {

const uint8_t kMasterNode[6] = {0x00, 0x50, 0x04, 0x11, 0x22, 0x33};
const uint8_t kOtherNode[6] = {0x00, 0x50, 0x04, 0x44, 0x55, 0x66};

uint32_t gNow = 0;
uint32_t ScriptedTickCount(void) { return gNow; }

struct BothTransportsTest : ::testing::Test {
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    CaptureMessageBoxes();
    LoadDefaultSettings();
    ModuleSettings.UdpTransport = kUdpTransportUnset;
    ModuleSettings.Report = 1;
    IpxAvailable = 1;
    OVERRIDE_PLATFORM_CALL(GetTickCount, ScriptedTickCount);
    gNow = 1000;
  }
  void TearDown() override {
    CloseEndpoint();
    IpxAvailable = 0;
    RemoveFakePlatform();
  }
};

// The client's IPX socket steps on the NT family in blocking mode, each with the name a failure
// would report, and whether that failure only leaves UDP alone.
struct IpxStep {
  const char* line;
  int occurrence;    // of its call among all of the opening
  bool fallsBack;    // false: a failure ends the start with its message
  bool socketExists; // the IPX socket was made before this step
};
const IpxStep kIpxSteps[] = {
    {"Socket", 1, true, false},
    {"GetVersionExA", 1, false, true},
    {"IoctlSocket", 1, true, true},
    {"Bind", 1, true, true},
};

TEST_F(BothTransportsTest, AFailedIpxStepLeavesUdpAloneWithoutAWord) {
  for (const IpxStep& step : kIpxSteps) {
    SCOPED_TRACE(step.line);
    ClearFakeCalls();
    CaptureMessageBoxes();
    FailStep(step.line, step.occurrence, 10050);
    int opened = OpenClientEndpoint();
    if (!step.fallsBack) {
      EXPECT_EQ(opened, 0);
      EXPECT_EQ(gBoxes.count, 1);
      EXPECT_NE(gBoxes.text.find("routine CheckPlatform()"), std::string::npos);
      EXPECT_EQ(FakeCountCalls(kCallSocket), 1) << "no UDP socket after the failed start";
      EXPECT_EQ(FakeSocketLayerUseCount(), 0);
      EXPECT_EQ(Endpoint.ipxSocket, kInvalidSocket);
      continue;
    }
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(gBoxes.count, 0);
    EXPECT_EQ(HasBothTransports(), 0);
    EXPECT_EQ(Endpoint.useUdp, 1);
    EXPECT_EQ(FakeCountCalls(kCallCloseSocket), step.socketExists ? 1 : 0)
        << "the IPX socket is closed at once";
    EXPECT_EQ(FakeCountCalls(kCallGetVersionExA), 1);
    // The UDP opening follows whole: its socket, reuse, mode and a 16-byte bind.
    const FakeCall* udpSocket = FakeFindCall(kCallSocket, 2);
    ASSERT_NE(udpSocket, nullptr);
    EXPECT_EQ(udpSocket->args[0], 2);
    const FakeCall* lastBind = FakeFindCall(kCallBind, FakeCountCalls(kCallBind));
    ASSERT_NE(lastBind, nullptr);
    EXPECT_EQ(lastBind->args[1], 16);
    EXPECT_EQ(FakeSocketLayerUseCount(), 1);
    CloseEndpoint();
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  }
}

// A failed step of the UDP socket is reported as ever, and closes the IPX socket as well.
TEST_F(BothTransportsTest, AFailedUdpStepIsReportedAndClosesBothSockets) {
  const char* udpSteps[][2] = {
      {"Socket", "AssignSocket"}, {"IoctlSocket", "AssignSocket"}, {"Bind", "BindSocket"}};
  for (const auto& step : udpSteps) {
    SCOPED_TRACE(step[0]);
    ClearFakeCalls();
    CaptureMessageBoxes();
    FailStep(step[0], 2, 10055); // the second of its kind: the UDP socket's
    EXPECT_EQ(OpenClientEndpoint(), 0);
    EXPECT_EQ(gBoxes.count, 1);
    EXPECT_NE(gBoxes.text.find(std::string("routine ") + step[1] + "()"), std::string::npos);
    EXPECT_NE(gBoxes.text.find("Network error 10055"), std::string::npos);
    EXPECT_EQ(Endpoint.socket, kInvalidSocket);
    EXPECT_EQ(Endpoint.ipxSocket, kInvalidSocket);
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
    int udpSocketMade = strcmp(step[0], "Socket") != 0;
    EXPECT_EQ(FakeCountCalls(kCallCloseSocket), 1 + udpSocketMade);
  }
}

TEST_F(BothTransportsTest, BothSocketsMayBroadcastTheirReportsAndAreClosedAtTheStop) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  ASSERT_EQ(HasBothTransports(), 1);
  EXPECT_EQ(Endpoint.canBroadcast, 1);
  EXPECT_EQ(Endpoint.ipxCanBroadcast, 1);
  EXPECT_NE(Endpoint.socket, Endpoint.ipxSocket);
  EXPECT_EQ(Endpoint.ipxAddress[0], 6);
  EXPECT_EQ(Endpoint.address[0], 2);
  PlatformSocket udp = Endpoint.socket, ipx = Endpoint.ipxSocket;
  ClearFakeCalls();
  CloseEndpoint();
  ASSERT_EQ(FakeCountCalls(kCallCloseSocket), 2);
  EXPECT_EQ((PlatformSocket)FakeFindCall(kCallCloseSocket, 1)->args[0], udp);
  EXPECT_EQ((PlatformSocket)FakeFindCall(kCallCloseSocket, 2)->args[0], ipx);
  EXPECT_EQ(FakeCountCalls(kCallWsaCleanup), 1);
}

std::vector<uint8_t> PositionNumbered(uint8_t n) {
  std::vector<uint8_t> d(40, 0);
  d[0] = 10;
  d[2] = n;
  return d;
}

// One wait covers both sockets; the receive then takes from the one it found readable.
TEST_F(BothTransportsTest, OneWaitCoversBothSocketsAndTheReceiveTakesFromTheReadyOne) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  std::vector<uint8_t> d = PositionNumbered(1);
  FakeQueueDatagramsOn(kAddressFamilyIpx, kMasterNode, d.data(), 40, 1, -1, 0);
  ClearFakeCalls();
  ASSERT_EQ(WaitForDatagram(100), 1);
  const FakeCall* wait = FakeFindCall(kCallSelectEither, 1);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ((PlatformSocket)wait->args[0], Endpoint.socket);
  EXPECT_EQ((PlatformSocket)wait->args[1], Endpoint.ipxSocket);
  EXPECT_EQ(FakeCountCalls(kCallSelect), 0);
  EXPECT_EQ(Endpoint.readyMask, 2) << "the IPX socket alone";
  uint8_t buffer[40];
  DatagramSender sender;
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassPosition);
  EXPECT_EQ(sender.useUdp, 0);
  EXPECT_EQ(sender.length, 14);
  EXPECT_EQ(memcmp(sender.address + 6, kMasterNode, 6), 0);
  ASSERT_EQ(FakeCountCalls(kCallRecvFrom), 1);
  EXPECT_EQ((PlatformSocket)FakeFindCall(kCallRecvFrom, 1)->args[0], Endpoint.ipxSocket);
  EXPECT_EQ(FollowedTransport(), kTransportIpx);
}

// A select over both sockets that WinSock refuses (WSAEINVAL: two service providers) gives way
// to waits on each socket in turn, for the rest of the run; any other failure is the wait's.
TEST_F(BothTransportsTest, ARefusedWaitOverBothBecomesWaitsOnEachInTurn) {
  FakeSimulateQuietLine(1);
  ASSERT_EQ(OpenClientEndpoint(), 1);
  FakeScriptEveryResult(kCallSelectEither, kSocketError, kWsaENetDown);
  EXPECT_EQ(WaitForDatagram(20), kSocketError) << "another failure is the wait's own";
  FakeScriptEveryResult(kCallSelectEither, kSocketError, kWsaEInval);
  ClearFakeCalls();
  EXPECT_EQ(WaitForDatagram(20), 0) << "a quiet line: the time runs out";
  EXPECT_EQ(FakeCountCalls(kCallSelectEither), 1);
  // 20 ms in slices of 5 on the followed (UDP) socket, the IPX one looked at before each.
  ASSERT_EQ(FakeCountCalls(kCallSelect), 8);
  for (int i = 1; i <= 8; ++i) {
    const FakeCall* c = FakeFindCall(kCallSelect, i);
    EXPECT_EQ((PlatformSocket)c->args[0], i % 2 ? Endpoint.ipxSocket : Endpoint.socket) << i;
    EXPECT_EQ(c->args[1], i % 2 ? 0 : (intptr_t)kSeparateWaitSliceMs) << i;
  }
  std::vector<uint8_t> d = PositionNumbered(1);
  FakeQueueDatagramsOn(kAddressFamilyIpx, kMasterNode, d.data(), 40, 1, -1, 0);
  ClearFakeCalls();
  ASSERT_EQ(WaitForDatagram(100), 1);
  EXPECT_EQ(FakeCountCalls(kCallSelectEither), 0) << "not asked again in this run";
  EXPECT_EQ(Endpoint.readyMask, 2);
  uint8_t buffer[40];
  DatagramSender sender;
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassPosition);
  EXPECT_EQ(sender.useUdp, 0);
  // Following IPX now: its socket is the one waited on, the UDP one looked at.
  const uint32_t loopback = Ipv4(127, 0, 0, 1);
  FakeQueueDatagramsOn(kAddressFamilyInet, (const uint8_t*)&loopback, d.data(), 40, 1, -1, 0);
  ClearFakeCalls();
  ASSERT_EQ(WaitForDatagram(100), 1);
  EXPECT_EQ(Endpoint.readyMask, 1);
  EXPECT_EQ((PlatformSocket)FakeFindCall(kCallSelect, 1)->args[0], Endpoint.socket);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassEmpty) << "the master's UDP copy";
  // A new start asks for the wait over both again.
  FakeScriptEveryResult(kPlatformCallCount, 0, 0);
  CloseEndpoint();
  ASSERT_EQ(OpenClientEndpoint(), 1);
  EXPECT_EQ(Endpoint.separateWaits, 0);
}

// Without a wait (Interval 0) the receive asks the followed transport first, then the other.
TEST_F(BothTransportsTest, WithoutAWaitTheFollowedTransportIsAskedFirst) {
  ModuleSettings.NonBlockingMode = 1;
  ASSERT_EQ(OpenClientEndpoint(), 1);
  const uint32_t loopback = Ipv4(127, 0, 0, 1);
  std::vector<uint8_t> d = PositionNumbered(1);
  FakeQueueDatagramsOn(kAddressFamilyInet, (const uint8_t*)&loopback, d.data(), 40, 1, -1, 0);
  uint8_t buffer[40];
  DatagramSender sender;
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassPosition);
  EXPECT_EQ(FollowedTransport(), kTransportUdp);
  // The master's next datagram comes over IPX only: the UDP socket has nothing, the IPX one
  // has a datagram the master did not send (another master), refused.
  std::vector<uint8_t> other = PositionNumbered(2);
  FakeQueueDatagramsOn(kAddressFamilyIpx, kOtherNode, other.data(), 40, 1, -1, 0);
  ClearFakeCalls();
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  ASSERT_EQ(FakeCountCalls(kCallRecvFrom), 2);
  EXPECT_EQ((PlatformSocket)FakeFindCall(kCallRecvFrom, 1)->args[0], Endpoint.socket);
  EXPECT_EQ((PlatformSocket)FakeFindCall(kCallRecvFrom, 2)->args[0], Endpoint.ipxSocket);
  // Both empty: nothing taken, two receives.
  ClearFakeCalls();
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassEmpty);
  EXPECT_EQ(FakeCountCalls(kCallRecvFrom), 2);
}

// The master's datagram on the other transport is a copy: nothing taken, nothing refused.
TEST_F(BothTransportsTest, TheMastersCopyOnTheOtherTransportIsNeitherTakenNorRefused) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  const uint32_t loopback = Ipv4(127, 0, 0, 1);
  uint8_t buffer[40];
  DatagramSender sender;
  for (uint8_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> d = PositionNumbered(n);
    FakeQueueDatagramsOn(kAddressFamilyInet, (const uint8_t*)&loopback, d.data(), 40, 1, -1, 0);
    FakeQueueDatagramsOn(kAddressFamilyIpx, kMasterNode, d.data(), 40, 1, -1, 0);
    ASSERT_EQ(WaitForDatagram(100), 1);
    EXPECT_EQ(Endpoint.readyMask, 3);
    EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassPosition) << "the UDP one, first heard";
    EXPECT_EQ(sender.useUdp, 1);
    ASSERT_EQ(WaitForDatagram(100), 1);
    EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassEmpty) << "its IPX copy";
    EXPECT_EQ(sender.useUdp, 0);
  }
  // A Shutdown of another IPX node while the master sends: refused, as another master.
  std::vector<uint8_t> shutdown(40, 0);
  shutdown[0] = 11;
  FakeQueueDatagramsOn(kAddressFamilyIpx, kOtherNode, shutdown.data(), 40, 1, -1, 0);
  ASSERT_EQ(WaitForDatagram(100), 1);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  EXPECT_EQ(FollowedTransport(), kTransportUdp);
}

// ---- The rule across both transports, datagram by datagram ----

struct Heard {
  uint32_t at;
  int transport;
  int sender; // 1 the master PC, 2 another PC
  uint8_t content;
  MasterVerdict verdict;
  int followed; // the transport followed after it
};
struct AcrossTimeline {
  const char* what;
  std::vector<Heard> heard;
};

// The master PC is 192.168.7.10 over UDP and node kMasterNode over IPX; the other PC
// 192.168.7.20 and kOtherNode.
void FeedAcross(const Heard& h) {
  const uint32_t udp[3] = {0, Ipv4(192, 168, 7, 10), Ipv4(192, 168, 7, 20)};
  uint8_t ipx[10] = {0};
  memcpy(ipx + 4, h.sender == 1 ? kMasterNode : kOtherNode, 6);
  std::vector<uint8_t> d = PositionNumbered(h.content);
  gNow = h.at;
  MasterVerdict verdict =
      h.transport == kTransportUdp
          ? FollowMasterAcross(kTransportUdp, (const uint8_t*)&udp[h.sender], 4, d.data())
          : FollowMasterAcross(kTransportIpx, ipx, 10, d.data());
  EXPECT_EQ(verdict, h.verdict);
  EXPECT_EQ(FollowedTransport(), h.followed);
}

const int U = kTransportUdp, I = kTransportIpx;

TEST_F(BothTransportsTest, TimelinesOfOneMasterOnTwoTransports) {
  const AcrossTimeline timelines[] = {
      {"the first heard is followed, its copies on the other transport are not taken",
       {{1000, I, 1, 1, kMasterTaken, I},
        {1000, U, 1, 1, kMasterCopy, I},
        {1005, I, 1, 2, kMasterTaken, I},
        {1005, U, 1, 2, kMasterCopy, I}}},
      {"a copy that comes before its original is refused once; the twin is known from then on",
       {{1000, U, 1, 1, kMasterTaken, U},
        {1005, I, 1, 2, kMasterRefused, U},
        {1005, U, 1, 2, kMasterTaken, U},
        {1010, I, 1, 3, kMasterCopy, U},
        {1015, I, 1, 4, kMasterCopy, U},
        {1015, U, 1, 4, kMasterTaken, U}}},
      {"another PC on the other transport is another master, whatever it sends after",
       {{1000, U, 1, 1, kMasterTaken, U},
        {1001, I, 2, 7, kMasterRefused, U},
        {1002, I, 2, 8, kMasterRefused, U},
        {1005, U, 1, 9, kMasterTaken, U},
        {1006, I, 2, 10, kMasterRefused, U}}},
      {"the master's transport falls silent: after a second its other transport is followed",
       {{1000, U, 1, 1, kMasterTaken, U},
        {1000, I, 1, 1, kMasterCopy, U},
        {1500, I, 1, 2, kMasterCopy, U},
        {1999, I, 1, 3, kMasterCopy, U},
        {2001, I, 1, 4, kMasterTaken, I},
        {2002, U, 1, 5, kMasterCopy, I}}},
      {"another PC on the other transport is taken after the master's silence",
       {{1000, I, 1, 1, kMasterTaken, I},
        {1500, U, 2, 5, kMasterRefused, I},
        {2500, U, 2, 6, kMasterTaken, U},
        {2501, I, 1, 7, kMasterRefused, U}}},
      {"a new master's twin is learned anew: the old twin's datagrams are another master's",
       {{1000, U, 1, 1, kMasterTaken, U},
        {1000, I, 1, 1, kMasterCopy, U},
        {3000, U, 2, 20, kMasterTaken, U},
        {3001, I, 1, 21, kMasterRefused, U},
        {3002, I, 2, 20, kMasterCopy, U}}},
  };
  for (const AcrossTimeline& t : timelines) {
    SCOPED_TRACE(t.what);
    ForgetMaster();
    for (size_t i = 0; i < t.heard.size(); ++i) {
      SCOPED_TRACE(i);
      FeedAcross(t.heard[i]);
    }
  }
}

// The copy is matched against the master's latest kTwinWindow datagrams, no further back.
TEST_F(BothTransportsTest, ACopyIsMatchedWithinTheMastersLatestDatagramsOnly) {
  for (int back : {kTwinWindow, kTwinWindow + 1}) {
    SCOPED_TRACE(back);
    ForgetMaster();
    for (int n = 1; n <= back; ++n)
      FeedAcross({1000u + (uint32_t)n, U, 1, (uint8_t)n, kMasterTaken, U});
    FeedAcross({1100, I, 1, 1, back <= kTwinWindow ? kMasterCopy : kMasterRefused, U});
  }
}

} // namespace

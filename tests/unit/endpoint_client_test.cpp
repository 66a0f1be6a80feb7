// The client's endpoint against the scripted fake: the steps of both platform families on both
// transports, every failing step in turn, the bind address, and the receive.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "link/endpoint.h"
#include "endpoint_steps_test.h"

using namespace client_module;

// The server module's side, in its own file.
int OpenServerWhereIpxIs(uint16_t socketId);
int ServerUsesUdp(void);
void SendFromLoopbackServer(const uint8_t* datagram);
void CloseLoopbackServer(void);

namespace {

struct ClientEndpointTest : ::testing::Test {
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    CaptureMessageBoxes();
    LoadDefaultSettings();
    ModuleSettings.UdpTransport = 0;
    ModuleSettings.Report = 1;
    Endpoint.socket = kInvalidSocket;
    Endpoint.socketLayerStarted = 0;
  }
  void TearDown() override {
    CloseEndpoint();
    IpxAvailable = 0;
    ModuleSettings.Report = 1;
    RemoveFakePlatform();
  }
};

struct ClientSetup {
  uint32_t platformId;
  bool ipx;
  int32_t nonBlockingMode;
  int32_t maxQueuedPackets;
  bool reports = true;
};

std::string Describe(const ClientSetup& s) {
  char text[96];
  snprintf(text, sizeof text, "platform %u, %s, NonBlockingMode %d, MaxQueuedPackets %d%s",
           s.platformId, s.ipx ? "IPX" : "UDP", s.nonBlockingMode, s.maxQueuedPackets,
           s.reports ? "" : ", Report 0");
  return text;
}

void Apply(const ClientSetup& s) {
  FakeSetPlatformId(s.platformId);
  IpxAvailable = s.ipx ? 1 : 0;
  ModuleSettings.NonBlockingMode = s.nonBlockingMode;
  ModuleSettings.MaxQueuedPackets = s.maxQueuedPackets;
  ModuleSettings.Report = s.reports ? 1 : 0;
}

// The client's steps as the setup should make them: the Windows 95 family sets broadcast,
// receive buffer and reuse; the NT family sets none over IPX, and over UDP reuse, then after the
// bind a larger receive buffer. In blocking mode the receive timeout follows, its result not
// looked at.
std::vector<OpeningStep> ClientSteps(const ClientSetup& s) {
  char line[64];
  std::vector<OpeningStep> rows = {
      {"WsaStartup 101", "SocketVersion", "WSAStartup"},
      {s.ipx ? "Socket 6 2 1000" : "Socket 2 2 17", "AssignSocket", "socket"},
      {"GetVersionExA 148", "CheckPlatform", "GetVersionEx"},
  };
  if (s.platformId == 1) {
    rows.push_back({"SetSockOpt ffff 20 1 4", "SetBroadcast", "setsockopt"});
    snprintf(line, sizeof line, "SetSockOpt ffff 1002 %d 4", s.maxQueuedPackets);
    rows.push_back({line, "SetBufferSize", "setsockopt"});
  }
  if (s.platformId == 1 || !s.ipx) rows.push_back({"SetSockOpt ffff 4 1 4", "Reuse", "setsockopt"});
  snprintf(line, sizeof line, "IoctlSocket 8004667e %u", (unsigned)s.nonBlockingMode);
  rows.push_back({line, "AssignSocket", "ioctlsocket"});
  rows.push_back({s.ipx ? "Bind 14" : "Bind 16", "BindSocket", "bind"});
  // The UDP transport's larger receive queue, its result not looked at.
  if (!s.ipx && s.platformId != 1) {
    snprintf(line, sizeof line, "SetSockOpt ffff 1002 %d 4", (int)kUdpReceiveBufferSize);
    rows.push_back({line, nullptr, nullptr});
  }
  if (s.nonBlockingMode == 0) rows.push_back({"SetSockOpt ffff 1006 100 4", nullptr, nullptr});
  // The Reports' broadcasts, where the opening has not asked for them; a refusal stops nothing.
  if (s.platformId != 1 && s.reports) rows.push_back({"SetSockOpt ffff 20 1 4", nullptr, nullptr});
  return rows;
}

// Both transports: the IPX socket's steps, then the UDP socket's without the socket layer's
// start and the platform test, which the IPX socket made.
std::vector<std::string> BothTransportsSteps(uint32_t platformId) {
  std::vector<std::string> steps = LinesOf(ClientSteps({platformId, true, 0, 100}), 99);
  std::vector<std::string> udp = LinesOf(ClientSteps({platformId, false, 0, 100}), 99);
  steps.insert(steps.end(), udp.begin() + 1, udp.begin() + 2);
  steps.insert(steps.end(), udp.begin() + 3, udp.end());
  return steps;
}

const ClientSetup kSetups[] = {
    {1, true, 0, 100},         {2, true, 0, 100},         {1, false, 0, 100},
    {2, false, 0, 100},        {1, true, 5, 1000},        {2, true, 1, 1000},
    {1, false, 5, 250},        {2, false, 1, 100},        {2, true, 0, 100, false},
    {2, false, 1, 100, false}, {1, false, 0, 100, false},
};

TEST_F(ClientEndpointTest, OpensWithTheStepsOfItsPlatformAndTransport) {
  for (const ClientSetup& s : kSetups) {
    SCOPED_TRACE(Describe(s));
    Apply(s);
    ClearFakeCalls();
    ASSERT_EQ(OpenClientEndpoint(), 1);
    std::vector<OpeningStep> rows = ClientSteps(s);
    EXPECT_EQ(RecordedSteps(), LinesOf(rows, rows.size()));
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
    EXPECT_EQ(Endpoint.addressLength, s.ipx ? 14 : 16);
    EXPECT_EQ(FakeSocketLayerUseCount(), 1);
    CloseEndpoint();
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
    EXPECT_EQ(Endpoint.socket, kInvalidSocket);
  }
}

// Fail each step in turn on every setup: one message with the step's names and number, no
// later step, nothing left open. The receive timeout alone fails without a word.
TEST_F(ClientEndpointTest, EveryFailingStepReportsOnceAndClosesEverything) {
  for (const ClientSetup& s : kSetups) {
    std::vector<OpeningStep> rows = ClientSteps(s);
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(Describe(s) + ", failing " + rows[i].line);
      Apply(s);
      ClearFakeCalls();
      CaptureMessageBoxes();
      // GetLastError's number is unsigned; the message shows it as a signed decimal.
      int error = i == 2 ? (int)0x8007000E : 10050 + (int)i;
      int shown = FailStep(rows[i].line, OccurrenceOf(rows, i), error);
      if (!rows[i].stepName) {
        EXPECT_EQ(OpenClientEndpoint(), 1);
        EXPECT_EQ(RecordedSteps(), LinesOf(rows, rows.size()));
        EXPECT_EQ(gBoxes.count, 0);
        CloseEndpoint();
        continue;
      }
      EXPECT_EQ(OpenClientEndpoint(), 0);
      EXPECT_EQ(RecordedSteps(), LinesOf(rows, i + 1));
      EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
      EXPECT_EQ(gBoxes.count, 1);
      EXPECT_EQ(gBoxes.text, ExpectedNetworkError(rows[i].stepName, rows[i].functionName, shown,
                                                  ExpectedStepAdvice(rows[i].stepName, s.ipx)));
      EXPECT_EQ(gBoxes.caption, "Tandemix 2004 Client");
      EXPECT_EQ(gBoxes.style, 0x30u);
      EXPECT_EQ(Endpoint.socket, kInvalidSocket);
      EXPECT_EQ(FakeSocketLayerUseCount(), 0);
      EXPECT_EQ(FakeCountCalls(kCallCloseSocket), i >= 2 ? 1 : 0);
    }
  }
}

// Whether the Reports may go out: the Windows 95 family's own broadcast step, or the one more
// option elsewhere; its refusal, or Report=0, leaves the socket without broadcasts, silently.
TEST_F(ClientEndpointTest, TheReportsBroadcastFollowsThePlatformTheSettingAndTheOption) {
  struct Case {
    uint32_t platformId;
    bool ipx;
    bool reports;
    bool refuse;
    int canBroadcast;
  } cases[] = {
      {1, true, true, false, 1},   {1, false, false, false, 1}, {2, true, true, false, 1},
      {2, false, true, false, 1},  {2, false, true, true, 0},   {2, true, true, true, 0},
      {2, false, false, false, 0}, {2, true, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe({c.platformId, c.ipx, 0, 100, c.reports}) +
                 (c.refuse ? ", broadcast refused" : ""));
    Apply({c.platformId, c.ipx, 0, 100, c.reports});
    ClearFakeCalls();
    CaptureMessageBoxes();
    if (c.refuse) FakeRefuseSocketOption(kSoBroadcast);
    ASSERT_EQ(OpenClientEndpoint(), 1);
    EXPECT_EQ(Endpoint.canBroadcast, c.canBroadcast);
    EXPECT_EQ(gBoxes.count, 0);
    EXPECT_NE(Endpoint.socket, kInvalidSocket);
    FakeRefuseSocketOption(0);
    CloseEndpoint();
    EXPECT_EQ(Endpoint.socket, kInvalidSocket);
  }
}

TEST_F(ClientEndpointTest, GetVersionFailureShowsTheNumberSigned) {
  FakeScriptResult(kCallGetVersionExA, 1, 0, (int)0x8007000E);
  EXPECT_EQ(OpenClientEndpoint(), 0);
  EXPECT_NE(gBoxes.text.find("Network error -2147024882 on GetVersionEx() in routine "
                             "CheckPlatform()."),
            std::string::npos);
}

TEST_F(ClientEndpointTest, ReceiveBufferFollowsMaxQueuedPacketsOnTheWindows95FamilyOnly) {
  ModuleSettings.MaxQueuedPackets = 1000;
  for (uint32_t platformId : {1u, 2u}) {
    SCOPED_TRACE(platformId);
    IpxAvailable = 1;
    FakeSetPlatformId(platformId);
    ClearFakeCalls();
    ASSERT_EQ(OpenClientEndpoint(), 1);
    int receiveBuffers = 0;
    for (int i = 1; i <= FakeCountCalls(kCallSetSockOpt); ++i) {
      const FakeCall* c = FakeFindCall(kCallSetSockOpt, i);
      if (c->args[2] == 0x1002) {
        ++receiveBuffers;
        EXPECT_EQ(c->args[3], 1000);
      }
    }
    EXPECT_EQ(receiveBuffers, platformId == 1 ? 1 : 0);
    CloseEndpoint();
  }
}

struct BindCase {
  uint16_t socketId;
  uint8_t high, low; // the socket number's bytes as the wire carries them
};
const BindCase kBindCases[] = {{8000, 0x40, 0x1F}, {0x1234, 0x34, 0x12}, {0x00FF, 0xFF, 0x00}};

TEST_F(ClientEndpointTest, BindAddressCarriesSocketIdLowByteFirst) {
  for (const BindCase& c : kBindCases) {
    SCOPED_TRACE(c.socketId);
    ModuleSettings.SocketID = c.socketId;
    IpxAvailable = 1;
    ClearFakeCalls();
    ASSERT_EQ(OpenClientEndpoint(), 1);
    EXPECT_EQ(BoundAddress(1),
              std::vector<uint8_t>({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.high, c.low}));
    CloseEndpoint();

    IpxAvailable = 0;
    ClearFakeCalls();
    ASSERT_EQ(OpenClientEndpoint(), 1);
    EXPECT_EQ(BoundAddress(1),
              std::vector<uint8_t>({2, 0, c.high, c.low, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    CloseEndpoint();
  }
}

TEST_F(ClientEndpointTest, UdpSettingChoosesTheTransportWhereIpxIsOffered) {
  IpxAvailable = 1;
  ModuleSettings.UdpTransport = 1;
  ASSERT_EQ(OpenClientEndpoint(), 1);
  EXPECT_EQ(RecordedSteps()[1], "Socket 2 2 17");
  EXPECT_EQ(Endpoint.useUdp, 1);
}

// The transport by the setting and the answer of socket() for IPX, where the platform offers
// IPX. Without the key both: the IPX socket, then the UDP one; a refused IPX socket, for want of
// the protocol (10047) or otherwise, leaves UDP alone with UDP's steps and without a message.
// With UdpTransport=0 any refusal is reported as the IPX step it is.
struct TransportCase {
  const char* what;
  int32_t udpTransport;
  int ipxError;   // 0: socket() for IPX succeeds
  int udpError;   // 0: socket() for UDP succeeds
  int expectUdp;  // -1: the opening fails
  int shownError; // the number the message shows, 0 for none
  int sockets;    // socket() calls made
  char advice;    // of a message: 'I' IPX's, 'N' no IPX for UdpTransport=0, 'O' the other steps'
  bool both;      // the IPX socket is open beside the UDP one
};
const TransportCase kTransportCases[] = {
    {"no key, IPX there", kUdpTransportUnset, 0, 0, 1, 0, 2, 0, true},
    {"no key, no IPX on this PC", kUdpTransportUnset, 10047, 0, 1, 0, 2, 0, false},
    {"no key, IPX refused otherwise", kUdpTransportUnset, 10044, 0, 1, 0, 2, 0, false},
    {"no key, no IPX, UDP refused too", kUdpTransportUnset, 10047, 10055, -1, 10055, 2, 'O', false},
    {"no key, IPX there, UDP refused", kUdpTransportUnset, 0, 10055, -1, 10055, 2, 'O', false},
    {"UdpTransport=0, no IPX on this PC", 0, 10047, 0, -1, 10047, 1, 'N', false},
    {"UdpTransport=0, IPX there", 0, 0, 0, 0, 0, 1, 0, false},
    {"UdpTransport=1", 1, 0, 0, 1, 0, 1, 0, false},
    {"UdpTransport=7 (any other value)", 7, 0, 0, 1, 0, 1, 0, false},
};

TEST_F(ClientEndpointTest, TransportFollowsTheSettingAndFallsBackToUdpWithoutIpx) {
  for (uint32_t platformId : {1u, 2u}) {
    for (const TransportCase& c : kTransportCases) {
      SCOPED_TRACE(std::string(c.what) + ", platform " + std::to_string(platformId));
      IpxAvailable = 1;
      FakeSetPlatformId(platformId);
      ModuleSettings.UdpTransport = c.udpTransport;
      ClearFakeCalls();
      CaptureMessageBoxes();
      if (c.ipxError) FakeScriptResult(kCallSocket, 1, (intptr_t)kInvalidSocket, c.ipxError);
      // The UDP socket is the second call of its name.
      if (c.udpError) FakeScriptResult(kCallSocket, 2, (intptr_t)kInvalidSocket, c.udpError);
      int opened = OpenClientEndpoint();
      EXPECT_EQ(FakeCountCalls(kCallSocket), c.sockets);
      if (c.expectUdp < 0) {
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(gBoxes.count, 1);
        std::string advice = c.advice == 'I' ? std::string(kExpectedAdvice)
                             : c.advice == 'N'
                                 ? ExpectedNoIpxAdvice(WholeSettingsPath(SettingsPath))
                                 : std::string(kExpectedOtherAdvice);
        EXPECT_EQ(gBoxes.text,
                  ExpectedNetworkError("AssignSocket", "socket", c.shownError, advice));
        EXPECT_EQ(FakeCountCalls(kCallBind), c.ipxError ? 0 : 1);
        EXPECT_EQ(FakeSocketLayerUseCount(), 0);
        EXPECT_EQ(FakeCountCalls(kCallCloseSocket), c.ipxError ? 0 : 1) << "the IPX socket";
        EXPECT_EQ(Endpoint.ipxSocket, kInvalidSocket);
        continue;
      }
      ASSERT_EQ(opened, 1);
      EXPECT_EQ(gBoxes.count, 0);
      EXPECT_EQ(Endpoint.useUdp, c.expectUdp);
      // After the fallback the opening is the UDP one, step by step; with both, the IPX
      // socket's steps come first, then the UDP socket's, the platform test made once.
      ClientSetup setup = {platformId, c.expectUdp == 0, 0, 100};
      std::vector<std::string> steps = LinesOf(ClientSteps(setup), 99);
      if (c.ipxError) steps.insert(steps.begin() + 1, "Socket 6 2 1000");
      if (c.both) steps = BothTransportsSteps(platformId);
      EXPECT_EQ(RecordedSteps(), steps);
      EXPECT_EQ(HasBothTransports(), c.both ? 1 : 0);
      EXPECT_EQ(Endpoint.addressLength, c.expectUdp ? 16 : 14);
      // The UDP transport's sender check has its list; IPX has none.
      EXPECT_EQ(FakeCountCalls(kCallListLocalSubnets), c.expectUdp);
      CloseEndpoint();
    }
  }
}

// The POSIX stand-in has no IPX: without the key its refusal (10047) leads to UDP as well.
TEST_F(ClientEndpointTest, OnTheStandInWithoutTheKeyTheRefusedIpxSocketLeadsToUdp) {
  FakeSimulateSockets(0);
  IpxAvailable = 1;
  ModuleSettings.UdpTransport = kUdpTransportUnset;
  ModuleSettings.SocketID = 0;
  ClearFakeCalls();
  ASSERT_EQ(OpenClientEndpoint(), 1);
  EXPECT_EQ(gBoxes.count, 0);
  EXPECT_EQ(Endpoint.useUdp, 1);
  EXPECT_EQ(FakeCountCalls(kCallSocket), 2);
  CloseEndpoint();
  ModuleSettings.UdpTransport = 0;
  ClearFakeCalls();
  EXPECT_EQ(OpenClientEndpoint(), 0);
  EXPECT_EQ(gBoxes.text,
            ExpectedNetworkError("AssignSocket", "socket", 10047,
                                 ExpectedNoIpxAdvice(WholeSettingsPath(SettingsPath))));
}

// A mixed pair, both without the key: the master's PC has IPX, the client's has none. The
// master sends each Datagram as an IPX record and over UDP, the client listens on UDP: they
// meet with no file edited.
TEST_F(ClientEndpointTest, AMasterWithIpxAndAClientWithoutMeetOverUdp) {
  ModuleSettings.UdpTransport = kUdpTransportUnset;
  ASSERT_EQ(OpenServerWhereIpxIs(8000), 1);
  EXPECT_EQ(ServerUsesUdp(), 1);
  IpxAvailable = 1;
  ClearFakeCalls();
  FakeScriptResult(kCallSocket, 1, (intptr_t)kInvalidSocket, kWsaEAfNoSupport);
  ASSERT_EQ(OpenClientEndpoint(), 1);
  EXPECT_EQ(Endpoint.useUdp, 1);
  std::vector<uint8_t> bound = BoundAddress(1);
  ASSERT_EQ(bound.size(), 16u);
  EXPECT_EQ(bound[0], 2) << "the client listens on UDP";
  uint8_t datagram[40] = {10};
  SendFromLoopbackServer(datagram);
  // The datagram leaves twice: to the UDP port the client is bound to, then as an IPX record.
  ASSERT_EQ(FakeCountCalls(kCallSendTo), 2);
  const FakeCall* overUdp = FakeFindCall(kCallSendTo, 1);
  const FakeCall* overIpx = FakeFindCall(kCallSendTo, 2);
  EXPECT_EQ(overUdp->args[3], 16);
  uint8_t udpRecord[8], ipxRecord[8];
  memcpy(udpRecord, &overUdp->args[4], 8);
  memcpy(ipxRecord, &overIpx->args[4], 8);
  EXPECT_EQ(udpRecord[0], 2);
  EXPECT_EQ(udpRecord[2], bound[2]) << "at the client's port";
  EXPECT_EQ(udpRecord[3], bound[3]);
  EXPECT_EQ(overIpx->args[3], 14);
  EXPECT_EQ(ipxRecord[0], 6);
  CloseLoopbackServer();
}

TEST_F(ClientEndpointTest, ReceiveIsOneRecvfromOf40BytesWithTheAddressLength) {
  for (bool ipx : {true, false}) {
    SCOPED_TRACE(ipx ? "IPX" : "UDP");
    IpxAvailable = ipx ? 1 : 0;
    ASSERT_EQ(OpenClientEndpoint(), 1);
    ClearFakeCalls();
    DatagramSender sender;
    sender.length = 3; // whatever a receive left, the next one gives the full length
    uint8_t buffer[40];
    EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassEmpty); // the simulated queue is empty
    const FakeCall* receive = FakeFindCall(kCallRecvFrom, 1);
    ASSERT_NE(receive, nullptr);
    EXPECT_EQ((PlatformSocket)receive->args[0], Endpoint.socket);
    EXPECT_EQ(receive->args[1], 40);
    EXPECT_EQ(receive->args[2], 0);
    EXPECT_EQ(receive->args[3], ipx ? 14 : 16);
    CloseEndpoint();
  }
}

// Over UDP an ICMP answer to an earlier send of the socket (WSAECONNRESET for port unreachable,
// WSAENETRESET for time exceeded) fails the next receive on Windows 2000 and later: a receive
// that took nothing, no failure of the socket. Any other error is one, and IPX has no ICMP.
TEST_F(ClientEndpointTest, AStrayIcmpErrorIsAReceiveThatTookNothing) {
  struct Case {
    const char* what;
    bool ipx;
    int error;
    PassOutcome outcome;
  } cases[] = {
      {"UDP, port unreachable", false, kWsaEConnReset, kPassEmpty},
      {"UDP, time exceeded", false, kWsaENetReset, kPassEmpty},
      {"UDP, card gone", false, kWsaENetDown, kPassFailed},
      {"UDP, socket closed under it", false, kWsaENotSock, kPassFailed},
      {"IPX, reset", true, kWsaEConnReset, kPassFailed},
      {"IPX, net reset", true, kWsaENetReset, kPassFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IpxAvailable = c.ipx ? 1 : 0;
    ASSERT_EQ(OpenClientEndpoint(), 1);
    ClearFakeCalls();
    FakeScriptResult(kCallRecvFrom, 1, kSocketError, c.error);
    uint8_t buffer[40];
    DatagramSender sender;
    EXPECT_EQ(ReceiveDatagram(buffer, &sender), c.outcome);
    EXPECT_EQ(FakeCountCalls(kCallRecvFrom), 1);
    CloseEndpoint();
  }
}

TEST_F(ClientEndpointTest, AfterAStopAFailedStartUpClosesNoSocket) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  CloseEndpoint();
  EXPECT_EQ(Endpoint.socket, kInvalidSocket);
  ClearFakeCalls();
  FakeScriptResult(kCallWsaStartup, 1, 10092, 0);
  EXPECT_EQ(OpenClientEndpoint(), 0);
  EXPECT_EQ(gBoxes.count, 1);
  EXPECT_EQ(gBoxes.text,
            ExpectedNetworkError("SocketVersion", "WSAStartup", 10092, kExpectedOtherAdvice));
  EXPECT_EQ(FakeCountCalls(kCallCloseSocket), 0);
  EXPECT_EQ(FakeCountCalls(kCallWsaCleanup), 0);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
}

TEST_F(ClientEndpointTest, AnOpeningOverAnEndpointLeftOpenClosesTheOldOneFirst) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  PlatformSocket old = Endpoint.socket;
  ClearFakeCalls();
  ASSERT_EQ(OpenClientEndpoint(), 1);
  ASSERT_EQ(FakeCountCalls(kCallCloseSocket), 1);
  EXPECT_EQ((PlatformSocket)FakeFindCall(kCallCloseSocket, 1)->args[0], old);
  EXPECT_EQ(FakeSocketLayerUseCount(), 1);
}

} // namespace

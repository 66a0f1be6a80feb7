// The server's endpoint against the scripted fake: each opening step with its values, every
// failing step in turn, the broadcast destination, the send, and the closing.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "link/endpoint.h"
#include "endpoint_steps_test.h"
#include "tests/support/test_support.h"

using namespace server_module;

namespace {

// Opens, uses and closes the server's endpoint on a fake platform and compares the calls recorded
// there with tables of expected steps. The fixture begins each test with a closed endpoint,
// default settings and a message box recorder; UseIpx then picks the transport where a test needs
// a particular one. Endpoint, ModuleSettings, IpxAvailable and gBoxes are globals, so tests that
// open repeatedly clear the recorded calls and close between rounds. Failures are scripted before
// the opening they are meant for. The dotted address parser is checked last, from a table and
// without the fixture.
struct ServerEndpointTest : ::testing::Test {
  // The fake goes in first: installing it fills the whole platform table and forgets earlier
  // overrides, so a message box recorder set before it would be lost.
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    CaptureMessageBoxes();
    ReadSettingsDefaults();
    // Endpoint outlives a test, so the closed state is set by hand rather than inherited from
    // whatever ran before.
    Endpoint.socket = kInvalidSocket;
    Endpoint.socketLayerStarted = 0;
  }
  // The endpoint is closed while the fake is still installed, so the closing calls go to the fake.
  // IpxAvailable is a global too and goes back to 0, which the tests that open UDP without calling
  // UseIpx count on.
  void TearDown() override {
    CloseEndpoint();
    IpxAvailable = 0;
    RemoveFakePlatform();
  }
  static void ReadSettingsDefaults() {
    LoadDefaultSettings();
    // 0 keeps the opening to the transport IpxAvailable names; the unset value would let a refused
    // IPX socket fall through to UDP.
    ModuleSettings.UdpTransport = 0;
    // One fixed address replaces the default "*", which would make the opening list the local
    // subnets and serve every card.
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
             "127.255.255.255");
  }
  static void UseIpx(bool ipx) {
    IpxAvailable = ipx ? 1 : 0;
    ModuleSettings.UdpTransport = 0;
  }
};

// The server's steps on either transport; they differ in the socket and the address length.
std::vector<OpeningStep> ServerSteps(bool ipx, std::string ioctlLine) {
  // Each row holds the line RecordedSteps prints, then the routine and function a failure must
  // name. AssignSocket stands in two rows, so only the function name tells a failed socket() from
  // a failed ioctlsocket(). Option levels and names are in hex, their values and lengths in
  // decimal: "1001 100 4" is option 0x1001 with the four-byte value 100.
  return {
      {"WsaStartup 101", "SocketVersion", "WSAStartup"},
      {ipx ? "Socket 6 2 1000" : "Socket 2 2 17", "AssignSocket", "socket"},
      {"SetSockOpt ffff 20 1 4", "SetBroadcast", "setsockopt"},
      {"SetSockOpt ffff 1001 100 4", "SetBufferSize", "setsockopt"},
      {ioctlLine, "AssignSocket", "ioctlsocket"},
      {ipx ? "Bind 14" : "Bind 16", "SetIpxClient", "bind"},
  };
}

TEST_F(ServerEndpointTest, OpensWithEveryStepInOrderOnBothTransports) {
  for (bool ipx : {true, false}) {
    SCOPED_TRACE(ipx ? "IPX" : "UDP");
    UseIpx(ipx);
    ClearFakeCalls();
    ASSERT_EQ(OpenServerEndpoint(), 1);
    // 99 is more than the table has rows; LinesOf stops at the last row, so the whole opening is
    // compared and an extra or missing step shows.
    EXPECT_EQ(RecordedSteps(), LinesOf(ServerSteps(ipx, "IoctlSocket 8004667e 0"), 99));
    EXPECT_NE(Endpoint.socket, kInvalidSocket);
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
    // A successful opening holds one use of the socket layer, and the close must give back that
    // same one.
    EXPECT_EQ(FakeSocketLayerUseCount(), 1);
    CloseEndpoint();
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  }
}

// Fail the first step, then the second, ... : each shows one message naming the step, runs no
// later step, and leaves the endpoint closed with the socket layer released.
TEST_F(ServerEndpointTest, EveryFailingStepReportsOnceAndClosesEverything) {
  for (bool ipx : {true, false}) {
    std::vector<OpeningStep> rows = ServerSteps(ipx, "IoctlSocket 8004667e 0");
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(std::string(ipx ? "IPX, failing " : "UDP, failing ") + rows[i].line);
      UseIpx(ipx);
      ClearFakeCalls();
      CaptureMessageBoxes();
      // OccurrenceOf tells the two setsockopt rows apart: SetBufferSize at index 3 is the second
      // such call, so the script lets SetBroadcast pass. The error number moves with the row,
      // 10043 for index 3, so a message with another step's number fails. The range ends at 10045,
      // short of the 10047 that has its own handling for sockets.
      int shown = FailStep(rows[i].line, OccurrenceOf(rows, i), 10040 + (int)i);
      EXPECT_EQ(OpenServerEndpoint(), 0);
      // The failing call is recorded as well, hence i + 1 rows: a failure at index 0 still leaves
      // the WsaStartup line.
      EXPECT_EQ(RecordedSteps(), LinesOf(rows, i + 1));
      ASSERT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
      EXPECT_EQ(gBoxes.count, 1);
      EXPECT_EQ(gBoxes.text, ExpectedNetworkError(rows[i].stepName, rows[i].functionName, shown,
                                                  ExpectedStepAdvice(rows[i].stepName, ipx)));
      EXPECT_EQ(gBoxes.caption, "Tandemix 2004 Server");
      EXPECT_EQ(gBoxes.style, 0x30u);
      EXPECT_EQ(Endpoint.socket, kInvalidSocket);
      EXPECT_EQ(FakeSocketLayerUseCount(), 0);
      // A socket is closed exactly when one was made; the layer is cleaned up exactly when
      // its start-up succeeded.
      EXPECT_EQ(FakeCountCalls(kCallCloseSocket), i >= 2 ? 1 : 0);
      EXPECT_EQ(FakeCountCalls(kCallWsaCleanup), i >= 1 ? 1 : 0);
    }
  }
}

// Without the key, where socket() for IPX is refused for want of the protocol (10047), the
// server goes on with UDP's steps and, with BroadcastAddress's default "*", every card.
TEST_F(ServerEndpointTest, WithoutTheKeyAPcWithoutIpxOpensUdpOnEveryCard) {
  IpxAvailable = 1;
  ModuleSettings.UdpTransport = kUdpTransportUnset;
  snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "*");
  FakeScriptResult(kCallSocket, 1, (intptr_t)kInvalidSocket, kWsaEAfNoSupport);
  ASSERT_EQ(OpenServerEndpoint(), 1);
  std::vector<std::string> steps = LinesOf(ServerSteps(false, "IoctlSocket 8004667e 0"), 99);
  steps.insert(steps.begin() + 1, "Socket 6 2 1000");
  EXPECT_EQ(RecordedSteps(), steps);
  EXPECT_EQ(gBoxes.count, 0);
  EXPECT_EQ(Endpoint.useUdp, 1);
  EXPECT_EQ(Endpoint.everyInterface, 1);
  EXPECT_EQ(FakeCountCalls(kCallListLocalSubnets), 1);
  CloseEndpoint();
  // UdpTransport=0: IPX only, the refusal reported as before.
  ModuleSettings.UdpTransport = 0;
  ClearFakeCalls();
  CaptureMessageBoxes();
  FakeScriptResult(kCallSocket, 1, (intptr_t)kInvalidSocket, kWsaEAfNoSupport);
  EXPECT_EQ(OpenServerEndpoint(), 0);
  EXPECT_EQ(FakeCountCalls(kCallSocket), 1);
  EXPECT_EQ(gBoxes.text,
            ExpectedNetworkError("AssignSocket", "socket", 10047,
                                 ExpectedNoIpxAdvice(WholeSettingsPath(SettingsPath))));
  // Any other refusal of the IPX socket gets the IPX advice.
  ClearFakeCalls();
  CaptureMessageBoxes();
  FakeScriptResult(kCallSocket, 1, (intptr_t)kInvalidSocket, kWsaESocktNoSupport);
  EXPECT_EQ(OpenServerEndpoint(), 0);
  EXPECT_EQ(gBoxes.text, ExpectedNetworkError("AssignSocket", "socket", 10044, kExpectedAdvice));
  // Without the key that refusal too leaves UDP alone, without a word.
  ModuleSettings.UdpTransport = kUdpTransportUnset;
  ClearFakeCalls();
  CaptureMessageBoxes();
  FakeScriptResult(kCallSocket, 1, (intptr_t)kInvalidSocket, kWsaESocktNoSupport);
  EXPECT_EQ(OpenServerEndpoint(), 1);
  EXPECT_EQ(gBoxes.count, 0);
  EXPECT_EQ(Endpoint.useUdp, 1);
  EXPECT_EQ(HasBothTransports(), 0);
}

// Without the key on a PC with IPX: the IPX socket's steps, then the UDP socket's, no message;
// each Datagram then goes out over UDP, then IPX.
TEST_F(ServerEndpointTest, WithoutTheKeyAPcWithIpxOpensBothAndSendsOnEach) {
  IpxAvailable = 1;
  ModuleSettings.UdpTransport = kUdpTransportUnset;
  ASSERT_EQ(OpenServerEndpoint(), 1);
  std::vector<std::string> steps = LinesOf(ServerSteps(true, "IoctlSocket 8004667e 0"), 99);
  std::vector<std::string> udp = LinesOf(ServerSteps(false, "IoctlSocket 8004667e 0"), 99);
  steps.insert(steps.end(), udp.begin() + 1, udp.end());
  EXPECT_EQ(RecordedSteps(), steps);
  EXPECT_EQ(gBoxes.count, 0);
  ASSERT_EQ(HasBothTransports(), 1);
  EXPECT_EQ(Endpoint.useUdp, 1);
  uint8_t broadcast[16]; // FillIpxAddress writes a whole 16-byte record
  FillIpxAddress(broadcast, 0xFF, ModuleSettings.SocketID);
  EXPECT_EQ(memcmp(Endpoint.ipxDestination, broadcast, 14), 0);

  uint8_t datagram[40] = {10};
  ClearFakeCalls();
  SendDatagram(datagram);
  ASSERT_EQ(FakeCountCalls(kCallSendTo), 2);
  const FakeCall* first = FakeFindCall(kCallSendTo, 1);
  const FakeCall* second = FakeFindCall(kCallSendTo, 2);
  EXPECT_EQ((PlatformSocket)first->args[0], Endpoint.socket);
  EXPECT_EQ(first->args[3], 16);
  EXPECT_EQ((PlatformSocket)second->args[0], Endpoint.ipxSocket);
  EXPECT_EQ(second->args[1], 40);
  EXPECT_EQ(second->args[3], 14);
  uint8_t sentTo[8];
  memcpy(sentTo, &second->args[4], 8);
  EXPECT_EQ(memcmp(sentTo, broadcast, 8), 0);
  ClearFakeCalls();
  CloseEndpoint();
  EXPECT_EQ(FakeCountCalls(kCallCloseSocket), 2);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
}

// Each failing step of the IPX socket beside UDP leaves UDP alone, without a word; each failing
// step of the UDP socket after it is reported as ever and closes both.
TEST_F(ServerEndpointTest, WithoutTheKeyAFailedIpxStepLeavesUdpAloneAndAFailedUdpStepIsShown) {
  std::vector<OpeningStep> ipxRows = ServerSteps(true, "IoctlSocket 8004667e 0");
  std::vector<OpeningStep> udpRows = ServerSteps(false, "IoctlSocket 8004667e 0");
  for (size_t i = 1; i < ipxRows.size(); ++i) {
    SCOPED_TRACE("IPX, failing " + ipxRows[i].line);
    IpxAvailable = 1;
    ModuleSettings.UdpTransport = kUdpTransportUnset;
    ClearFakeCalls();
    CaptureMessageBoxes();
    FailStep(ipxRows[i].line, OccurrenceOf(ipxRows, i), 10040 + (int)i);
    ASSERT_EQ(OpenServerEndpoint(), 1);
    std::vector<std::string> steps = LinesOf(ipxRows, i + 1);
    std::vector<std::string> udpLines = LinesOf(udpRows, 99);
    steps.insert(steps.end(), udpLines.begin() + 1, udpLines.end());
    EXPECT_EQ(RecordedSteps(), steps);
    EXPECT_EQ(gBoxes.count, 0);
    EXPECT_EQ(HasBothTransports(), 0);
    EXPECT_EQ(Endpoint.useUdp, 1);
    EXPECT_EQ(FakeCountCalls(kCallCloseSocket), i >= 2 ? 1 : 0) << "the IPX socket, at once";
    CloseEndpoint();
  }
  for (size_t i = 1; i < udpRows.size(); ++i) {
    SCOPED_TRACE("UDP, failing " + udpRows[i].line);
    IpxAvailable = 1;
    ModuleSettings.UdpTransport = kUdpTransportUnset;
    ClearFakeCalls();
    CaptureMessageBoxes();
    // The UDP socket's call of a kind comes after the IPX socket's.
    std::vector<OpeningStep> all = ipxRows;
    all.insert(all.end(), udpRows.begin() + 1, udpRows.end());
    size_t at = ipxRows.size() + i - 1;
    int shown = FailStep(all[at].line, OccurrenceOf(all, at), 10040 + (int)i);
    EXPECT_EQ(OpenServerEndpoint(), 0);
    EXPECT_EQ(gBoxes.count, 1);
    EXPECT_EQ(gBoxes.text, ExpectedNetworkError(udpRows[i].stepName, udpRows[i].functionName, shown,
                                                ExpectedStepAdvice(udpRows[i].stepName, false)));
    EXPECT_EQ(Endpoint.socket, kInvalidSocket);
    EXPECT_EQ(Endpoint.ipxSocket, kInvalidSocket);
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
    EXPECT_EQ(FakeCountCalls(kCallCloseSocket), i >= 2 ? 2 : 1);
  }
}

TEST_F(ServerEndpointTest, NonBlockingModeIsHandedToFionbioAsItIs) {
  // 5 stands for a setting that is neither 0 nor 1 and must still switch non-blocking mode on.
  for (int32_t mode : {0, 1, 5}) {
    SCOPED_TRACE(mode);
    ModuleSettings.NonBlockingMode = mode;
    ClearFakeCalls();
    ASSERT_EQ(OpenServerEndpoint(), 1);
    const FakeCall* ioctl = FakeFindCall(kCallIoctlSocket, 1);
    ASSERT_NE(ioctl, nullptr);
    EXPECT_EQ(ioctl->args[1], (intptr_t)0x8004667E);
    // Only zero against non-zero is compared, the distinction FIONBIO acts on.
    EXPECT_EQ(ioctl->args[2] != 0, mode != 0);
    CloseEndpoint();
  }
}

TEST_F(ServerEndpointTest, SendBufferIsAlways100Bytes) {
  // A queue length unlike 100 makes it visible if this setting ever reaches a socket option.
  ModuleSettings.MaxQueuedPackets = 1000;
  ASSERT_EQ(OpenServerEndpoint(), 1);
  // The second setsockopt call is the buffer size, after the broadcast option; args[3] holds the
  // option's value.
  EXPECT_EQ(FakeFindCall(kCallSetSockOpt, 2)->args[3], 100);
  for (int i = 1; i <= FakeCountCalls(kCallSetSockOpt); ++i)
    EXPECT_NE(FakeFindCall(kCallSetSockOpt, i)->args[3], 1000);
}

// SocketID is stored low byte first, while the wire reads the first byte as the high one. So 8000,
// which is 0x1F40, travels as 40 1F, and `high` holds the low byte of socketId.
struct DestinationCase {
  uint16_t socketId;
  uint8_t high, low; // the socket number's bytes as the wire carries them
};
const DestinationCase kDestinationCases[] = {
    {8000, 0x40, 0x1F}, {0x1234, 0x34, 0x12}, {0xFF01, 0x01, 0xFF}};

TEST_F(ServerEndpointTest, IpxAddressesCarrySocketIdLowByteFirst) {
  UseIpx(true);
  for (const DestinationCase& c : kDestinationCases) {
    SCOPED_TRACE(c.socketId);
    ModuleSettings.SocketID = c.socketId;
    ClearFakeCalls();
    ASSERT_EQ(OpenServerEndpoint(), 1);
    // Bind: family 6, network 0, node 0, socket 0 (the platform assigns one).
    std::vector<uint8_t> bound = BoundAddress(1);
    EXPECT_EQ(bound, std::vector<uint8_t>({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Family 6 low byte first, four zero bytes of network, six FF bytes of node for the broadcast,
    // then the two socket bytes: 14 in all.
    const uint8_t expected[14] = {6,    0,    0,    0,    0,    0,      0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, c.high, c.low};
    EXPECT_EQ(0, memcmp(Endpoint.destination, expected, 14));
    CloseEndpoint();
  }
}

TEST_F(ServerEndpointTest, UdpDestinationIsTheBroadcastAddressAtTheWirePort) {
  for (const DestinationCase& c : kDestinationCases) {
    SCOPED_TRACE(c.socketId);
    ModuleSettings.SocketID = c.socketId;
    ClearFakeCalls();
    ASSERT_EQ(OpenServerEndpoint(), 1);
    std::vector<uint8_t> bound = BoundAddress(1);
    // Port 0 and address 0 bind to any local interface on a port the platform picks; SocketID
    // matters only for the destination.
    EXPECT_EQ(bound, std::vector<uint8_t>({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The port sits in bytes 2 and 3, ahead of the four address bytes and eight zeros. SocketID
    // 8000 gives 40 1F, which network order reads as port 16415.
    const uint8_t expected[16] = {2, 0, c.high, c.low, 127, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(Endpoint.destination, expected, 16));
    // The port the platform reads in network order is SocketID with its bytes swapped.
    EXPECT_EQ((Endpoint.destination[2] << 8) | Endpoint.destination[3],
              ((c.socketId & 0xFF) << 8) | (c.socketId >> 8));
    CloseEndpoint();
  }
}

TEST_F(ServerEndpointTest, SendIsOneDatagramOf40BytesToTheDestination) {
  for (bool ipx : {true, false}) {
    SCOPED_TRACE(ipx ? "IPX" : "UDP");
    UseIpx(ipx);
    ASSERT_EQ(OpenServerEndpoint(), 1);
    // Cleared after the opening, so the record holds nothing but the send.
    ClearFakeCalls();
    // SendDatagram takes no length and sends 40 bytes, so the buffer must be at least that long.
    uint8_t datagram[40] = {10};
    SendDatagram(datagram);
    ASSERT_EQ(FakeCountCalls(kCallSendTo), 1);
    const FakeCall* send = FakeFindCall(kCallSendTo, 1);
    EXPECT_EQ((PlatformSocket)send->args[0], Endpoint.socket);
    EXPECT_EQ(send->args[1], 40);
    EXPECT_EQ(send->args[2], 0);
    EXPECT_EQ(send->args[3], ipx ? 14 : 16);
    // The fake packs the start of the address into the arguments from args[4] on; two of them are
    // compared, 16 bytes where intptr_t has eight.
    EXPECT_EQ(0, memcmp(&send->args[4], Endpoint.destination, 2 * sizeof(intptr_t)));
    CloseEndpoint();
  }
}

// An unusable BroadcastAddress is reported like a failed step, after the bind, and nothing is
// left open.
TEST_F(ServerEndpointTest, UnusableBroadcastAddressIsReportedAndClosesTheEndpoint) {
  for (const char* text : {"", "255.255.255", "256.1.1.1", "10.0.0.255 ", "a.b.c.d"}) {
    SCOPED_TRACE(text);
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s", text);
    ClearFakeCalls();
    CaptureMessageBoxes();
    EXPECT_EQ(OpenServerEndpoint(), 0);
    // All six steps are expected because the address is parsed only once the socket is bound.
    EXPECT_EQ(RecordedSteps(), LinesOf(ServerSteps(false, "IoctlSocket 8004667e 0"), 99));
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
    EXPECT_EQ(gBoxes.count, 1);
    // The error number is 0: the text is rejected by parsing, with no failed platform call to
    // supply one.
    EXPECT_EQ(gBoxes.text, ExpectedNetworkError(
                               "BroadcastAddress", "inet_addr", 0,
                               ExpectedBadBroadcastAdvice(text, WholeSettingsPath(SettingsPath))));
    EXPECT_EQ(Endpoint.socket, kInvalidSocket);
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  }
}

// The longest message: the longest text the settings hold, in the longest whole path Windows may
// give, after the longest first line. The message quotes a bad entry cut to a bound, so the
// longest value (one entry, or a list whose second entry is long) still fits; the message box
// gets it whole.
TEST_F(ServerEndpointTest, TheLongestMessageIsShownWhole) {
  std::string& longestPath = test_support::AnsweredWholePath;
  longestPath = "C:\\" + std::string(kWholeSettingsPathSize - 1 - 16, 'd') + "\\tandemix.ini";
  OVERRIDE_PLATFORM_CALL(GetFullPathNameA, test_support::AnswerWholePath);
  const std::string longest(sizeof ModuleSettings.BroadcastAddress - 1, '9');
  const std::string cut = longest.substr(0, 36) + "...";
  struct Case {
    std::string value, advice;
  } cases[] = {
      {"999.999.999.999", ExpectedBadBroadcastAdvice("999.999.999.999", longestPath)},
      {longest, ExpectedBadBroadcastAdvice(cut, longestPath)},
      {"10.0.0.1," + longest.substr(9), ExpectedBadEntryAdvice("\"" + cut + "\"", longestPath)},
  };
  size_t longestText = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 20));
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
             c.value.c_str());
    CaptureMessageBoxes();
    EXPECT_EQ(OpenServerEndpoint(), 0);
    EXPECT_EQ(gBoxes.text, ExpectedNetworkError("BroadcastAddress", "inet_addr", 0, c.advice));
    // The longest first line with this advice.
    char text[2000];
    FormNetworkErrorText("BroadcastAddress", "GetVersionEx", -2147483647 - 1, text, sizeof text);
    EXPECT_EQ(std::string(text),
              ExpectedNetworkError("BroadcastAddress", "GetVersionEx", -2147483647 - 1, c.advice));
    longestText = std::max(longestText, strlen(text));
  }
  EXPECT_LT(longestText, 1000u) << "the message box's buffer holds it";
}

TEST_F(ServerEndpointTest, AfterACloseAFailedStartUpClosesNoSocket) {
  ASSERT_EQ(OpenServerEndpoint(), 1);
  CloseEndpoint();
  EXPECT_EQ(Endpoint.socket, kInvalidSocket);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  ClearFakeCalls();
  // WSAStartup returns its error number directly, so 10091 is scripted as the result and the
  // separate error stays 0.
  FakeScriptResult(kCallWsaStartup, 1, 10091, 0);
  EXPECT_EQ(OpenServerEndpoint(), 0);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
  EXPECT_EQ(FakeCountCalls(kCallCloseSocket), 0);
  // The failed start-up took no use of the socket layer, so none is given back.
  EXPECT_EQ(FakeCountCalls(kCallWsaCleanup), 0);
}

TEST_F(ServerEndpointTest, CloseReleasesOnceHoweverOftenItRuns) {
  ASSERT_EQ(OpenServerEndpoint(), 1);
  // Saved first, since closing resets Endpoint.socket and the handle could no longer be compared.
  PlatformSocket socket = Endpoint.socket;
  ClearFakeCalls();
  CloseEndpoint();
  CloseEndpoint();
  ASSERT_EQ(FakeCountCalls(kCallCloseSocket), 1);
  EXPECT_EQ((PlatformSocket)FakeFindCall(kCallCloseSocket, 1)->args[0], socket);
  EXPECT_EQ(FakeCountCalls(kCallWsaCleanup), 1);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
}

TEST_F(ServerEndpointTest, ReportShowsTheSignedNumberAndClosesTheEndpoint) {
  ASSERT_EQ(OpenServerEndpoint(), 1);
  ClearFakeCalls();
  CaptureMessageBoxes();
  // The advice depends on the transport, so it is formed while the endpoint is still open; the
  // report below closes it.
  std::string advice = ExpectedStepAdvice("AssignSocket", !Endpoint.useUdp);
  ReportNetworkError("AssignSocket", "socket", -10047);
  EXPECT_EQ(gBoxes.count, 1);
  EXPECT_EQ(gBoxes.text, "Network error -10047 on socket() in routine AssignSocket().\n" + advice);
  EXPECT_EQ(gBoxes.caption, "Tandemix 2004 Server");
  EXPECT_EQ(gBoxes.style, 0x30u);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
  EXPECT_EQ(Endpoint.socket, kInvalidSocket);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
}

// `bytes` lists the address in the order it is written; rows with valid 0 leave it unused.
struct DottedCase {
  const char* text;
  int valid;
  uint8_t bytes[4];
};
// A part has one to three digits: "0004" is refused for its length although its value is 4, while
// "010" passes and means ten.
const DottedCase kDottedCases[] = {
    {"127.255.255.255", 1, {127, 255, 255, 255}},
    {"0.0.0.0", 1, {0, 0, 0, 0}},
    {"192.168.1.255", 1, {192, 168, 1, 255}},
    {"010.1.2.3", 1, {10, 1, 2, 3}}, // decimal, not octal
    {"", 0, {}},
    {"1.2.3", 0, {}},
    {"1.2.3.4.5", 0, {}},
    {"1.2.3.256", 0, {}},
    {"1.2.3.0004", 0, {}},
    {"1..3.4", 0, {}},
    {".1.2.3", 0, {}},
    {"1.2.3.4.", 0, {}},
    {" 1.2.3.4", 0, {}},
    {"1.2.3.-4", 0, {}},
    {"0x7f.0.0.1", 0, {}},
};

TEST(ParseDottedAddress, TakesFourDecimalPartsAndNothingElse) {
  for (const DottedCase& c : kDottedCases) {
    SCOPED_TRACE(c.text);
    // A filler no row produces, so a refused text that still wrote to the output would be noticed.
    uint32_t address = 0xA5A5A5A5;
    EXPECT_EQ(ParseDottedAddress(c.text, &address), c.valid);
    if (c.valid) {
      // Compared byte by byte, because the address is kept in network order whatever the machine's
      // own order is.
      EXPECT_EQ(0, memcmp(&address, c.bytes, 4));
    } else {
      EXPECT_EQ(address, 0xA5A5A5A5u);
    }
  }
  uint32_t address = 0;
  // A null text is refused like a malformed one.
  EXPECT_EQ(ParseDottedAddress(nullptr, &address), 0);
}

} // namespace

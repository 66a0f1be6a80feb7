// The IPX path of the real .gau modules, over the test host's emulated WinSock: the opening
// sequences with their option values and 14-byte addresses, the 40-byte broadcasts, a received
// Position record, and the message that each failing step shows.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tests/wine/gau_test_host.h"

namespace {

using gau::ModuleCase;
using gau::SocketCall;

const uint32_t kLeft = 0x20000000u, kRight = 0x80000000u;
const int32_t kFionbio = (int32_t)0x8004667Eu;

// The client's settings file lies at the root of a drive this test does not write to; the
// profile read answers Autostart=1 in its place and leaves every other key to the file.
UINT WINAPI ProfileWithAutostart(const char* section, const char* key, INT fallback,
                                 const char* path) {
  if (key && strcmp(key, "Autostart") == 0) return 1;
  return GetPrivateProfileIntA(section, key, fallback, path);
}
// UdpTransport=0 written by hand: IPX only, so a refused IPX socket is reported as it is.
UINT WINAPI ProfileWithIpxOnly(const char* section, const char* key, INT fallback,
                               const char* path) {
  if (key && strcmp(key, "UdpTransport") == 0) return 0;
  return GetPrivateProfileIntA(section, key, fallback, path);
}

class IpxPath : public ::testing::Test {
protected:
  void Load(const ModuleCase& module, bool autostart = false, bool ipxOnly = false) {
    gau::EnterTestFolder();
    gau::ResetEmulation();
    memset(globals, 0, sizeof globals);
    ASSERT_TRUE(gau::LoadGau(module.file, globals, &g)) << gau::GauPath(module.file);
    if (autostart) {
      ASSERT_GE(gau::PatchImport(g.module, "kernel32.dll", "GetPrivateProfileIntA",
                                 (void*)ProfileWithAutostart),
                1);
    }
    if (ipxOnly) {
      ASSERT_GE(gau::PatchImport(g.module, "kernel32.dll", "GetPrivateProfileIntA",
                                 (void*)ProfileWithIpxOnly),
                1);
    }
    r = gau::FindRecords(g);
    hostWindow = gau::CreateHostMainWindow();
    gau::CallRoutine(r.routines[1], g.base);
    setUp = true;
    mouseList = gau::SlotCalls(kSlotMouseSetup).at(0).args[0];
    gau::TakeSlotCalls();
  }
  void TearDown() override {
    if (setUp) gau::CallRoutine(r.routines[6]);
    for (HWND d : gau::OpenDialogs())
      DestroyWindow(d);
    if (hostWindow) DestroyWindow(hostWindow);
    if (g.module) FreeLibrary(g.module);
  }
  uint32_t Click(uint32_t flags) { return gau::CallMouse(gau::Word(mouseList + 44, 9), 0, flags); }
  double State() const { return gau::CallStateValue(r.stateValue, 0); }

  uint8_t globals[8192];
  gau::LoadedGau g;
  gau::GaugeRecords r;
  HWND hostWindow = nullptr;
  bool setUp = false;
  uint32_t mouseList = 0;
};

struct ExpectedCall {
  const char* name;
  std::vector<int32_t> args; // compared from args[1] on (args[0] is the socket) for socket calls
};

// The calls as the emulation saw them, each compared with its expectation; the socket handle
// must be the one the last socket() returned.
void ExpectCalls(const std::vector<SocketCall>& calls, const std::vector<ExpectedCall>& expected) {
  ASSERT_GE(calls.size(), expected.size());
  int32_t socket = -1, nextHandle = 0x141;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + expected[i].name);
    ASSERT_EQ(calls[i].name, expected[i].name);
    const std::vector<int32_t>& a = expected[i].args;
    bool onSocket = calls[i].name != "WSAStartup" && calls[i].name != "socket" &&
                    calls[i].name != "GetVersionExA" && calls[i].name != "WSACleanup";
    // The emulation's handles count up from 0x141, one for each socket() that succeeds (one
    // that fails is followed by the next socket() at once): the master's listener is 0x142.
    bool made =
        calls[i].name == "socket" && (i + 1 >= calls.size() || calls[i + 1].name != "socket");
    if (made) socket = nextHandle++;
    if (onSocket) {
      EXPECT_EQ(calls[i].args[0], socket);
    }
    for (size_t k = 0; k < a.size(); ++k)
      EXPECT_EQ(calls[i].args[onSocket ? k + 1 : k], a[k]) << "argument " << k;
    if (calls[i].name == "setsockopt") {
      EXPECT_EQ(calls[i].length, 4);
    }
  }
}

std::vector<uint8_t> Bytes(const uint8_t* p, int n) { return std::vector<uint8_t>(p, p + n); }

const std::vector<uint8_t> kAnyAddress = {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// SocketID 8000 (0x1F40) lies low byte first and meets on IPX socket 0x401F.
const std::vector<uint8_t> kClientBind = {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x1F};
// The master's listener for the clients' Reports: any node, socket 0x4020.
const std::vector<uint8_t> kReportListen = {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x20};
const std::vector<uint8_t> kBroadcast = {6,    0,    0,    0,    0,    0,    0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x1F};

bool ThreeSends() { return gau::gNet.sends >= 3; }

// UdpTransport=0: IPX alone, as this emulation offers it.
TEST_F(IpxPath, ServerOpensItsEndpointAndBroadcastsFortyBytePositions) {
  Load(gau::kServerCase, false, true);
  for (int i = 0; i < 36; ++i)
    globals[1376 + i] = (uint8_t)(i * 7 + 3);
  globals[3340] = 0x0C;
  EXPECT_EQ(Click(kLeft), 1u);
  ASSERT_EQ(State(), 1.0);
  ASSERT_TRUE(gau::WaitFor(ThreeSends, 5000));

  std::vector<SocketCall> calls = gau::NetCalls();
  ExpectCalls(calls, {{"WSAStartup", {0x0101}},
                      {"socket", {6, 2, 1000}},
                      {"setsockopt", {0xFFFF, 0x20, 1}},
                      {"setsockopt", {0xFFFF, 0x1001, 100}},
                      {"ioctlsocket", {kFionbio, 0}},
                      {"bind", {14}},
                      // The listener for the clients' Reports on IPX socket 0x4020.
                      {"socket", {6, 2, 1000}},
                      {"setsockopt", {0xFFFF, 0x0004, 1}},
                      {"ioctlsocket", {kFionbio, 1}},
                      {"bind", {14}}});
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(Bytes(calls[5].bytes, 14), kAnyAddress);
  EXPECT_EQ(Bytes(calls[9].bytes, 14), kReportListen);

  std::vector<uint8_t> position(40, 0);
  position[0] = 10;
  memcpy(&position[2], &globals[1376], 36);
  position[39] = 0x0C;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gau::gNet.firstSendLengths[i], 40);
    EXPECT_EQ(Bytes(gau::gNet.firstSends[i], 40), position);
    EXPECT_EQ(gau::gNet.firstDestinationLengths[i], 14);
    EXPECT_EQ(Bytes(gau::gNet.firstDestinations[i], 14), kBroadcast);
  }

  EXPECT_EQ(Click(kLeft), 1u);
  EXPECT_EQ(State(), 0.0);
  calls = gau::NetCalls();
  ASSERT_EQ(calls.size(), 13u);
  EXPECT_EQ(calls[10].name, "closesocket");
  EXPECT_EQ(calls[10].args[0], 0x141);
  EXPECT_EQ(calls[11].name, "closesocket");
  EXPECT_EQ(calls[11].args[0], 0x142) << "the listener";
  EXPECT_EQ(calls[12].name, "WSACleanup");
  LONG sends = gau::gNet.sends;
  gau::PumpMessages(30);
  EXPECT_EQ(gau::gNet.sends, sends) << "no send after the stop";
  EXPECT_EQ(gau::MessageBoxes().size(), 0u);
}

bool ShutdownAndClockBursts() {
  return gau::gNet.sendsByType[11] >= 5 && gau::gNet.sendsByType[12] >= 5;
}

TEST_F(IpxPath, RemoteOptionsDialogRaisesTheServersRequests) {
  Load(gau::kServerCase);
  if (!hostWindow) GTEST_SKIP() << "no display: windows cannot be created";
  Click(kLeft);
  ASSERT_EQ(State(), 1.0);
  Click(kRight);
  std::vector<HWND> open = gau::OpenDialogs();
  ASSERT_EQ(open.size(), 1u);
  HWND dialog = open[0];
  ASSERT_TRUE(GetDlgItem(dialog, 4) != nullptr);
  SendMessageA(GetDlgItem(dialog, 1009), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(GetDlgItem(dialog, 1010), BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageA(GetDlgItem(dialog, 4), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), (LPARAM)GetDlgItem(dialog, 1));
  EXPECT_EQ(gau::OpenDialogs().size(), 0u) << "OK destroys the dialog";
  ASSERT_TRUE(gau::WaitFor(ShutdownAndClockBursts, 5000))
      << "Shutdown " << gau::gNet.sendsByType[11] << ", SimClock " << gau::gNet.sendsByType[12];
  EXPECT_EQ(gau::gNet.sendsByType[13], 0);
  EXPECT_EQ(gau::gNet.sendsByType[14], 0);
  Click(kLeft);
  EXPECT_EQ(State(), 0.0);
}

struct FailingStep {
  const char* call;
  int occurrence;
  int error;
  const char* step;
  const char* function;
  bool socketOpen; // the socket was created before the step failed
  char advice;     // 'I' IPX's, 'N' no IPX with UdpTransport=0, 'O' the steps before the socket
};

void ExpectOneNetworkMessage(const ModuleCase& module, const FailingStep& f) {
  std::vector<gau::Emulation::Box> boxes = gau::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, 0u);
  EXPECT_EQ(boxes[0].caption, module.title);
  EXPECT_EQ(boxes[0].style, 0x30u);
  std::string advice = f.advice == 'I' ? std::string(kExpectedAdvice)
                       : f.advice == 'N'
                           ? ExpectedNoIpxAdvice(gau::WholeSettingsPath(module.isClient))
                           : std::string(kExpectedOtherAdvice);
  EXPECT_EQ(boxes[0].text, gau::NetworkErrorText(f.error, f.function, f.step, advice));
  // The failing call was the last step: only the closing follows it, a closesocket when the
  // socket exists and a WSACleanup for a WSAStartup that succeeded.
  std::vector<SocketCall> calls = gau::NetCalls();
  std::vector<std::string> tail = {f.call};
  if (f.socketOpen) tail.push_back("closesocket");
  if (strcmp(f.call, "WSAStartup") != 0) tail.push_back("WSACleanup");
  ASSERT_GE(calls.size(), tail.size());
  for (size_t i = 0; i < tail.size(); ++i)
    EXPECT_EQ(calls[calls.size() - tail.size() + i].name, tail[i]);
  EXPECT_EQ(gau::gNet.startups, gau::gNet.cleanups) << "the socket layer's use count is 0 again";
}

TEST_F(IpxPath, EachFailingServerStepShowsItsMessageAndTheServerStaysStopped) {
  const FailingStep steps[] = {
      {"WSAStartup", 1, 10091, "SocketVersion", "WSAStartup", false, 'O'},
      {"socket", 1, 10047, "AssignSocket", "socket", false, 'N'},
      {"setsockopt", 1, 10042, "SetBroadcast", "setsockopt", true, 'I'},
      {"setsockopt", 2, 10055, "SetBufferSize", "setsockopt", true, 'I'},
      {"ioctlsocket", 1, 10038, "AssignSocket", "ioctlsocket", true, 'I'},
      {"bind", 1, 10048, "SetIpxClient", "bind", true, 'I'},
  };
  Load(gau::kServerCase, false, true);
  for (const FailingStep& f : steps) {
    SCOPED_TRACE(std::string(f.step) + " " + f.function);
    gau::ResetEmulation();
    gau::FailNetCall(f.call, f.occurrence, f.error);
    EXPECT_EQ(Click(kLeft), 1u);
    EXPECT_EQ(State(), 0.0);
    ExpectOneNetworkMessage(gau::kServerCase, f);
    gau::PumpMessages(20);
    EXPECT_EQ(gau::gNet.sends, 0);
  }
  // After the failures a plain start works.
  gau::ResetEmulation();
  Click(kLeft);
  EXPECT_EQ(State(), 1.0);
  Click(kLeft);
  EXPECT_EQ(State(), 0.0);
}

TEST_F(IpxPath, ClientOpensItsEndpointByPlatform) {
  Load(gau::kClientCase, false, true);
  // The NT family: no options, straight from the platform test to the mode.
  gau::gNet.platformId = VER_PLATFORM_WIN32_NT;
  EXPECT_EQ(Click(kLeft), 1u);
  ASSERT_EQ(State(), 1.0);
  std::vector<SocketCall> calls = gau::NetCalls();
  ExpectCalls(calls, {{"WSAStartup", {0x0101}},
                      {"socket", {6, 2, 1000}},
                      {"GetVersionExA", {148}},
                      {"ioctlsocket", {kFionbio, 0}},
                      {"bind", {14}}});
  EXPECT_EQ(Bytes(calls[4].bytes, 14), kClientBind);
  // None of the three options among the steps; after the last step, one broadcast option for
  // the Reports alone.
  int reportsBroadcasts = 0;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "setsockopt") {
      EXPECT_GT(i, 4u) << "no option before the bind";
      EXPECT_NE(calls[i].args[2], 0x1002);
      EXPECT_NE(calls[i].args[2], 0x0004);
      if (calls[i].args[2] == 0x20) ++reportsBroadcasts;
    }
  EXPECT_EQ(reportsBroadcasts, 1);
  std::vector<gau::SlotCall> events = gau::SlotCalls(kSlotKeyEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].args[0], 65731u);
  EXPECT_EQ(events[0].args[1], 0u);
  Click(kLeft);
  EXPECT_EQ(State(), 0.0);
  EXPECT_EQ(gau::gNet.startups, gau::gNet.cleanups);

  // Windows 95, 98 and Me: broadcast, receive buffer and reuse, in this order.
  gau::ResetEmulation();
  gau::gNet.platformId = VER_PLATFORM_WIN32_WINDOWS;
  Click(kLeft);
  ASSERT_EQ(State(), 1.0);
  calls = gau::NetCalls();
  ExpectCalls(calls, {{"WSAStartup", {0x0101}},
                      {"socket", {6, 2, 1000}},
                      {"GetVersionExA", {148}},
                      {"setsockopt", {0xFFFF, 0x20, 1}},
                      {"setsockopt", {0xFFFF, 0x1002, 100}},
                      {"setsockopt", {0xFFFF, 0x0004, 1}},
                      {"ioctlsocket", {kFionbio, 0}},
                      {"bind", {14}}});
  EXPECT_EQ(Bytes(calls[7].bytes, 14), kClientBind);
  Click(kLeft);
  EXPECT_EQ(State(), 0.0);
  EXPECT_EQ(gau::MessageBoxes().size(), 0u);
}

// The client reads Report as a word: the file's value is this one.
const char* gReportWord = "0";
DWORD WINAPI ProfileWithReportWord(const char* section, const char* key, const char* fallback,
                                   char* out, DWORD size, const char* path) {
  if (key && strcmp(key, "Report") == 0 && size > 0) {
    snprintf(out, size, "%s", gReportWord);
    return (DWORD)strlen(out);
  }
  return GetPrivateProfileStringA(section, key, fallback, out, size, path);
}

// Reports turned off (0, no, off or false, in any case): on the NT family the client's sockets
// ask for no option at all, as before Reports. Any other word leaves them on: the broadcast
// option for the Reports alone, on the IPX socket with IPX alone (UdpTransport=0), on each of the
// two sockets without the key.
TEST_F(IpxPath, ClientWithoutReportsSetsNoOptionOnTheNtFamily) {
  const struct {
    const char* word;
    bool reportsOn;
  } cases[] = {{"0", false}, {"off", false}, {"No", false}, {"FALSE", false},
               {"on", true}, {"yes", true},  {"1", true}};
  for (bool ipxOnly : {true, false}) {
    SCOPED_TRACE(ipxOnly ? "UdpTransport=0" : "no UdpTransport key");
    Load(gau::kClientCase, false, ipxOnly);
    ASSERT_GE(gau::PatchImport(g.module, "kernel32.dll", "GetPrivateProfileStringA",
                               (void*)ProfileWithReportWord),
              1);
    for (const auto& c : cases) {
      gau::ResetEmulation();
      gau::gNet.platformId = VER_PLATFORM_WIN32_NT;
      gReportWord = c.word;
      EXPECT_EQ(Click(kLeft), 1u) << c.word;
      ASSERT_EQ(State(), 1.0) << c.word;
      int broadcastOptions = 0;
      for (const SocketCall& call : gau::NetCalls())
        if (call.name == "setsockopt" && call.args[2] == 0x20) ++broadcastOptions;
      EXPECT_EQ(broadcastOptions, c.reportsOn ? (ipxOnly ? 1 : 2) : 0) << "Report=" << c.word;
      Click(kLeft);
      EXPECT_EQ(State(), 0.0) << c.word;
    }
    TearDown();
    setUp = false;
    hostWindow = nullptr;
    g = gau::LoadedGau();
  }
}

TEST_F(IpxPath, EachFailingClientStepShowsItsMessageAndTheClientStaysStopped) {
  const FailingStep steps[] = {
      {"WSAStartup", 1, 10091, "SocketVersion", "WSAStartup", false, 'O'},
      {"socket", 1, 10047, "AssignSocket", "socket", false, 'N'},
      {"GetVersionExA", 1, 87, "CheckPlatform", "GetVersionEx", true, 'O'},
      {"setsockopt", 1, 10042, "SetBroadcast", "setsockopt", true, 'I'},
      {"setsockopt", 2, 10055, "SetBufferSize", "setsockopt", true, 'I'},
      {"setsockopt", 3, 10022, "Reuse", "setsockopt", true, 'I'},
      {"ioctlsocket", 1, 10038, "AssignSocket", "ioctlsocket", true, 'I'},
  };
  Load(gau::kClientCase, false, true);
  for (const FailingStep& f : steps) {
    SCOPED_TRACE(std::string(f.step) + " " + f.function);
    gau::ResetEmulation();
    gau::gNet.platformId = VER_PLATFORM_WIN32_WINDOWS;
    gau::FailNetCall(f.call, f.occurrence, f.error);
    EXPECT_EQ(Click(kLeft), 1u);
    EXPECT_EQ(State(), 0.0);
    ExpectOneNetworkMessage(gau::kClientCase, f);
    EXPECT_EQ(gau::gNet.receives, 0);
  }
}

// No UdpTransport key, and socket() for IPX refused: for want of the protocol (10047) the
// opening goes on over UDP from there without a word; for another reason it is reported.
TEST_F(IpxPath, WithoutTheKeyAPcWithoutIpxOpensUdpInstead) {
  for (const ModuleCase* module : {&gau::kServerCase, &gau::kClientCase}) {
    SCOPED_TRACE(module->title);
    Load(*module);
    gau::ResetEmulation();
    gau::FailNetCall("socket", 1, 10047);
    EXPECT_EQ(Click(kLeft), 1u);
    EXPECT_EQ(State(), 1.0);
    EXPECT_EQ(gau::MessageBoxes().size(), 0u);
    std::vector<SocketCall> calls = gau::NetCalls();
    if (module->isClient) {
      ExpectCalls(calls, {{"WSAStartup", {0x0101}},
                          {"socket", {6, 2, 1000}},
                          {"socket", {2, 2, 17}},
                          {"GetVersionExA", {148}},
                          {"setsockopt", {0xFFFF, 0x0004, 1}},
                          {"ioctlsocket", {kFionbio, 0}},
                          {"bind", {16}}});
      EXPECT_EQ(Bytes(calls[6].bytes, 4), std::vector<uint8_t>({2, 0, 0x40, 0x1F}));
    } else {
      ExpectCalls(calls, {{"WSAStartup", {0x0101}},
                          {"socket", {6, 2, 1000}},
                          {"socket", {2, 2, 17}},
                          {"setsockopt", {0xFFFF, 0x20, 1}},
                          {"setsockopt", {0xFFFF, 0x1001, 100}},
                          {"ioctlsocket", {kFionbio, 0}},
                          {"bind", {16}}});
    }
    Click(kLeft);
    EXPECT_EQ(State(), 0.0);
    EXPECT_EQ(gau::gNet.startups, gau::gNet.cleanups);

    // Refused for another reason, the IPX socket too leaves UDP alone, without a word.
    gau::ResetEmulation();
    gau::FailNetCall("socket", 1, 10044);
    EXPECT_EQ(Click(kLeft), 1u);
    EXPECT_EQ(State(), 1.0);
    EXPECT_EQ(gau::MessageBoxes().size(), 0u);
    calls = gau::NetCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[2].name, "socket");
    EXPECT_EQ(calls[2].args[0], 2);
    Click(kLeft);
    EXPECT_EQ(State(), 0.0);
    TearDown();
    setUp = false;
    hostWindow = nullptr;
    g = gau::LoadedGau();
  }
}

// No UdpTransport key on a PC with IPX (as this emulation offers it): both transports. The
// server's IPX socket, then its UDP one, each Datagram over UDP and then as an IPX broadcast.
UINT WINAPI ProfileTextWithLoopbackBroadcast(const char* section, const char* key,
                                             const char* fallback, char* out, UINT size,
                                             const char* path) {
  if (key && strcmp(key, "BroadcastAddress") == 0) {
    snprintf(out, size, "%s", "127.255.255.255");
    return (UINT)strlen(out);
  }
  return GetPrivateProfileStringA(section, key, fallback, out, size, path);
}

TEST_F(IpxPath, WithoutTheKeyTheServerOpensBothAndSendsEachDatagramOnBoth) {
  Load(gau::kServerCase);
  ASSERT_GE(gau::PatchImport(g.module, "kernel32.dll", "GetPrivateProfileStringA",
                             (void*)ProfileTextWithLoopbackBroadcast),
            1);
  globals[1376] = 0x5A;
  EXPECT_EQ(Click(kLeft), 1u);
  ASSERT_EQ(State(), 1.0);
  ASSERT_TRUE(gau::WaitFor([] { return gau::gNet.sends >= 4; }, 5000));
  std::vector<SocketCall> calls = gau::NetCalls();
  ASSERT_GE(calls.size(), 11u);
  const char* names[] = {"WSAStartup",  "socket",      "setsockopt", "setsockopt",
                         "ioctlsocket", "bind",        "socket",     "setsockopt",
                         "setsockopt",  "ioctlsocket", "bind"};
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(calls[i].name, names[i]) << i;
  EXPECT_EQ(calls[1].args[0], 6);
  EXPECT_EQ(calls[5].args[1], 14);
  EXPECT_EQ(calls[6].args[0], 2);
  EXPECT_EQ(calls[10].args[1], 16);
  const std::vector<uint8_t> loopbackBroadcast = {2, 0, 0x40, 0x1F, 127, 255, 255, 255};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gau::gNet.firstSendLengths[i], 40);
    EXPECT_EQ(gau::gNet.firstSends[i][2], 0x5A);
    if (i % 2 == 0) {
      EXPECT_EQ(gau::gNet.firstDestinationLengths[i], 16);
      EXPECT_EQ(Bytes(gau::gNet.firstDestinations[i], 8), loopbackBroadcast);
    } else {
      EXPECT_EQ(gau::gNet.firstDestinationLengths[i], 14);
      EXPECT_EQ(Bytes(gau::gNet.firstDestinations[i], 14), kBroadcast);
    }
  }
  EXPECT_EQ(Bytes(gau::gNet.firstSends[0], 40), Bytes(gau::gNet.firstSends[1], 40));
  Click(kLeft);
  EXPECT_EQ(State(), 0.0);
  // The listeners for the clients' Reports on both transports, after the endpoint's sockets.
  calls = gau::NetCalls();
  ASSERT_GE(calls.size(), 19u);
  const char* listeners[] = {"socket", "setsockopt", "ioctlsocket", "bind",
                             "socket", "setsockopt", "ioctlsocket", "bind"};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(calls[11 + i].name, listeners[i]) << 11 + i;
  EXPECT_EQ(calls[11].args[0], 2) << "UDP first";
  EXPECT_EQ(calls[14].args[1], 16);
  EXPECT_EQ(Bytes(calls[14].bytes, 4), (std::vector<uint8_t>{2, 0, 0x40, 0x20}));
  EXPECT_EQ(calls[15].args[0], 6);
  EXPECT_EQ(Bytes(calls[18].bytes, 14), kReportListen);
  int closes = 0;
  for (const SocketCall& c : gau::NetCalls())
    closes += c.name == "closesocket";
  EXPECT_EQ(closes, 4) << "both sockets and both listeners";
  EXPECT_EQ(gau::gNet.startups, gau::gNet.cleanups);
  EXPECT_EQ(gau::MessageBoxes().size(), 0u);
}

bool TwoReceives() { return gau::gNet.receives >= 2; }

// The client without the key: its IPX socket, then its UDP one, one select over both; the same
// Position over both transports is applied once, from the transport heard first; its Reports
// go on both transports while it follows no master, then on the followed one's.
TEST_F(IpxPath, WithoutTheKeyTheClientListensOnBothAndAppliesTheMastersDatagramOnce) {
  if (!gau::MapFixedHostEntries())
    GTEST_SKIP() << "the host's fixed entry addresses are taken in this process";
  Load(gau::kClientCase);
  ASSERT_GE(gau::PatchImport(g.module, "kernel32.dll", "GetPrivateProfileStringA",
                             (void*)ProfileTextWithLoopbackBroadcast),
            1);
  *gau::gFixed.updates = 0;
  EXPECT_EQ(Click(kLeft), 1u);
  ASSERT_EQ(State(), 1.0);
  std::vector<SocketCall> calls = gau::NetCalls();
  ExpectCalls(calls, {{"WSAStartup", {0x0101}},
                      {"socket", {6, 2, 1000}},
                      {"GetVersionExA", {148}},
                      {"ioctlsocket", {kFionbio, 0}},
                      {"bind", {14}}});
  size_t udpAt = 0;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "socket" && calls[i].args[0] == 2) udpAt = i;
  ASSERT_GT(udpAt, 4u) << "a UDP socket after the IPX one";
  EXPECT_EQ(calls[udpAt + 1].name, "setsockopt");
  EXPECT_EQ(calls[udpAt + 1].args[2], 0x0004) << "address reuse";
  EXPECT_EQ(calls[udpAt + 2].name, "ioctlsocket");
  EXPECT_EQ(calls[udpAt + 3].name, "bind");
  EXPECT_EQ(calls[udpAt + 3].args[1], 16);
  // Following no master yet, the first Report goes out on both transports.
  ASSERT_TRUE(gau::WaitFor([] { return gau::gNet.sends >= 2; }, 3000));
  const std::vector<uint8_t> ipxReports = {6,    0,    0,    0,    0,    0,    0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x20};
  const std::vector<uint8_t> udpReports = {2, 0, 0x40, 0x20, 127, 255, 255, 255};
  // While following, each Report also goes straight to the master's report port (the emulated
  // UDP sender is 127.0.0.1).
  const std::vector<uint8_t> toMaster = {2, 0, 0x40, 0x20, 127, 0, 0, 1};
  // The master is first heard well inside the next Report's period.
  gau::PumpMessages(300);
  std::vector<uint8_t> position(40, 0);
  position[0] = 10;
  position[2] = 0x77;
  gau::NetLock();
  gau::gNet.inbox = {position};
  gau::gNet.udpInbox = {position};
  gau::NetUnlock();
  ASSERT_TRUE(gau::WaitFor(TwoReceives, 5000));
  EXPECT_EQ(*gau::gFixed.updates, 1) << "one Position, its copy not applied";
  EXPECT_EQ(globals[1376], 0x77);
  // The next Report, following the master heard first (over UDP): on UDP alone.
  ASSERT_TRUE(gau::WaitFor([] { return gau::gNet.sends >= 3; }, 3000));
  // The master's next Position, so that the stop's last Report too is sent while following.
  position[2] = 0x78;
  gau::NetLock();
  gau::gNet.inbox.push_back(position);
  gau::gNet.udpInbox.push_back(position);
  gau::NetUnlock();
  ASSERT_TRUE(gau::WaitFor([] { return gau::gNet.receives >= 4; }, 5000));
  Click(kLeft);
  ASSERT_EQ(State(), 0.0);
  EXPECT_EQ(*gau::gFixed.updates, 2) << "two Positions, their copies not applied";
  EXPECT_EQ(globals[1376], 0x78);
  LONG sends = gau::gNet.sends < 8 ? gau::gNet.sends : 8;
  int overIpx = 0, overUdp = 0, overUdpToMaster = 0;
  for (LONG i = 0; i < sends; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gau::gNet.firstSendLengths[i], 64) << "a Report";
    if (gau::gNet.firstDestinationLengths[i] == 14) {
      ++overIpx;
      EXPECT_EQ(Bytes(gau::gNet.firstDestinations[i], 14), ipxReports);
    } else if (Bytes(gau::gNet.firstDestinations[i], 8) == toMaster) {
      ++overUdpToMaster;
    } else {
      ++overUdp;
      EXPECT_EQ(Bytes(gau::gNet.firstDestinations[i], 8), udpReports);
    }
  }
  EXPECT_EQ(overIpx, 1) << "IPX only while no master was followed";
  EXPECT_GE(overUdp, 3) << "the first Report, the next, the last at the stop";
  EXPECT_GE(overUdpToMaster, 2) << "the next and the last, to the master too";
  EXPECT_EQ(gau::MessageBoxes().size(), 0u);
  EXPECT_EQ(gau::gNet.startups, gau::gNet.cleanups);
}

// In a simulator whose fixed entry point holds no code, a left click shows one message and the
// client opens nothing: each entry point's page made non-executable in turn.
TEST_F(IpxPath, ClientWithoutCodeAtAnEntryPointShowsOneMessageAndOpensNothing) {
  ASSERT_TRUE(gau::MapFixedHostEntries()) << "the host's fixed entry addresses are taken";
  Load(gau::kClientCase);
  for (uint32_t entry : {0x20E77F00u, 0x20E37070u}) {
    SCOPED_TRACE(entry);
    gau::ResetEmulation();
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect((void*)(uintptr_t)entry, 1, PAGE_READWRITE, &old));
    EXPECT_EQ(Click(kLeft), 1u);
    EXPECT_EQ(State(), 0.0);
    DWORD back = 0;
    ASSERT_TRUE(VirtualProtect((void*)(uintptr_t)entry, 1, old, &back));
    std::vector<gau::Emulation::Box> boxes = gau::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, 0u);
    EXPECT_EQ(boxes[0].caption, gau::kClientCase.title);
    EXPECT_EQ(boxes[0].style, 0x10u);
    EXPECT_EQ(boxes[0].text,
              "This simulator has no Tandemix entry points at 0x20E77F00 and 0x20E37070.\n"
              "The Tandemix client works only in Microsoft Flight Simulator 2004.");
    for (const SocketCall& c : gau::NetCalls()) {
      EXPECT_NE(c.name, "WSAStartup") << "no socket layer";
      EXPECT_NE(c.name, "socket");
    }
  }
  // The 95 family keeps no execute right apart from the read right: a readable page is code.
  gau::ResetEmulation();
  gau::gNet.platformId = VER_PLATFORM_WIN32_WINDOWS;
  DWORD old = 0, back = 0;
  ASSERT_TRUE(VirtualProtect((void*)(uintptr_t)0x20E37070u, 1, PAGE_READWRITE, &old));
  Click(kLeft);
  EXPECT_EQ(State(), 1.0);
  Click(kLeft);
  ASSERT_TRUE(VirtualProtect((void*)(uintptr_t)0x20E37070u, 1, old, &back));
  EXPECT_EQ(State(), 0.0);
  EXPECT_EQ(gau::MessageBoxes().size(), 0u);
  // With the code back, the next click starts the client.
  gau::ResetEmulation();
  Click(kLeft);
  EXPECT_EQ(State(), 1.0);
  EXPECT_EQ(gau::MessageBoxes().size(), 0u);
  Click(kLeft);
  EXPECT_EQ(State(), 0.0);
}

bool PositionApplied() { return gau::gFixed.mapped && *gau::gFixed.updates >= 1; }

TEST_F(IpxPath, ClientWritesAReceivedPositionAndIgnoresOthers) {
  if (!gau::MapFixedHostEntries())
    GTEST_SKIP() << "the host's fixed entry addresses are taken in this process";
  Load(gau::kClientCase);
  *gau::gFixed.fetches = 0;
  *gau::gFixed.updates = 0;
  std::vector<uint8_t> position(40, 0);
  position[0] = 10;
  for (int i = 0; i < 36; ++i)
    position[2 + i] = (uint8_t)(0xA0 + i);
  position[39] = 0x08; // differs from the client's switch byte 0 in bit 0x08 only
  std::vector<uint8_t> shortOne(position.begin(), position.end() - 1);
  std::vector<uint8_t> longOne = position;
  longOne.push_back(0);
  std::vector<uint8_t> unknown = position;
  unknown[0] = 99;
  gau::NetLock();
  gau::gNet.inbox = {shortOne, longOne, unknown, position};
  gau::NetUnlock();

  Click(kLeft);
  ASSERT_EQ(State(), 1.0);
  ASSERT_TRUE(gau::WaitFor(PositionApplied, 5000));
  Click(kLeft);
  ASSERT_EQ(State(), 0.0);

  EXPECT_EQ(*gau::gFixed.fetches, 1) << "only the one whole Position datagram is applied";
  EXPECT_EQ(*gau::gFixed.updates, 1);
  const uint32_t expectedArgs[5] = {0x12345678u, 0x20CE3560u, 0x20CE3578u, 0, 1};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(gau::gFixed.updateArgs[i], expectedArgs[i]) << i;
  // The record lands whole; its altitude (record bytes 16-23) is the receiver's to lift.
  EXPECT_EQ(Bytes(&globals[1376], 16), Bytes(&position[2], 16));
  EXPECT_EQ(Bytes(&globals[1400], 12), Bytes(&position[26], 12));
  bool toggled08 = false, toggled04 = false;
  for (const gau::SlotCall& c : gau::SlotCalls(kSlotKeyEvent)) {
    toggled08 = toggled08 || c.args[0] == 66240u;
    toggled04 = toggled04 || c.args[0] == 65751u;
  }
  EXPECT_TRUE(toggled08);
  EXPECT_FALSE(toggled04);
}

bool ClientRunning() { return gau::gNet.startups >= 1; }

TEST_F(IpxPath, AutostartStartsTheClientTwoSecondsAfterSetup) {
  Load(gau::kClientCase, true);
  DWORD setupAt = GetTickCount();
  EXPECT_EQ(State(), 0.0);
  EXPECT_EQ(gau::NetCalls().size(), 0u);
  ASSERT_TRUE(gau::WaitFor(ClientRunning, 5000)) << "the autostart timer is served by the loop";
  EXPECT_GE(GetTickCount() - setupAt, 1900u);
  EXPECT_EQ(State(), 1.0);
  std::vector<gau::SlotCall> events = gau::SlotCalls(kSlotKeyEvent);
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0].args[0], 65731u);
}

TEST_F(IpxPath, TeardownKillsPendingAutostartTimersBeforeTheModuleGoesAway) {
  Load(gau::kClientCase, true);
  gau::CallRoutine(r.routines[6]);
  setUp = false;
  // A timer left armed would start the Receiver of a torn-down gauge at 2 seconds, and later
  // call into the unloaded module.
  gau::PumpMessages(2500);
  EXPECT_EQ(gau::NetCalls().size(), 0u);
  EXPECT_EQ(gau::SlotCalls(kSlotKeyEvent).size(), 0u);
  EXPECT_EQ(State(), 0.0);
  FreeLibrary(g.module);
  g.module = nullptr;
  gau::PumpMessages(100);
}

// ---- The blocking client's stop on a Windows without receive time-outs ----

// No server sends and the emulated IPX ignores the receive time-out: the worker's wait (select,
// 100 ms) still lets the stop end within 50 ms + Interval + 100 ms, with room for a loaded host.
TEST_F(IpxPath, BlockingClientStopsWithoutReceiveTimeouts) {
  Load(gau::kClientCase);
  gau::gNet.ignoreReceiveTimeouts = 1;
  gau::gNet.platformId = VER_PLATFORM_WIN32_WINDOWS;
  Click(kLeft);
  ASSERT_EQ(State(), 1.0);
  gau::PumpMessages(300);
  EXPECT_GE(gau::gNet.selects, 2);
  EXPECT_EQ(gau::gNet.receives, 0) << "no receive without a datagram";
  DWORD begin = GetTickCount();
  Click(kLeft);
  DWORD took = GetTickCount() - begin;
  EXPECT_EQ(State(), 0.0);
  EXPECT_GE(took, 40u);
  EXPECT_LT(took, 1000u) << "a receive left blocking would hold the stop for 10 s";
}

// A wait that fails (select -1, WSAENETDOWN: the card went away) on a Windows without receive
// time-outs leads into no receive, which could wait for good there: the worker rests 100 ms and
// waits again, so the waits do not spin, and the stop keeps its bound.
TEST_F(IpxPath, BlockingClientRestsAfterAFailedWaitAndStops) {
  Load(gau::kClientCase);
  gau::gNet.ignoreReceiveTimeouts = 1;
  gau::gNet.platformId = VER_PLATFORM_WIN32_WINDOWS;
  gau::gNet.failSelectsWith = WSAENETDOWN;
  Click(kLeft);
  ASSERT_EQ(State(), 1.0);
  ASSERT_TRUE(gau::WaitFor([] { return gau::gNet.selects >= 4; }, 5000));
  EXPECT_EQ(gau::gNet.receives, 0) << "no receive after a failed wait";
  DWORD spread = gau::gNet.firstSelectTimes[3] - gau::gNet.firstSelectTimes[0];
  EXPECT_GE(spread, 280u) << "three rests of 100 ms between four failed waits";
  DWORD begin = GetTickCount();
  Click(kLeft);
  DWORD took = GetTickCount() - begin;
  EXPECT_EQ(State(), 0.0);
  EXPECT_GE(took, 40u);
  EXPECT_LT(took, 1000u) << "about 50 ms + the 100 ms rest";
  EXPECT_EQ(gau::gNet.receives, 0);
}

// The worker's rests, as the module's own Sleep import makes them: the milliseconds slept by
// any thread but the test's (whose sleeps are the stop's looks at the worker).
volatile LONG gWorkerSleptMs = 0;
DWORD gTestThread = 0;
void WINAPI CountWorkerSleep(DWORD milliseconds) {
  if (GetCurrentThreadId() != gTestThread)
    InterlockedExchangeAdd(&gWorkerSleptMs, (LONG)milliseconds);
  Sleep(milliseconds);
}

// Over UDP (a PC without IPX), three receives that fail before a datagram: with WSAECONNRESET
// or WSAENETRESET, the errors Windows 2000 and later give for an ICMP answer to one of the
// client's own Reports, the worker does not rest and goes on at once to the datagram; with
// WSAENETDOWN (a card gone) it rests 100 ms after each.
TEST_F(IpxPath, AClientOverUdpRestsAfterAFailedReceiveButNotAfterAStrayIcmp) {
  struct Case {
    const char* what;
    int error;
    LONG restMs;
  } cases[] = {
      {"WSAECONNRESET", WSAECONNRESET, 0},
      {"WSAENETRESET", WSAENETRESET, 0},
      {"WSAENETDOWN", WSAENETDOWN, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(gau::kClientCase);
    ASSERT_GE(gau::PatchImport(g.module, "kernel32.dll", "Sleep", (void*)CountWorkerSleep), 1);
    gTestThread = GetCurrentThreadId();
    gWorkerSleptMs = 0;
    gau::FailNetCall("socket", 1, 10047); // no IPX here: UDP
    gau::gNet.failReceivesWith = c.error;
    gau::gNet.failReceives = 3;
    std::vector<uint8_t> d(40, 0);
    d[0] = 10;
    gau::NetLock();
    gau::gNet.inbox.push_back(d);
    gau::NetUnlock();
    Click(kLeft);
    ASSERT_EQ(State(), 1.0);
    ASSERT_TRUE(gau::WaitFor(
        [] {
          gau::NetLock();
          bool taken = gau::gNet.inbox.empty();
          gau::NetUnlock();
          return taken && gau::gNet.receives >= 4;
        },
        5000));
    LONG slept = gWorkerSleptMs;
    Click(kLeft);
    EXPECT_EQ(State(), 0.0);
    EXPECT_EQ(gau::gNet.receives, 4) << "three failed receives, then the datagram";
    EXPECT_EQ(slept, c.restMs);
    EXPECT_EQ(gau::MessageBoxes().size(), 0u);
    TearDown();
    setUp = false;
    hostWindow = nullptr;
    g = gau::LoadedGau();
  }
}

// ---- A client slower than its server ----

const uint32_t kFeedPeriodMs = 5;
const uint32_t kFeedMs = 2000;
volatile LONG gFedSequence = 0; // the newest sequence queued
volatile LONG gClientNonBlocking = 0;
volatile LONG gClientInterval = 10;

UINT WINAPI ProfileWithSlowClient(const char* section, const char* key, INT fallback,
                                  const char* path) {
  if (key && strcmp(key, "Interval") == 0) return (UINT)gClientInterval;
  if (key && strcmp(key, "NonBlockingMode") == 0) return (UINT)gClientNonBlocking;
  return GetPrivateProfileIntA(section, key, fallback, path);
}

// A Position datagram every 5 ms for 2 s, its record numbered from 1.
DWORD WINAPI FeedPositions(void*) {
  DWORD begin = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - begin;
    if (elapsed >= kFeedMs) return 0;
    LONG due = (LONG)(elapsed / kFeedPeriodMs) + 1;
    while (gFedSequence < due) {
      std::vector<uint8_t> d(40, 0);
      d[0] = 10;
      LONG sequence = gFedSequence + 1;
      memcpy(&d[2], &sequence, 4);
      gau::NetLock();
      gau::gNet.inbox.push_back(d);
      gFedSequence = sequence;
      gau::NetUnlock();
    }
    Sleep(1);
  }
}

class SlowClient : public IpxPath, public ::testing::WithParamInterface<int> {};

// At Interval 10 against a datagram every 5 ms, the client takes each datagram as it arrives:
// after 2 s hardly anything is left waiting and the record applied is one of the newest. It
// waits with select and never looks at what waits with FIONREAD.
TEST_P(SlowClient, KeepsUpWithAFasterServer) {
  if (!gau::MapFixedHostEntries())
    GTEST_SKIP() << "the host's fixed entry addresses are taken in this process";
  gClientNonBlocking = GetParam();
  gClientInterval = 10;
  gFedSequence = 0;
  Load(gau::kClientCase);
  ASSERT_GE(gau::PatchImport(g.module, "kernel32.dll", "GetPrivateProfileIntA",
                             (void*)ProfileWithSlowClient),
            1);
  Click(kLeft);
  ASSERT_EQ(State(), 1.0);
  HANDLE feeder = CreateThread(NULL, 0, FeedPositions, NULL, 0, NULL);
  ASSERT_NE(feeder, (HANDLE)NULL);
  while (WaitForSingleObject(feeder, 0) == WAIT_TIMEOUT)
    gau::PumpMessages(10);
  CloseHandle(feeder);
  gau::NetLock();
  size_t waiting = gau::gNet.inbox.size();
  LONG newest = gFedSequence;
  gau::NetUnlock();
  LONG applied;
  memcpy(&applied, &globals[1376], 4);
  Click(kLeft);
  ASSERT_EQ(State(), 0.0);

  EXPECT_GE(newest, 300) << "the feed ran for its 2 s";
  EXPECT_LE(waiting, 3u) << "of " << newest << " datagrams";
  EXPECT_GE(applied, newest - 3) << "of " << newest;
  EXPECT_GT(gau::gNet.selects, 0);
  EXPECT_EQ(gau::gNet.waitingLooks, 0);
}

INSTANTIATE_TEST_SUITE_P(BlockingAndNonBlocking, SlowClient, ::testing::Values(0, 1));

// ---- A Position that comes soon after another is applied as it arrives ----

const int kPairs = 40;
const double kPairGapMs = 5;     // the second Position of a pair comes 5 ms after the first
const double kPairPeriodMs = 50; // a pair every 50 ms
double gSecondSentAt[kPairs];    // ms, QueryPerformanceCounter
double gSecondAppliedAt[kPairs];
volatile LONG gWatching = 0;

double NowMs() {
  LARGE_INTEGER n, f;
  QueryPerformanceCounter(&n);
  QueryPerformanceFrequency(&f);
  return (double)n.QuadPart * 1000.0 / (double)f.QuadPart;
}
void QueuePosition(LONG sequence) {
  std::vector<uint8_t> d(40, 0);
  d[0] = 10;
  memcpy(&d[2], &sequence, 4);
  gau::NetLock();
  gau::gNet.inbox.push_back(d);
  gau::NetUnlock();
}
void WaitUntilMs(double at) {
  while (NowMs() < at) {
  }
}
// Pairs of Positions, numbered 1, 2, 3, ...: each pair's second 5 ms after its first.
DWORD WINAPI FeedPairs(void*) {
  double begin = NowMs() + 20;
  for (int i = 0; i < kPairs; ++i) {
    double at = begin + i * kPairPeriodMs;
    WaitUntilMs(at);
    QueuePosition(2 * i + 1);
    WaitUntilMs(at + kPairGapMs);
    gSecondSentAt[i] = NowMs();
    QueuePosition(2 * i + 2);
  }
  return 0;
}
// Watches the record the client writes, and notes when each pair's second lands.
uint8_t* gWatchedGlobals = nullptr;
DWORD WINAPI WatchApplied(void*) {
  while (gWatching) {
    LONG sequence;
    memcpy(&sequence, (const void*)(gWatchedGlobals + 1376), 4);
    if (sequence > 0 && sequence % 2 == 0 && sequence / 2 <= kPairs &&
        gSecondAppliedAt[sequence / 2 - 1] == 0)
      gSecondAppliedAt[sequence / 2 - 1] = NowMs();
  }
  return 0;
}

class PositionPairs : public IpxPath, public ::testing::WithParamInterface<int> {};

// At Interval 20 the pause after a datagram no longer delays the next: the second Position of
// each pair is applied within 3 ms of its sending (median) and 8 ms (90th percentile).
TEST_P(PositionPairs, TheSecondOfTwoIsAppliedAsItArrivesAtInterval20) {
  if (!gau::MapFixedHostEntries())
    GTEST_SKIP() << "the host's fixed entry addresses are taken in this process";
  gClientNonBlocking = GetParam();
  gClientInterval = 20;
  Load(gau::kClientCase);
  ASSERT_GE(gau::PatchImport(g.module, "kernel32.dll", "GetPrivateProfileIntA",
                             (void*)ProfileWithSlowClient),
            1);
  for (int i = 0; i < kPairs; ++i)
    gSecondSentAt[i] = gSecondAppliedAt[i] = 0;
  gWatchedGlobals = globals;
  gWatching = 1;
  HANDLE watcher = CreateThread(NULL, 0, WatchApplied, NULL, 0, NULL);
  ASSERT_NE(watcher, (HANDLE)NULL);
  Click(kLeft);
  ASSERT_EQ(State(), 1.0);
  HANDLE feeder = CreateThread(NULL, 0, FeedPairs, NULL, 0, NULL);
  ASSERT_NE(feeder, (HANDLE)NULL);
  while (WaitForSingleObject(feeder, 0) == WAIT_TIMEOUT)
    gau::PumpMessages(10);
  CloseHandle(feeder);
  gau::WaitFor([] { return gSecondAppliedAt[kPairs - 1] != 0; }, 2000);
  gWatching = 0;
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  Click(kLeft);
  ASSERT_EQ(State(), 0.0);

  std::vector<double> lags;
  for (int i = 0; i < kPairs; ++i) {
    ASSERT_NE(gSecondAppliedAt[i], 0) << "pair " << i << " was applied";
    lags.push_back(gSecondAppliedAt[i] - gSecondSentAt[i]);
  }
  std::sort(lags.begin(), lags.end());
  double median = lags[kPairs / 2], p90 = lags[kPairs * 9 / 10];
  printf("second of a pair at Interval 20, %s: lag median %.2f ms, 90th percentile %.2f ms\n",
         GetParam() ? "non-blocking" : "blocking", median, p90);
  EXPECT_LE(median, 3.0);
  EXPECT_LE(p90, 8.0);
}

INSTANTIATE_TEST_SUITE_P(BlockingAndNonBlocking, PositionPairs, ::testing::Values(0, 1));

} // namespace

// Every platform call that an engine's start makes fails in turn: the start's calls are taken
// from one clean start, each with its verdict from a table (reported, ignored, cannot fail) that
// a new call of the start, or a call the start no longer makes, breaks; then the n-th of them
// is made to fail, for each n. A failure the
// engine reports leaves it stopped with exactly one message, the endpoint closed and the
// socket layer released; a failure of a call whose result is not looked at leaves it running
// with no message. Either way the stop leaves no descriptor behind, nothing is written to the
// settings file or its folder, the settings held are the file's, and the next start works.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/faults/fault_support.h"
#include "tests/harness/host_harness.h"

namespace {

using namespace fault_test;

// The starts the walk takes, one bit each, so that a verdict can name where it holds.
enum StartCase { kServerStart = 1, kClientNtStart = 2, kClient95Start = 4 };
const int kClientStarts = kClientNtStart | kClient95Start;
const int kEveryStart = kServerStart | kClientStarts;

// What a failure of a call does to the start.
enum Outcome {
  kReported,  // the engine shows one message and stays stopped
  kIgnored,   // the engine runs on with no message
  kCannotFail // the call has no failing result: the walk leaves it alone
};

// The verdict on every call that a clean start makes, and how the walk makes it fail: its
// failing result and the error number it leaves. A call of the start without a row here, or a
// row whose call no start of its cases makes, fails the walk.
struct Verdict {
  PlatformCallId call;
  int option; // SetSockOpt: the option the row is about; 0 for every other call
  int starts; // StartCase bits: the starts that make this call
  Outcome outcome;
  intptr_t result;
  int error;
};
const Verdict kVerdicts[] = {
    // Reading the settings file: a missing key or file gives the default, never a failure.
    {kCallGetCurrentDirectoryA, 0, kServerStart, kIgnored, 0, (int)kErrorPathNotFound},
    {kCallGetPrivateProfileIntA, 0, kEveryStart, kCannotFail, 0, 0},
    {kCallGetPrivateProfileStringA, 0, kEveryStart, kCannotFail, 0, 0},
    {kCallIsExecutableAddress, 0, kClientStarts, kReported, 0, 0},    // the host's entry points
    {kCallWsaStartup, 0, kEveryStart, kReported, kWsaSysNotReady, 0}, // the error is the result
    {kCallSocket, 0, kEveryStart, kReported, (intptr_t)kInvalidSocket, kWsaEAfNoSupport},
    {kCallGetVersionExA, 0, kClientStarts, kReported, 0, (int)kErrorInvalidParameter},
    {kCallSetSockOpt, kSoBroadcast, kServerStart | kClient95Start, kReported, kSocketError,
     kWsaENoProtoOpt},
    // A client outside the Windows 95 family broadcasts only for its Reports.
    {kCallSetSockOpt, kSoBroadcast, kClientNtStart, kIgnored, kSocketError, kWsaENoProtoOpt},
    {kCallSetSockOpt, kSoSndBuf, kServerStart, kReported, kSocketError, kWsaENoProtoOpt},
    {kCallSetSockOpt, kSoReuseAddr, kClientStarts, kReported, kSocketError, kWsaENoProtoOpt},
    {kCallSetSockOpt, kSoRcvBuf, kClient95Start, kReported, kSocketError, kWsaENoProtoOpt},
    // The large receive queue outside the Windows 95 family, and the receive time-out that
    // bounds a stop: best effort.
    {kCallSetSockOpt, kSoRcvBuf, kClientNtStart, kIgnored, kSocketError, kWsaENoProtoOpt},
    {kCallSetSockOpt, kSoRcvTimeo, kClientStarts, kIgnored, kSocketError, kWsaENoProtoOpt},
    {kCallIoctlSocket, 0, kEveryStart, kReported, 1, kWsaEInval},
    {kCallBind, 0, kEveryStart, kReported, kSocketError, kWsaEAddrInUse},
    // No room for the card list: the last list serves.
    {kCallPrepareLocalSubnets, 0, kEveryStart, kIgnored, 0, 0},
    {kCallGetTickCount, 0, kClientStarts, kCannotFail, 0, 0},
    // The server's: no card of its own known to the dialog's roll call, which then judges by
    // the master most clients follow.
    {kCallListLocalSubnets, 0, kEveryStart, kIgnored, 0, 0},
    // The Reports go without a name.
    {kCallGetComputerNameA, 0, kClientStarts, kIgnored, 0, (int)kErrorBufferOverflow},
    {kCallCreateThread, 0, kEveryStart, kReported, 0, (int)kErrorNotEnoughMemory},
    {kCallSetThreadPriority, 0, kEveryStart, kIgnored, 0, (int)kErrorAccessDenied},
    {kCallTimeBeginPeriod, 0, kEveryStart, kIgnored, kTimerNoCanDo, 0},
};

// The server's report listener opens after the endpoint, with calls of the same kinds: each
// is the second of its kind in the server's start (its address reuse the first), and a failure
// of any stops nothing and says nothing: the master then hears no Report.
const Verdict kReportListenerVerdicts[] = {
    {kCallSocket, 0, kServerStart, kIgnored, (intptr_t)kInvalidSocket, kWsaEAfNoSupport},
    {kCallSetSockOpt, kSoReuseAddr, kServerStart, kIgnored, kSocketError, kWsaENoProtoOpt},
    {kCallIoctlSocket, 0, kServerStart, kIgnored, 1, kWsaEInval},
    {kCallBind, 0, kServerStart, kIgnored, kSocketError, kWsaEAddrInUse},
};
const int kListenerOccurrence = 2; // of socket, ioctlsocket and bind in the server's start

const Verdict* VerdictFor(PlatformCallId call, int option, int start, int occurrence) {
  if (start == kServerStart)
    for (const Verdict& v : kReportListenerVerdicts)
      if (v.call == call && v.option == option &&
          (occurrence == kListenerOccurrence || option == kSoReuseAddr))
        return &v;
  for (const Verdict& v : kVerdicts)
    if (v.call == call && v.option == option && (v.starts & start) != 0) return &v;
  return nullptr;
}

struct StartCall {
  PlatformCallId call;
  int occurrence; // among the start's calls of the same call, 1-based
  int option;     // SetSockOpt: the option number and its value
  int value;
  const Verdict* verdict;
};

// The step name and function name the message must show for a failed call.
struct Expected {
  const char* step;
  const char* function;
};
Expected ExpectedReport(const ModuleSide& side, const StartCall& call) {
  bool client = IsClientSide(side);
  if (call.call == kCallWsaStartup) return {"SocketVersion", "WSAStartup"};
  if (call.call == kCallSocket) return {"AssignSocket", "socket"};
  if (call.call == kCallGetVersionExA) return {"CheckPlatform", "GetVersionEx"};
  if (call.call == kCallIoctlSocket) return {"AssignSocket", "ioctlsocket"};
  if (call.call == kCallBind) return {client ? "BindSocket" : "SetIpxClient", "bind"};
  if (call.call == kCallSetSockOpt) {
    if (call.option == kSoBroadcast) return {"SetBroadcast", "setsockopt"};
    if (call.option == kSoSndBuf || call.option == kSoRcvBuf)
      return {"SetBufferSize", "setsockopt"};
    if (call.option == kSoReuseAddr) return {"Reuse", "setsockopt"};
  }
  return {nullptr, nullptr};
}

struct WalkCase {
  const ModuleSide* side;
  uint32_t platformId;
  const char* label;
  StartCase start;
};

class StartFaultWalk : public ::testing::TestWithParam<WalkCase> {
protected:
  void SetUp() override {
    PosixSetMessageBoxEcho(0);
    ResetHarnessHost(kHarnessServer);
    ResetHarnessHost(kHarnessClient);
    side_ = GetParam().side;
    AttachToHarness(*side_);
    PosixSetPlatformId(GetParam().platformId);
    port_ = HarnessPort(7);
    char ini[256];
    snprintf(ini, sizeof ini,
             "[Settings]\r\nSocketID=%u\r\nInterval=1\r\nUdpTransport=1\r\n"
             "BroadcastAddress=127.255.255.255\r\n; kept as it is\r\n",
             (unsigned)SocketIdForPort(port_));
    folder_ = EnterSettingsFolder(ini);
    ASSERT_FALSE(folder_.empty());
    file_ = folder_ + "/tandemix.ini";
    ASSERT_TRUE(OpenLoopbackSender());
  }
  void TearDown() override {
    RemoveFakePlatform();
    if (side_ && side_->runState() != 0.0) StopWithTraffic();
    CloseLoopbackSender();
    LeaveSettingsFolder();
    PosixSetPlatformId(kPlatformWin32Nt);
  }

  // A stop in blocking mode whose receive time-out was refused waits for a datagram: one is
  // sent every few milliseconds while the stop runs, as a running server would.
  void StopWithTraffic() {
    std::atomic<bool> stopping{true};
    std::thread traffic([&] {
      const uint8_t junk[1] = {0};
      while (stopping.load()) {
        SendLoopback(port_, junk, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    side_->stop();
    stopping.store(false);
    traffic.join();
  }

  // The calls of one clean start that can fail, in their order. Each call of the start must
  // have its verdict, and each verdict of this start its call. The worker the start creates runs
  // beside it (on a slow machine its first sends and waits are recorded before the start has
  // returned): only the start's own thread's calls are the start's.
  std::vector<StartCall> RecordStartCalls() {
    InstallFakePlatform();
    ClearFakeCalls();
    side_->start();
    const int start = GetParam().start;
    std::vector<StartCall> calls;
    std::vector<const Verdict*> used;
    std::vector<std::pair<PlatformCallId, int>> seen; // every call of the start, with its option
    int made = FakeCallCount();
    for (int i = 0; i < made; ++i) {
      const FakeCall* c = FakeCallAt(i);
      if (c->thread != FakeThisThread()) continue;
      bool hasOption = c->call == kCallSetSockOpt;
      int option = hasOption ? (int)c->args[2] : 0;
      int ofItsKind = 1;
      for (const auto& earlier : seen)
        ofItsKind += earlier.first == c->call && earlier.second == option;
      seen.push_back({c->call, option});
      const Verdict* verdict = VerdictFor(c->call, option, start, ofItsKind);
      if (!verdict) {
        ADD_FAILURE() << "the start calls " << c->name
                      << (hasOption ? " (option " + std::to_string(option) + ")" : std::string())
                      << ", which has no verdict";
        continue;
      }
      used.push_back(verdict);
      if (verdict->outcome == kCannotFail) continue;
      int occurrence = 1;
      for (const StartCall& earlier : calls)
        occurrence += earlier.call == c->call;
      calls.push_back({c->call, occurrence, option, hasOption ? (int)c->args[3] : 0, verdict});
    }
    for (const Verdict* table : {kVerdicts, kReportListenerVerdicts}) {
      size_t rows = table == kVerdicts
                        ? sizeof kVerdicts / sizeof kVerdicts[0]
                        : sizeof kReportListenerVerdicts / sizeof kReportListenerVerdicts[0];
      for (size_t r = 0; r < rows; ++r) {
        const Verdict& v = table[r];
        if ((v.starts & start) == 0) continue;
        bool made = false;
        for (const Verdict* u : used)
          made = made || u == &v;
        EXPECT_TRUE(made) << "the verdict on " << PlatformCallName(v.call)
                          << (v.option ? " (option " + std::to_string(v.option) + ")"
                                       : std::string())
                          << " names a call this start no longer makes";
      }
    }
    EXPECT_EQ(side_->runState(), 1.0) << "a clean start runs";
    StopWithTraffic();
    RemoveFakePlatform();
    return calls;
  }

  const ModuleSide* side_ = nullptr;
  uint16_t port_ = 0;
  std::string folder_, file_;
};

TEST_P(StartFaultWalk, EveryFailingCallHasItsOutcomeAndLosesNothing) {
  std::vector<StartCall> calls = RecordStartCalls();
  for (PlatformCallId step :
       {kCallWsaStartup, kCallSocket, kCallIoctlSocket, kCallBind, kCallCreateThread}) {
    bool seen = false;
    for (const StartCall& call : calls)
      seen = seen || call.call == step;
    EXPECT_TRUE(seen) << PlatformCallName(step) << " is among the start's calls";
  }
  int entryQueries = 0;
  for (const StartCall& call : calls)
    entryQueries += call.call == kCallIsExecutableAddress;
  EXPECT_EQ(entryQueries, strcmp(side_->name, "client") == 0 ? 2 : 0)
      << "the client asks for both entry points";
  side_->readSettings();
  SettingsSnapshot fromFile;
  side_->snapshotSettings(&fromFile);
  const std::string fileBefore = ReadWholeFile(file_);
  const std::vector<std::string> folderBefore = ListFolder(folder_);

  for (const StartCall& call : calls) {
    SCOPED_TRACE(PlatformCallName(call.call) + std::string(" #") + std::to_string(call.occurrence) +
                 (call.option ? " option " + std::to_string(call.option) : std::string()));
    const Verdict& failure = *call.verdict;
    bool reported = failure.outcome == kReported;
    if (call.call == kCallSetSockOpt && call.option == kSoRcvBuf && !reported) {
      EXPECT_EQ(call.value, side_->udpReceiveBuffer) << "only the large receive queue is spared";
    }
    int descriptors = CountOpenDescriptors();

    InstallFakePlatform();
    ClearFakeCalls();
    FakeScriptResult(call.call, call.occurrence, failure.result, failure.error);
    side_->start();
    int boxes = FakeCountCalls(kCallMessageBoxA);
    EXPECT_EQ(side_->runState(), reported ? 0.0 : 1.0);
    if (reported) {
      ASSERT_EQ(boxes, 1);
      const FakeCall* box = FakeFindCall(kCallMessageBoxA, 1);
      EXPECT_STREQ(box->text[1], side_->title);
      if (call.call == kCallCreateThread) {
        EXPECT_STREQ(box->text[0], "Error while starting Tandemix.");
        EXPECT_EQ(box->args[0], (intptr_t)kMessageBoxIconError);
      } else if (call.call == kCallIsExecutableAddress) {
        EXPECT_EQ(std::string(box->text[0]).find("This simulator has no Tandemix entry points"),
                  0u);
        EXPECT_EQ(box->args[0], (intptr_t)kMessageBoxIconError);
        EXPECT_EQ(FakeCountCalls(kCallSocket), 0) << "no socket before the entry points are there";
      } else {
        Expected e = ExpectedReport(*side_, call);
        ASSERT_NE(e.step, nullptr);
        int number = call.call == kCallWsaStartup ? (int)failure.result : failure.error;
        char first[160];
        snprintf(first, sizeof first, "Network error %d on %s() in routine %s().\n", number,
                 e.function, e.step);
        EXPECT_EQ(std::string(box->text[0]).substr(0, strlen(first)), first);
        EXPECT_EQ(box->args[0], (intptr_t)kMessageBoxIconWarning);
      }
      EXPECT_FALSE(side_->endpointOpen());
      EXPECT_EQ(FakeSocketLayerUseCount(), 0);
    } else {
      EXPECT_EQ(boxes, 0);
    }
    StopWithTraffic();
    EXPECT_EQ(FakeCountCalls(kCallWritePrivateProfileStringA), 0) << "nothing is written";
    RemoveFakePlatform();

    EXPECT_EQ(side_->runState(), 0.0);
    EXPECT_FALSE(side_->endpointOpen());
    EXPECT_EQ(PosixSocketLayerUseCount(), 0);
    EXPECT_EQ(CountOpenDescriptors(), descriptors) << "no socket left open";
    EXPECT_EQ(ReadWholeFile(file_), fileBefore);
    EXPECT_EQ(ListFolder(folder_), folderBefore);
    SettingsSnapshot held;
    side_->snapshotSettings(&held);
    EXPECT_TRUE(held == fromFile) << "the settings held are the file's";

    // The next left click tries again, and works.
    side_->start();
    EXPECT_EQ(side_->runState(), 1.0);
    StopWithTraffic();
    EXPECT_EQ(PosixSocketLayerUseCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, StartFaultWalk,
    ::testing::Values(WalkCase{&kServerSide, kPlatformWin32Nt, "Server", kServerStart},
                      WalkCase{&kClientSide, kPlatformWin32Nt, "ClientNtFamily", kClientNtStart},
                      WalkCase{&kClientSide, kPlatformWin32Windows, "ClientWindows95Family",
                               kClient95Start}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.label); });

// A real bind failure, not a scripted one: another program holds the client's port without
// sharing it. The client reports it like every other step, as "BindSocket".
TEST(ClientBindFault, APortHeldByAnotherProgramIsReportedAsBindSocket) {
  PosixSetMessageBoxEcho(0);
  ResetHarnessHost(kHarnessClient);
  AttachToHarness(kClientSide);
  uint16_t port = HarnessPort(8);
  char ini[200];
  snprintf(ini, sizeof ini, "[Settings]\r\nSocketID=%u\r\n", (unsigned)SocketIdForPort(port));
  ASSERT_NE(EnterSettingsFolder(ini), nullptr);
  int holder = HoldUdpPortExclusively(port);
  ASSERT_GE(holder, 0);
  int descriptors = CountOpenDescriptors();
  PosixResetSystemRecord();

  kClientSide.start();
  PosixSystemRecord record = PosixReadSystemRecord();
  EXPECT_EQ(record.messageBoxes, 1);
  EXPECT_EQ(std::string(record.lastMessageText).substr(0, 50),
            std::string("Network error 10048 on bind() in routine BindSocket().\n").substr(0, 50));
  // The advice names the port and who may hold it, not IPX.
  char port_taken[80];
  snprintf(port_taken, sizeof port_taken, "UDP port %u (SocketID %u) is taken on this PC",
           (unsigned)port, (unsigned)SocketIdForPort(port));
  EXPECT_NE(strstr(record.lastMessageText, port_taken), nullptr) << record.lastMessageText;
  EXPECT_EQ(strstr(record.lastMessageText, "IPX"), nullptr);
  EXPECT_EQ(kClientSide.runState(), 0.0);
  EXPECT_FALSE(kClientSide.endpointOpen());
  EXPECT_EQ(PosixSocketLayerUseCount(), 0);
  EXPECT_EQ(CountOpenDescriptors(), descriptors);

  ReleaseUdpPort(holder);
  kClientSide.start();
  EXPECT_EQ(kClientSide.runState(), 1.0) << "once the port is free, the next start works";
  kClientSide.stop();
  LeaveSettingsFolder();
}

} // namespace

// Soak: many start/stop cycles of each engine, with traffic flowing and, in blocking mode, with
// none. After each run of cycles the process holds the descriptors and threads it held before,
// the socket layer's use count is zero, every stop ended within its bound, and none hung (a
// watchdog ends the process with a message if a cycle stops making progress). The cycles of a
// case are split over several test processes, which ctest runs side by side.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "gauge/module_side.h"
#include "host/host_interface.h"
#include "platform/posix/posix_standin.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

namespace {

const int kChunks = 4;
// A stop waits for the worker's pass: a receive that gives up after its poll period, a pause
// of Interval, then the stop's own 50 ms look. Far above that means the stop is stuck.
const uint64_t kStopBoundMs = 3000;
const uint64_t kWatchdogMs = 30000; // no cycle for this long: the process is hung

int CyclesPerChunk(void) {
  int total = TANDEMIX_SOAK_CYCLES;
  if (const char* text = getenv("TANDEMIX_SOAK_CYCLES")) total = atoi(text);
  if (total < kChunks) total = kChunks;
  return total / kChunks;
}

int CountEntries(const char* folder) {
  int count = 0;
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  while (struct dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}
int CountDescriptors(void) { return CountEntries("/proc/self/fd") - 1; } // less the listing's
int CountThreads(void) { return CountEntries("/proc/self/task"); }

// Ends the process when no cycle has finished for kWatchdogMs: a hung stop never returns, and
// a test that cannot end must say so rather than sit until ctest's time-out.
class Watchdog {
public:
  void Start(const char* what) {
    what_ = what;
    Feed();
    thread_ = std::thread([this] {
      while (!done_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (HarnessNowMs() - fedAt_.load() > kWatchdogMs) {
          fprintf(stderr, "soak: %s made no progress for %llu ms: hung\n", what_,
                  (unsigned long long)kWatchdogMs);
          fflush(stderr);
          abort();
        }
      }
    });
  }
  void Feed() { fedAt_.store(HarnessNowMs()); }
  void Stop() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
  }

private:
  const char* what_ = "";
  std::atomic<uint64_t> fedAt_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A stand-in server on loopback: Position datagrams to the client's port, every millisecond.
class LoopbackTraffic {
public:
  void Start(uint16_t port) {
    ASSERT_TRUE(OpenLoopbackSender());
    thread_ = std::thread([this, port] {
      uint8_t datagram[40] = {10};
      uint32_t n = 0;
      while (!done_.load()) {
        memcpy(datagram + 2, &n, 4);
        ++n;
        SendLoopback(port, datagram, sizeof datagram);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void Stop() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
    CloseLoopbackSender();
  }

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct SoakCase {
  const char* name;
  const ModuleSide* engine;
  bool traffic; // a server (for the client) or a running client (for the server) on the line
  int nonBlockingMode;
  int interval;
  int chunk;
};

// The case's figure file: written when the case passes, removed when it begins, so that a
// failed run leaves no figure of an earlier one.
std::string FigurePath(const SoakCase& c) {
  return std::string(TANDEMIX_FIGURES_DIR) + "/soak-" + c.name + "-" + std::to_string(c.chunk) +
         ".txt";
}

void WriteFigure(const SoakCase& c, int cycles, uint64_t longestStopMs) {
  char command[600];
  snprintf(command, sizeof command, "mkdir -p '%s'", TANDEMIX_FIGURES_DIR);
  if (system(command) != 0) return;
  FILE* f = fopen(FigurePath(c).c_str(), "w");
  if (!f) return;
  fprintf(f, "%s %d %llu\n", c.name, cycles, (unsigned long long)longestStopMs);
  fclose(f);
}

class Soak : public ::testing::TestWithParam<SoakCase> {};

TEST_P(Soak, StartStopCyclesLeakNothingAndEveryStopEndsInTime) {
  const SoakCase& c = GetParam();
  remove(FigurePath(c).c_str());
  PosixSetMessageBoxEcho(0);
  ResetHarnessHost(kHarnessServer);
  ResetHarnessHost(kHarnessClient);
  AttachSideToHarness(kServerSide, kHarnessServer);
  AttachSideToHarness(kClientSide, kHarnessClient);
  uint16_t port = HarnessPort(c.chunk);
  char ini[300];
  snprintf(ini, sizeof ini,
           "[Settings]\r\nSocketID=%u\r\nNonBlockingMode=%d\r\nInterval=%d\r\nUdpTransport=1\r\n"
           "BroadcastAddress=127.255.255.255\r\nPriority=1\r\n",
           (unsigned)SocketIdForPort(port), c.nonBlockingMode, c.interval);
  ASSERT_NE(EnterSettingsFolder(ini), nullptr);
  InstallSendCapture(); // nothing leaves this machine, whatever happens

  LoopbackTraffic sender;
  if (c.traffic && c.engine == &kClientSide) sender.Start(port);
  if (c.traffic && c.engine == &kServerSide)
    kClientSide.start(); // the server's datagrams land here
  // One cycle first: what a runtime starts once and keeps (ThreadSanitizer's own thread) is no
  // leak of the engine's.
  c.engine->start();
  c.engine->stop();
  int descriptors = CountDescriptors();
  int threads = CountThreads();
  int appliedBefore = HarnessUpdateCount(kHarnessClient);

  Watchdog watchdog;
  watchdog.Start(c.name);
  int cycles = CyclesPerChunk();
  uint64_t longestStop = 0;
  int failedStarts = 0, slowStops = 0;
  for (int i = 0; i < cycles; ++i) {
    c.engine->start();
    if (c.engine->runState() != 1.0) ++failedStarts;
    uint64_t begin = HarnessNowMs();
    c.engine->stop();
    uint64_t took = HarnessNowMs() - begin;
    if (took > longestStop) longestStop = took;
    if (took > kStopBoundMs || c.engine->runState() != 0.0) ++slowStops;
    watchdog.Feed();
  }
  watchdog.Stop();

  EXPECT_EQ(failedStarts, 0) << "every start runs (a leaked handle or socket shows here)";
  EXPECT_EQ(slowStops, 0) << "every stop ends within " << kStopBoundMs << " ms";
  EXPECT_EQ(PosixSocketLayerUseCount(), c.traffic && c.engine == &kServerSide ? 1 : 0);
  EXPECT_EQ(CountDescriptors(), descriptors) << "no descriptor left behind";
  EXPECT_EQ(CountThreads(), threads) << "no worker left behind";
  if (c.traffic) {
    EXPECT_GT(HarnessUpdateCount(kHarnessClient), appliedBefore) << "traffic flowed";
  }
  if (c.traffic && c.engine == &kServerSide) kClientSide.stop();
  if (c.traffic && c.engine == &kClientSide) sender.Stop();
  EXPECT_EQ(PosixSocketLayerUseCount(), 0);
  EXPECT_EQ(CapturedSendViolations(), 0);
  RemoveSendCapture();
  LeaveSettingsFolder();
  if (!HasFailure()) WriteFigure(c, cycles, longestStop);
  printf("soak %s chunk %d: %d cycles, longest stop %llu ms\n", c.name, c.chunk, cycles,
         (unsigned long long)longestStop);
}

std::vector<SoakCase> AllCases(void) {
  const SoakCase kinds[] = {
      {"ServerTraffic", &kServerSide, true, 1, 1, 0},
      {"ServerBlockingNoTraffic", &kServerSide, false, 0, 1, 0},
      {"ClientTraffic", &kClientSide, true, 1, 1, 0},
      {"ClientBlockingTraffic", &kClientSide, true, 0, 1, 0},
      {"ClientBlockingNoTraffic", &kClientSide, false, 0, 0, 0},
  };
  std::vector<SoakCase> cases;
  for (const SoakCase& kind : kinds)
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      SoakCase c = kind;
      c.chunk = chunk;
      cases.push_back(c);
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Engines, Soak, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SoakCase>& info) {
                           return std::string(info.param.name) + "_" +
                                  std::to_string(info.param.chunk);
                         });

} // namespace

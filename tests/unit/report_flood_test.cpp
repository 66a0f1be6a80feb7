// A flood of Reports at the running master: 10,000 a second from one address at its report
// port over loopback. The Broadcaster keeps its cadence (Positions a second beside a quiet
// second of the same run) and its memory (the heap in use and the resident size before and
// after), and the roster holds the one PC. The figures are printed; the bounds are generous
// for a loaded machine: the share of the quiet cadence, and no growth beyond noise.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/link_look.h"
#include "gauge/module_side.h"
#include "link/datagram.h"
#include "link/endpoint.h"
#include "link/report.h"
#include "platform/posix/posix_standin.h"
#include "server/client_roster.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

using namespace server_module;

namespace {

// A sanitizer's runtime keeps memory of its own beside the program's (shadow memory, its own
// allocator, which mallinfo does not see): there the figures are printed, not held to bounds.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
const bool kMemoryIsTheProgramsOwn = false;
#else
const bool kMemoryIsTheProgramsOwn = true;
#endif

// The worker's datagrams, counted and not sent at all (nothing of the server leaves the
// process); the flood's Reports go on to the loopback sender's socket.
std::atomic<long> gPositions{0};
int (*gSendOn)(PlatformSocket, const void*, int, int, const void*, int);
int CountPosition(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
                  int toLength) {
  if (length != kDatagramSize) return gSendOn(s, buffer, length, flags, to, toLength);
  if (((const uint8_t*)buffer)[0] == kDatagramPosition) gPositions.fetch_add(1);
  return length;
}

long ResidentKb(void) {
  FILE* f = fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * 4;
}

// Positions a second over `seconds`, the worker running.
double PositionsPerSecond(double seconds) {
  long before = gPositions.load();
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds((int)(seconds * 1000)));
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (double)(gPositions.load() - before) / elapsed;
}

TEST(ReportFlood, TenThousandReportsASecondChangeNeitherCadenceNorMemory) {
  PosixSetMessageBoxEcho(0);
  ResetHarnessHost(kHarnessServer);
  AttachSideToHarness(kServerSide, kHarnessServer);
  uint16_t port = HarnessPort(9);
  char ini[256];
  snprintf(ini, sizeof ini,
           "[Settings]\nSocketID=%u\nBroadcastAddress=127.255.255.255\nUdpTransport=1\n",
           (unsigned)SocketIdForPort(port));
  ASSERT_NE(EnterSettingsFolder(ini), nullptr);
  ASSERT_TRUE(OpenLoopbackSender());
  gSendOn = gPlatform.SendTo;
  OVERRIDE_PLATFORM_CALL(SendTo, CountPosition);

  kServerSide.start();
  ASSERT_EQ(kServerSide.runState(), 1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker under way
  double quiet = PositionsPerSecond(1.0);
  size_t heapBefore = mallinfo2().uordblks;
  long residentBefore = ResidentKb();
  uint32_t signsBefore = LinkSigns.load();

  ReportFields f;
  memset(&f, 0, sizeof f);
  f.state = kReportRunning;
  f.transport = kReportTransportUdp;
  f.socketId = SocketIdForPort(port);
  memcpy(f.name, "FLOOD", 5);
  f.nameLength = 5;
  uint8_t report[kReportSize];
  BuildReport(&f, report);
  std::atomic<bool> flooding{true};
  std::atomic<long> sent{0};
  std::thread flood([&] {
    // Ten Reports every millisecond, on a schedule that catches up after a late wake-up.
    auto next = std::chrono::steady_clock::now();
    while (flooding.load()) {
      for (int i = 0; i < 10; ++i)
        SendLoopback((uint16_t)(port + 1), report, kReportSize);
      sent.fetch_add(10);
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long sentBefore = sent.load();
  auto floodStart = std::chrono::steady_clock::now();
  double flooded = PositionsPerSecond(1.5);
  double floodSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
  double reportRate = (double)(sent.load() - sentBefore) / floodSeconds;
  flooding.store(false);
  flood.join();
  size_t heapAfter = mallinfo2().uordblks;
  long residentAfter = ResidentKb();
  uint32_t signs = LinkSigns.load() - signsBefore;
  RosterCopy roster;
  bool copied = ReadRoster(&roster);
  kServerSide.stop();
  CloseLoopbackSender();
  LeaveSettingsFolder();
  RestorePlatformCall(kCallSendTo);
  PosixSetMessageBoxEcho(1);

  printf("flood: %.0f Reports/s sent, %u taken by the worker (%.0f/s)\n", reportRate, signs,
         signs / floodSeconds);
  printf("cadence: %.1f Positions/s quiet, %.1f flooded (%.2fx)\n", quiet, flooded,
         flooded / quiet);
  printf("memory: heap in use %zu -> %zu bytes, resident %ld -> %ld kB\n", heapBefore, heapAfter,
         residentBefore, residentAfter);
  EXPECT_GE(reportRate, 5000.0) << "the flood reached at least half its rate";
  EXPECT_GT(quiet, 20.0) << "the worker passes";
  EXPECT_GE(flooded, 0.5 * quiet) << "the flood does not take the cadence";
  EXPECT_GT(signs, 0u) << "the worker took Reports";
  ASSERT_TRUE(copied);
  EXPECT_EQ(roster.count, 1) << "one address, one entry";
  if (kMemoryIsTheProgramsOwn) {
    EXPECT_LE(heapAfter, heapBefore + 64 * 1024) << "the heap does not grow with the flood";
    EXPECT_LE(residentAfter, residentBefore + 1024) << "nor the resident size";
  }
}

} // namespace

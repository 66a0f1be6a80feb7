// tandemix-bench-engines: the real server and client engines (native build, POSIX stand-in)
// measured on a real path: lag from the server's read of the position record to the client's
// write of it, loss and order, worker CPU, heap use in the loops, stop times, and fixed pass
// counts for callgrind.
//
// How the lag is taken without touching the module code: the benchmark's stand-in host keeps a
// sequence number and a CLOCK_MONOTONIC stamp in the server's position record (bytes 0-7 and
// 8-15). It refreshes them in the two platform calls that come right before the worker's next
// read of the record: after each send (the next pass reads at once when Interval is 0) and
// after each pause. So the stamp is the moment of the read, up to the few instructions between.
// On the client, the first fixed host entry point (called right after the record is written)
// reads the clock and the record: the difference is the lag; the sequence tells loss and order.
//
//   --role server        --port N --dest ADDR --interval MS --passes N --label TEXT
//                        [--clock-window-ms N]  (SystemClock raised for N ms from mid-run on)
//   --role client        --port N --interval MS --label TEXT --samples-out FILE --idle-ms N
//                        [--non-blocking 1] [--loop reference]  (the loop kept as it was)
//                        [--report 0]  (no Reports; by default, as shipped, one a second)
//   --reporters N        (server) N PCs on 127.0.0.10.. report to its report port once a second
//   --hold-report-port 1 (server) the report port held first: no listener, the pass without it
//   --dual 1             (server and client) both transports, as a PC with IPX and no
//                        UdpTransport key opens them: IPX is the POSIX stand-in's emulation
//                        (TANDEMIX_EMULATED_IPX must name the address every node stands for)
//   --role quiet         --port N --interval MS --ms N [--non-blocking 1] [--loop reference]
//                        (a client with no server: its worker's CPU and calls on a quiet line)
//   --role twin-sender   --port N --passes N --pace-us N  (each Position from 127.0.0.1, then
//                        from 127.0.0.2: one master reaching the client through two cards)
//   --role stop          --port N --reps N          (stop times, both engines in this process)
//   --role instr-server  --port N --passes N        (Interval 0, ends after N passes)
//   --role instr-client  --port N --passes N        (Interval 0, fed on loopback, N passes)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bench/bench_common.h"
#include "bench/reference_receiver.h"
#include "gauge/module_side.h"
#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

namespace {

const size_t kSampleCapacity = 2000000;
const uint64_t kPollUs = 10000; // the main thread's look at the workers
// The client's blocking receive comes back at least this often (link/endpoint.h), so a stop
// without traffic waits for at most one such period beyond the pause and its own 50 ms poll.
const double kClientReceivePollMs = 100.0;

typedef struct EngineOptions {
  const char* role;
  int port;
  const char* dest;
  int interval;
  long passes;
  const char* label;
  const char* samplesOut;
  long idleMs;
  long waitS;
  int reps;
  long clockWindowMs;
  int nonBlocking;
  int reference; // the client runs the reference loop (bench/reference_receiver.cpp)
  long ms;
  long paceUs;
  int report;    // the client's Report key: 1 (its default) sends a Report a second, 0 none
  int dual;      // both transports: no UdpTransport key, IPX offered (the stand-in's emulation)
  int reporters; // server: PCs that report to its report port once a second (127.0.0.x)
  int holdReportPort; // server: the report port held by another socket, so that its listener
                      // cannot open and the pass is the one without it
} EngineOptions;

// ---- The server's stand-in host: the stamp in the record ----

int (*gForwardSendTo)(PlatformSocket, const void*, int, int, const void*, int);
void (*gForwardSleep)(uint32_t);
std::atomic<long> gSends{0};
std::atomic<long> gBlockedSends{0}; // off loopback from the machine's own network: held back
std::atomic<long> gFailedSends{0};  // sends the platform refused
int gMaySendOffLoopback = 0;
std::atomic<int> gServerTid{0};
long gEndServerAfter = 0; // instr: end the loop after this many passes
bool gStampRecord = true;
// Both transports: each pass sends over UDP, then IPX (a 14-byte record); the record is stamped
// after the last send of the pass only, so that both copies of a pass carry one sequence.
bool gDualServer = false;
std::atomic<long> gStamps{0};
thread_local bool tServerWorker = false;

uint8_t* ServerRecord(void) { return HarnessGlobals(kHarnessServer) + kGlobalsPosition; }

void StampServerRecord(uint64_t seq) {
  uint8_t* record = ServerRecord();
  uint64_t now = MonotonicNs();
  memcpy(record, &seq, 8);
  memcpy(record + 8, &now, 8);
}

// Runs on the server's worker, right after each send: the next pass's record.
__attribute__((noinline)) int StampingSendTo(PlatformSocket s, const void* buffer, int length,
                                             int flags, const void* to, int toLength) {
  const uint8_t* address = (const uint8_t*)to;
  int loopback = toLength >= 8 && address[0] == kAddressFamilyInet && address[4] == 127;
  // The emulated IPX's record names no IPv4 address: the stand-in's own check of the address
  // it stands for decides (loopback, or a namespace of its own).
  int ipxRecord = toLength == 14 && address[0] == kAddressFamilyIpx;
  int result = length;
  if (loopback || ipxRecord || gMaySendOffLoopback)
    result = gForwardSendTo(s, buffer, length, flags, to, toLength);
  else
    gBlockedSends.fetch_add(1, std::memory_order_relaxed);
  if (result < 0) gFailedSends.fetch_add(1, std::memory_order_relaxed);
  long n = gSends.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!tServerWorker) {
    tServerWorker = true;
    gServerTid.store(CurrentThreadId());
    MarkThreadMeasured();
  }
  if (gEndServerAfter && n >= gEndServerAfter) kServerSide.endLoop();
  if (gDualServer && !ipxRecord) return result; // the pass's IPX copy is still to go
  long stamp = gStamps.fetch_add(1, std::memory_order_relaxed) + 1;
  if (gStampRecord) StampServerRecord((uint64_t)stamp + 1);
  return result;
}

// The server worker's other platform calls that are system calls (its sends are gSends):
// receives (the looks at the report port, and the Reports they took) and pauses; and its clock
// readings, which are none (a user-space read on both platforms) but show where it reads.
int (*gForwardServerRecvFrom)(PlatformSocket, void*, int, int, void*, int*);
uint32_t (*gForwardServerTickCount)(void);
std::atomic<long> gServerReceives{0};
std::atomic<long> gServerReportsTaken{0}; // receives that returned a 64-byte Report
std::atomic<long> gServerSleeps{0};
std::atomic<long> gServerClockReads{0};

__attribute__((noinline)) int CountingServerRecvFrom(PlatformSocket s, void* buffer, int length,
                                                     int flags, void* from, int* fromLength) {
  int received = gForwardServerRecvFrom(s, buffer, length, flags, from, fromLength);
  if (tServerWorker) {
    gServerReceives.fetch_add(1, std::memory_order_relaxed);
    if (received == 64) gServerReportsTaken.fetch_add(1, std::memory_order_relaxed);
  }
  return received;
}
__attribute__((noinline)) uint32_t CountingServerTickCount(void) {
  if (tServerWorker) gServerClockReads.fetch_add(1, std::memory_order_relaxed);
  return gForwardServerTickCount();
}

// After the worker's pause the stamp is taken anew: the read follows at once.
__attribute__((noinline)) void StampingSleep(uint32_t milliseconds) {
  if (tServerWorker) gServerSleeps.fetch_add(1, std::memory_order_relaxed);
  gForwardSleep(milliseconds);
  if (tServerWorker && gStampRecord) {
    uint64_t seq;
    memcpy(&seq, ServerRecord(), 8);
    StampServerRecord(seq);
  }
}

void InstallServerHost(void) {
  ResetHarnessHost(kHarnessServer);
  AttachSideToHarness(kServerSide, kHarnessServer);
  gMaySendOffLoopback = MaySendTo(0x01020304u); // any address off 127.0.0.0/8
  StampServerRecord(1);
  gForwardSendTo = gPlatform.SendTo;
  OVERRIDE_PLATFORM_CALL(SendTo, &StampingSendTo);
  gForwardSleep = gPlatform.Sleep;
  OVERRIDE_PLATFORM_CALL(Sleep, &StampingSleep);
  gForwardServerRecvFrom = gPlatform.RecvFrom;
  OVERRIDE_PLATFORM_CALL(RecvFrom, &CountingServerRecvFrom);
  gForwardServerTickCount = gPlatform.GetTickCount;
  OVERRIDE_PLATFORM_CALL(GetTickCount, &CountingServerTickCount);
}

// ---- The client's stand-in host: the fixed entry points see the record land ----

uint32_t gSamples[kSampleCapacity];
std::atomic<long> gApplied{0}; // distinct samples in order
std::atomic<uint64_t> gLastArrival{0};
std::atomic<int> gClientTid{0};
long gOutOfOrder = 0, gDuplicates = 0, gGaps = 0; // worker only until it is stopped
long gOverflowed = 0;                             // samples at the 2^32 ns ceiling
uint64_t gFirstSeq = 0, gLastSeq = 0;
long gEndClientAfter = 0;
thread_local bool tClientWorker = false;

__attribute__((noinline)) uint32_t BenchFetch(void) {
  uint64_t now = MonotonicNs();
  if (!tClientWorker) {
    tClientWorker = true;
    gClientTid.store(CurrentThreadId());
    MarkThreadMeasured();
  }
  const uint8_t* record = HarnessGlobals(kHarnessClient) + kGlobalsPosition;
  uint64_t seq, stamp;
  memcpy(&seq, record, 8);
  memcpy(&stamp, record + 8, 8);
  long n = gApplied.load(std::memory_order_relaxed);
  if (seq <= gLastSeq) {
    if (seq == gLastSeq)
      ++gDuplicates;
    else
      ++gOutOfOrder;
  } else {
    if (gLastSeq != 0 && seq > gLastSeq + 1) gGaps += (long)(seq - gLastSeq - 1);
    if (gFirstSeq == 0) gFirstSeq = seq;
    gLastSeq = seq;
    if ((size_t)n < kSampleCapacity) {
      uint64_t lag = now >= stamp ? now - stamp : 0;
      // A lag past 2^32 ns is kept as that value and counted, so the report can say so.
      if (lag > 0xFFFFFFFFull) ++gOverflowed;
      gSamples[n] = lag > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)lag;
    }
    gApplied.store(n + 1, std::memory_order_relaxed);
  }
  gLastArrival.store(now, std::memory_order_relaxed);
  if (gEndClientAfter && n + 1 >= gEndClientAfter) kClientSide.endLoop();
  return 0;
}
// The SystemClock datagrams land here (the stand-in's recorder behind it): which samples were
// applied while they came.
int (*gForwardSetLocalTime)(const LocalTimeRecord*);
std::atomic<long> gClockSets{0}; // SetLocalTime calls: two for each SystemClock applied
static const long kSetLocalTimeCallsPerClock = 2;
std::atomic<long> gClockFirstSample{-1};
std::atomic<long> gClockLastSample{-1};
// Every system call of the client's worker: receives, looks at what waits (ioctlsocket
// FIONREAD), waits (select) and those of them that ran out, and sleeps. The host's thread (the
// stop's 50 ms looks) is not counted.
thread_local bool tMainThread = false;
int (*gForwardRecvFrom)(PlatformSocket, void*, int, int, void*, int*);
int (*gForwardIoctlSocket)(PlatformSocket, uint32_t, uint32_t*);
int (*gForwardSelect)(PlatformSocket, uint32_t);
void (*gForwardClientSleep)(uint32_t);
std::atomic<long> gReceives{0};
std::atomic<long> gLooks{0};
std::atomic<long> gWaits{0};
std::atomic<long> gWaitsRunOut{0};
std::atomic<long> gSleeps{0};
std::atomic<int> gWorkerTid{0}; // the first thread other than the main one to make a call
thread_local bool tNoted = false;
void NoteWorker(void) {
  if (tNoted || tMainThread) return;
  tNoted = true;
  gWorkerTid.store(CurrentThreadId());
}
long WorkerCalls(void) { return gReceives.load() + gLooks.load() + gWaits.load() + gSleeps.load(); }
int CountingRecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                     int* fromLength) {
  NoteWorker();
  gReceives.fetch_add(1, std::memory_order_relaxed);
  return gForwardRecvFrom(s, buffer, length, flags, from, fromLength);
}
int CountingIoctlSocket(PlatformSocket s, uint32_t command, uint32_t* argument) {
  if (command == kFionread) gLooks.fetch_add(1, std::memory_order_relaxed);
  return gForwardIoctlSocket(s, command, argument);
}
int CountingSelect(PlatformSocket s, uint32_t timeoutMs) {
  NoteWorker();
  gWaits.fetch_add(1, std::memory_order_relaxed);
  int ready = gForwardSelect(s, timeoutMs);
  if (ready == 0) gWaitsRunOut.fetch_add(1, std::memory_order_relaxed);
  return ready;
}
int (*gForwardSelectEither)(PlatformSocket, PlatformSocket, uint32_t);
int CountingSelectEither(PlatformSocket first, PlatformSocket second, uint32_t timeoutMs) {
  NoteWorker();
  gWaits.fetch_add(1, std::memory_order_relaxed);
  int ready = gForwardSelectEither(first, second, timeoutMs);
  if (ready == 0) gWaitsRunOut.fetch_add(1, std::memory_order_relaxed);
  return ready;
}
void CountingSleep(uint32_t milliseconds) {
  if (!tMainThread) gSleeps.fetch_add(1, std::memory_order_relaxed);
  gForwardClientSleep(milliseconds);
}

int NotingSetLocalTime(const LocalTimeRecord* time) {
  long n = gApplied.load(std::memory_order_relaxed);
  if (gClockSets.fetch_add(1) == 0) gClockFirstSample.store(n);
  gClockLastSample.store(n);
  return gForwardSetLocalTime(time);
}

__attribute__((noinline)) void BenchUpdate(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

void InstallClientHost(void) {
  ResetHarnessHost(kHarnessClient);
  kClientSide.attach(HarnessServices(kHarnessClient), HarnessGlobals(kHarnessClient), &BenchFetch,
                     &BenchUpdate);
  gForwardSetLocalTime = gPlatform.SetLocalTime;
  OVERRIDE_PLATFORM_CALL(SetLocalTime, &NotingSetLocalTime);
}

// Only for the measured runs: callgrind's counts are of the module's calls alone.
void CountClientCalls(void) {
  gForwardRecvFrom = gPlatform.RecvFrom;
  OVERRIDE_PLATFORM_CALL(RecvFrom, &CountingRecvFrom);
  gForwardIoctlSocket = gPlatform.IoctlSocket;
  OVERRIDE_PLATFORM_CALL(IoctlSocket, &CountingIoctlSocket);
  gForwardSelect = gPlatform.Select;
  OVERRIDE_PLATFORM_CALL(Select, &CountingSelect);
  gForwardSelectEither = gPlatform.SelectEither;
  OVERRIDE_PLATFORM_CALL(SelectEither, &CountingSelectEither);
  gForwardClientSleep = gPlatform.Sleep;
  OVERRIDE_PLATFORM_CALL(Sleep, &CountingSleep);
}

void StartClientLoop(const EngineOptions* o) {
  if (o->reference)
    StartBenchReferenceClient();
  else
    kClientSide.start();
}

// ---- Settings ----

void EnterSettings(const EngineOptions* o, int interval, int withInterval) {
  char ini[512];
  char intervalLine[32] = "";
  if (withInterval) snprintf(intervalLine, sizeof intervalLine, "Interval=%d\n", interval);
  // Both transports: no UdpTransport key where IPX is offered, as on a PC with IPX.
  snprintf(ini, sizeof ini,
           "[Settings]\nSocketID=%u\nNonBlockingMode=%d\nStutters=0\nPriority=3\n"
           "%sBroadcastAddress=%s\nReport=%d\n%s",
           (unsigned)SocketIdForPort((uint16_t)o->port), o->nonBlocking,
           o->dual ? "" : "UdpTransport=1\n", o->dest, o->report, intervalLine);
  if (o->dual) {
    *kServerSide.ipxAvailable = 1;
    *kClientSide.ipxAvailable = 1;
  }
  if (!EnterSettingsFolder(ini)) {
    fprintf(stderr, "bench-engines: cannot make a settings folder\n");
    exit(1);
  }
}

typedef struct Snapshot {
  uint64_t cpuNs, wallNs;
  long count;
  long calls, waits, waitsRunOut, receives, looks, sleeps; // the client worker's
} Snapshot;

void TakeSnapshot(Snapshot* s, int tid, long count) {
  s->cpuNs = ThreadCpuNs(tid);
  s->wallNs = MonotonicNs();
  s->count = count;
  s->calls = WorkerCalls();
  s->waits = gWaits.load();
  s->waitsRunOut = gWaitsRunOut.load();
  s->receives = gReceives.load();
  s->looks = gLooks.load();
  s->sleeps = gSleeps.load();
}

// The client worker's system calls over the window: per applied datagram, and those that
// belong to no datagram (waits that ran out) per second.
void ReportCalls(JsonLine* line, const Snapshot* a, const Snapshot* b) {
  long n = b->count - a->count;
  double seconds = (double)(b->wallNs - a->wallNs) / 1e9;
  double per = n > 0 ? 1.0 / (double)n : 0;
  JsonLineNumber(line, "calls_per_datagram", (double)(b->calls - a->calls) * per);
  JsonLineNumber(line, "waits_per_datagram", (double)(b->waits - a->waits) * per);
  JsonLineNumber(line, "receives_per_datagram", (double)(b->receives - a->receives) * per);
  JsonLineNumber(line, "looks_per_datagram", (double)(b->looks - a->looks) * per);
  JsonLineNumber(line, "sleeps_per_datagram", (double)(b->sleeps - a->sleeps) * per);
  JsonLineNumber(line, "calls_per_datagram_without_run_out_waits",
                 (double)(b->calls - a->calls - (b->waitsRunOut - a->waitsRunOut)) * per);
  JsonLineNumber(line, "run_out_waits_per_s",
                 seconds > 0 ? (double)(b->waitsRunOut - a->waitsRunOut) / seconds : 0);
}

void ReportCpu(JsonLine* line, const Snapshot* a, const Snapshot* b) {
  long n = b->count - a->count;
  uint64_t cpu = b->cpuNs - a->cpuNs, wall = b->wallNs - a->wallNs;
  JsonLineInt(line, "window_datagrams", n);
  JsonLineNumber(line, "window_s", (double)wall / 1e9);
  JsonLineNumber(line, "cpu_ns_per_datagram", n > 0 ? (double)cpu / (double)n : 0);
  JsonLineNumber(line, "cpu_percent", wall ? 100.0 * (double)cpu / (double)wall : 0);
}

double TimedStopMs(void (*stop)(void)) {
  uint64_t t0 = MonotonicNs();
  stop();
  return (double)(MonotonicNs() - t0) / 1e6;
}

// ---- The clients' Reports at the server's report port ----

// A socket bound to 127.0.0.1's report port of the run without address reuse: the server's
// listener, which asks for reuse, cannot bind beside it.
int HoldReportPort(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)(port + 1));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (fd < 0 || bind(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    fprintf(stderr, "bench-engines: cannot hold the report port %d\n", port + 1);
    exit(1);
  }
  return fd;
}

std::atomic<bool> gReporting{false};
std::atomic<long> gReportsSent{0};

// `count` PCs, 127.0.0.10 on, each sending a running client's Report (type 0x71, layout 1,
// state 1) to the report port once a second, spread evenly over the second.
void ReportToServer(int port, int count) {
  int fds[64];
  for (int i = 0; i < count; ++i) {
    fds[i] = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in from;
    memset(&from, 0, sizeof from);
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F00000Au + (uint32_t)i);
    if (fds[i] < 0 || bind(fds[i], (struct sockaddr*)&from, sizeof from) != 0) {
      fprintf(stderr, "bench-engines: cannot bind reporter %d\n", i);
      exit(1);
    }
  }
  uint8_t report[64] = {0x71, 1, 0x40, 0x1F, 1, 1};
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)(port + 1));
  to.sin_addr.s_addr = htonl(0x7F000001u);
  uint64_t start = MonotonicNs();
  for (long tick = 0; gReporting.load(); ++tick) {
    int i = (int)(tick % count);
    uint64_t due = start + (uint64_t)tick * 1000000000ull / (uint64_t)count;
    uint64_t now = MonotonicNs();
    if (due > now) SleepMicroseconds((due - now) / 1000);
    if (sendto(fds[i], report, sizeof report, 0, (struct sockaddr*)&to, sizeof to) == 64)
      gReportsSent.fetch_add(1);
  }
  for (int i = 0; i < count; ++i)
    close(fds[i]);
}

// ---- Roles ----

int RunServer(const EngineOptions* o) {
  EnterSettings(o, o->interval, 1);
  int held = o->holdReportPort ? HoldReportPort(o->port) : -1;
  InstallServerHost();
  gDualServer = o->dual != 0;
  long sendsPerPass = gDualServer ? 2 : 1;
  kServerSide.start();
  if (kServerSide.runState() != 1.0) {
    fprintf(stderr, "bench-engines: the server engine did not start\n");
    return 1;
  }
  long warm = std::min(50L, o->passes / 10) * sendsPerPass;
  while (gSends.load() < warm)
    SleepMicroseconds(kPollUs);
  std::thread reporters;
  if (o->reporters > 0) {
    gReporting.store(true);
    reporters = std::thread(ReportToServer, o->port, std::min(o->reporters, 64));
    SleepMicroseconds(200000);
  }
  Snapshot a, b;
  TakeSnapshot(&a, gServerTid.load(), gSends.load());
  long receives0 = gServerReceives.load(), sleeps0 = gServerSleeps.load();
  long clockReads0 = gServerClockReads.load();
  uint64_t windowBegin = 0, windowEnd = 0;
  while (gSends.load() < o->passes * sendsPerPass) {
    SleepMicroseconds(kPollUs);
    if (o->clockWindowMs <= 0) continue;
    uint64_t now = MonotonicNs();
    if (windowBegin == 0 && gSends.load() >= o->passes * sendsPerPass / 2) {
      kServerSide.setRequests(0, 0, 1);
      windowBegin = now;
    } else if (windowBegin != 0 && windowEnd == 0 &&
               now - windowBegin >= (uint64_t)o->clockWindowMs * 1000000ull) {
      kServerSide.setRequests(0, 0, 0);
      windowEnd = now;
    }
  }
  TakeSnapshot(&b, gServerTid.load(), gSends.load());
  long receives = gServerReceives.load() - receives0, sleeps = gServerSleeps.load() - sleeps0;
  long clockReads = gServerClockReads.load() - clockReads0;
  // The reporters end first, and the worker gets three of its looks' time to take what is
  // queued: every Report sent must then have been taken, none lost to the spaced looks.
  gReporting.store(false);
  if (reporters.joinable()) {
    reporters.join();
    SleepMicroseconds(300000);
  }
  double stopMs = TimedStopMs(kServerSide.stop);
  if (held >= 0) close(held);

  JsonLine line;
  JsonLineBegin(&line, "server", o->label);
  JsonLineInt(&line, "interval", o->interval);
  JsonLineInt(&line, "sent", gSends.load());
  JsonLineInt(&line, "dual", o->dual);
  JsonLineInt(&line, "reporters", o->reporters);
  JsonLineInt(&line, "report_listener", !o->holdReportPort);
  JsonLineInt(&line, "reports_sent", gReportsSent.load());
  JsonLineInt(&line, "reports_taken", gServerReportsTaken.load());
  {
    // The worker's system calls over the window, per pass: its sends, its receives (the looks
    // and the Reports they took) and its pauses.
    long passes = (b.count - a.count) / sendsPerPass;
    double per = passes > 0 ? 1.0 / (double)passes : 0;
    JsonLineInt(&line, "window_passes", passes);
    JsonLineNumber(&line, "syscalls_per_pass",
                   (double)(b.count - a.count + receives + sleeps) * per);
    JsonLineNumber(&line, "sends_per_pass", (double)(b.count - a.count) * per);
    JsonLineNumber(&line, "receives_per_pass", (double)receives * per);
    JsonLineNumber(&line, "sleeps_per_pass", (double)sleeps * per);
    JsonLineNumber(&line, "clock_reads_per_pass", (double)clockReads * per);
  }
  JsonLineInt(&line, "sends_per_datagram", sendsPerPass);
  JsonLineInt(&line, "blocked_sends", gBlockedSends.load());
  JsonLineInt(&line, "failed_sends", gFailedSends.load());
  if (o->clockWindowMs > 0)
    JsonLineNumber(&line, "clock_window_ms", (double)(windowEnd - windowBegin) / 1e6);
  ReportCpu(&line, &a, &b);
  JsonLineInt(&line, "worker_allocations", MeasuredAllocations());
  JsonLineNumber(&line, "stop_ms", stopMs);
  JsonLineEnd(&line);
  LeaveSettingsFolder();
  return 0;
}

// The client of the lag and quiet-line runs: its settings at the run's Interval, the host, the
// counted calls, then its start; false (and a line on stderr) when the engine did not start.
bool StartCountedClient(const EngineOptions* o) {
  EnterSettings(o, o->interval, 1);
  InstallClientHost();
  CountClientCalls();
  StartClientLoop(o);
  if (kClientSide.runState() == 1.0) return true;
  fprintf(stderr, "bench-engines: the client engine did not start\n");
  return false;
}

int RunClient(const EngineOptions* o) {
  if (!StartCountedClient(o)) return 1;
  uint64_t started = MonotonicNs();
  while (gApplied.load() == 0 && MonotonicNs() - started < (uint64_t)o->waitS * 1000000000ull)
    SleepMicroseconds(kPollUs);
  Snapshot a = {0, 0, 0, 0, 0, 0, 0, 0, 0}, b = a;
  bool haveFirst = false;
  long seen = -1;
  for (;;) {
    long applied = gApplied.load();
    if (applied == 0) break; // nothing came at all
    if (applied != seen) {
      seen = applied;
      if (!haveFirst && applied >= 20) {
        TakeSnapshot(&a, gClientTid.load(), applied);
        haveFirst = true;
      } else if (haveFirst) {
        TakeSnapshot(&b, gClientTid.load(), applied);
      }
    }
    if (o->passes > 0 && applied >= o->passes) break;
    // The arrival first, then the clock: the other order could see an arrival from after
    // the clock reading and take the difference for a long silence.
    uint64_t lastArrival = gLastArrival.load();
    uint64_t now = MonotonicNs();
    if (now > lastArrival && now - lastArrival > (uint64_t)o->idleMs * 1000000ull) break;
    SleepMicroseconds(kPollUs);
  }
  double stopMs = TimedStopMs(kClientSide.stop);

  long applied = gApplied.load();
  size_t stored = (size_t)std::min<long>(applied, (long)kSampleCapacity);
  WriteSamplesMicroseconds(o->samplesOut, gSamples, stored);
  LagStats stats;
  SummarizeLag(gSamples, stored, &stats);
  JsonLine line;
  JsonLineBegin(&line, "client", o->label);
  JsonLineInt(&line, "interval", o->interval);
  JsonLineInt(&line, "non_blocking", o->nonBlocking);
  JsonLineText(&line, "loop", o->reference ? "reference" : "new");
  JsonLineInt(&line, "report", o->report);
  JsonLineInt(&line, "dual", o->dual);
  JsonLineInt(&line, "applied", applied);
  JsonLineInt(&line, "first_seq", (long long)gFirstSeq);
  JsonLineInt(&line, "last_seq", (long long)gLastSeq);
  JsonLineInt(&line, "gaps", gGaps);
  JsonLineInt(&line, "out_of_order", gOutOfOrder);
  JsonLineInt(&line, "duplicates", gDuplicates);
  JsonLineLag(&line, "lag", &stats);
  JsonLineInt(&line, "lag_overflowed", (long long)gOverflowed);
  JsonLineInt(&line, "receives", gReceives.load());
  JsonLineInt(&line, "looks", gLooks.load());
  // The SystemClock datagrams applied, as the report counts them against the server's sends.
  JsonLineInt(&line, "clock_sets", gClockSets.load() / kSetLocalTimeCallsPerClock);
  JsonLineInt(&line, "clock_first_sample", gClockFirstSample.load());
  JsonLineInt(&line, "clock_last_sample", gClockLastSample.load());
  if (haveFirst && b.count > a.count) {
    ReportCpu(&line, &a, &b);
    ReportCalls(&line, &a, &b);
  }
  JsonLineInt(&line, "worker_allocations", MeasuredAllocations());
  JsonLineNumber(&line, "stop_ms", stopMs);
  JsonLineEnd(&line);
  LeaveSettingsFolder();
  return 0;
}

// A client on a quiet line (nothing sent to its port): the worker's CPU and its calls a second.
int RunQuiet(const EngineOptions* o) {
  if (!StartCountedClient(o)) return 1;
  while (gWorkerTid.load() == 0)
    SleepMicroseconds(1000);
  SleepMicroseconds(200000); // past the start
  Snapshot a, b;
  TakeSnapshot(&a, gWorkerTid.load(), 0);
  SleepMicroseconds((uint64_t)o->ms * 1000);
  TakeSnapshot(&b, gWorkerTid.load(), 0);
  kClientSide.stop();
  double seconds = (double)(b.wallNs - a.wallNs) / 1e9;
  JsonLine line;
  JsonLineBegin(&line, "quiet", o->label);
  JsonLineInt(&line, "interval", o->interval);
  JsonLineInt(&line, "non_blocking", o->nonBlocking);
  JsonLineText(&line, "loop", o->reference ? "reference" : "new");
  JsonLineNumber(&line, "window_s", seconds);
  JsonLineNumber(&line, "cpu_percent",
                 100.0 * (double)(b.cpuNs - a.cpuNs) / (double)(b.wallNs - a.wallNs));
  JsonLineNumber(&line, "cpu_us_per_s", (double)(b.cpuNs - a.cpuNs) / 1000.0 / seconds);
  JsonLineNumber(&line, "calls_per_s", (double)(b.calls - a.calls) / seconds);
  JsonLineNumber(&line, "waits_per_s", (double)(b.waits - a.waits) / seconds);
  JsonLineNumber(&line, "receives_per_s", (double)(b.receives - a.receives) / seconds);
  JsonLineNumber(&line, "sleeps_per_s", (double)(b.sleeps - a.sleeps) / seconds);
  JsonLineInt(&line, "worker_allocations", MeasuredAllocations());
  JsonLineEnd(&line);
  LeaveSettingsFolder();
  return 0;
}

// One master reaching the client through two cards: each Position datagram (sequence and stamp
// in the record, as the server's stand-in host puts them) goes out from 127.0.0.1 and right
// after from 127.0.0.2, to the loopback broadcast. The client follows the first address and
// refuses every datagram of the second.
int BindedSender(const char* address) {
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address, &a.sin_addr);
  if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    perror("bench-engines: bind");
    exit(1);
  }
  return fd;
}

int RunTwinSender(const EngineOptions* o) {
  int first = BindedSender("127.0.0.1"), second = BindedSender("127.0.0.2");
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)o->port);
  inet_pton(AF_INET, "127.255.255.255", &to.sin_addr);
  uint8_t datagram[40];
  memset(datagram, 0, sizeof datagram);
  datagram[0] = 10; // Position
  long sent = 0, failed = 0;
  uint64_t begin = MonotonicNs();
  for (long seq = 1; seq <= o->passes; ++seq) {
    uint64_t due = begin + (uint64_t)(seq - 1) * (uint64_t)o->paceUs * 1000ull;
    while (MonotonicNs() < due)
      SleepMicroseconds(50);
    uint64_t stamp = MonotonicNs();
    memcpy(datagram + 2, &seq, 8);
    memcpy(datagram + 10, &stamp, 8);
    for (int fd : {first, second}) {
      if (sendto(fd, datagram, sizeof datagram, 0, (struct sockaddr*)&to, sizeof to) == 40)
        ++sent;
      else
        ++failed;
    }
  }
  close(first);
  close(second);
  JsonLine line;
  JsonLineBegin(&line, "twin-sender", o->label);
  JsonLineInt(&line, "sent", o->passes); // each sequence once from each address
  JsonLineInt(&line, "datagrams", sent);
  JsonLineInt(&line, "failed_sends", failed);
  JsonLineEnd(&line);
  return 0;
}

void ReportStops(const char* label, double* ms, int n, double boundMs) {
  std::sort(ms, ms + n);
  JsonLine line;
  JsonLineBegin(&line, "stop", label);
  JsonLineInt(&line, "reps", n);
  JsonLineNumber(&line, "min_ms", ms[0]);
  JsonLineNumber(&line, "median_ms", ms[n / 2]);
  JsonLineNumber(&line, "max_ms", ms[n - 1]);
  JsonLineNumber(&line, "bound_ms", boundMs);
  JsonLineEnd(&line);
}

// The stop lands at spread-out moments of the worker's pass and of the client's receive poll.
uint64_t StopDelayUs(int rep) { return 20000 + (uint64_t)((rep * 37) % 200) * 1000; }

int RunStops(const EngineOptions* o) {
  // No Interval in the file: each module runs at its default (server 5 ms, client 1 ms).
  EnterSettings(o, 0, 0);
  PosixSetMessageBoxEcho(1);
  InstallServerHost();
  gStampRecord = false;
  InstallClientHost();
  const int reps = std::min(o->reps, 64);
  double ms[64];
  const double clientBound = 50.0 + 1.0 + kClientReceivePollMs;

  for (int i = 0; i < reps; ++i) {
    kClientSide.start();
    SleepMicroseconds(StopDelayUs(i));
    ms[i] = TimedStopMs(kClientSide.stop);
  }
  ReportStops("client, blocking, no traffic", ms, reps, clientBound);

  kServerSide.start();
  for (int i = 0; i < reps; ++i) {
    kClientSide.start();
    SleepMicroseconds(StopDelayUs(i));
    ms[i] = TimedStopMs(kClientSide.stop);
  }
  kServerSide.stop();
  ReportStops("client, blocking, with traffic", ms, reps, clientBound);

  // Non-blocking at the default Interval 1: the wait of 1 ms is what the stop waits beyond its
  // 50 ms look.
  PosixSetMessageBoxEcho(1);
  {
    EngineOptions nb = *o;
    nb.nonBlocking = 1;
    LeaveSettingsFolder();
    EnterSettings(&nb, 0, 0);
  }
  for (int i = 0; i < reps; ++i) {
    kClientSide.start();
    SleepMicroseconds(StopDelayUs(i));
    ms[i] = TimedStopMs(kClientSide.stop);
  }
  ReportStops("client, non-blocking, no traffic", ms, reps, 50.0 + 1.0 + kClientReceivePollMs);
  LeaveSettingsFolder();
  EnterSettings(o, 0, 0);

  for (int i = 0; i < reps; ++i) {
    kServerSide.start();
    SleepMicroseconds(StopDelayUs(i));
    ms[i] = TimedStopMs(kServerSide.stop);
  }
  ReportStops("server, no client", ms, reps, 50.0 + 5.0 + 100.0);

  kClientSide.start();
  for (int i = 0; i < reps; ++i) {
    kServerSide.start();
    SleepMicroseconds(StopDelayUs(i));
    ms[i] = TimedStopMs(kServerSide.stop);
  }
  kClientSide.stop();
  ReportStops("server, with a client", ms, reps, 50.0 + 5.0 + 100.0);
  LeaveSettingsFolder();
  return 0;
}

int RunInstrServer(const EngineOptions* o) {
  EnterSettings(o, 0, 1);
  InstallServerHost();
  gStampRecord = false;
  gEndServerAfter = o->passes;
  kServerSide.start();
  while (gSends.load() < o->passes)
    SleepMicroseconds(kPollUs);
  kServerSide.stop();
  JsonLine line;
  JsonLineBegin(&line, "instr-server", o->label);
  JsonLineInt(&line, "passes", gSends.load());
  JsonLineInt(&line, "worker_allocations", MeasuredAllocations());
  JsonLineEnd(&line);
  LeaveSettingsFolder();
  return 0;
}

// Feeds the client's socket on loopback with Position datagrams until told to end.
std::atomic<int> gFeeding{1};
void FeedClient(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint8_t datagram[40];
  memset(datagram, 0, sizeof datagram);
  datagram[0] = 10; // Position
  for (uint64_t seq = 1; gFeeding.load(); ++seq) {
    memcpy(datagram + 2, &seq, 8);
    sendto(fd, datagram, sizeof datagram, 0, (struct sockaddr*)&to, sizeof to);
    SleepMicroseconds(20);
  }
  close(fd);
}

int RunInstrClient(const EngineOptions* o) {
  EnterSettings(o, 0, 1);
  InstallClientHost();
  gEndClientAfter = o->passes;
  StartClientLoop(o);
  std::thread feeder(FeedClient, o->port);
  while (gApplied.load() < o->passes)
    SleepMicroseconds(kPollUs);
  gFeeding.store(0);
  feeder.join();
  kClientSide.stop();
  JsonLine line;
  JsonLineBegin(&line, "instr-client", o->label);
  JsonLineInt(&line, "passes", gApplied.load() + gDuplicates + gOutOfOrder);
  JsonLineInt(&line, "worker_allocations", MeasuredAllocations());
  JsonLineEnd(&line);
  LeaveSettingsFolder();
  return 0;
}

void Usage(void) {
  fprintf(stderr,
          "usage: tandemix-bench-engines --role server|client|stop|instr-server|instr-client\n"
          "       --port N [--dest ADDR] [--interval MS] [--passes N] [--label TEXT]\n"
          "       [--samples-out FILE] [--idle-ms N] [--wait-s N] [--reps N]\n"
          "       [--non-blocking 0|1] [--loop new|reference] [--ms N] [--pace-us N]\n"
          "       [--dual 1]\n"
          "       [--report 0|1] [--reporters N] [--hold-report-port 0|1]\n");
  exit(2);
}

} // namespace

int main(int argc, char** argv) {
  tMainThread = true;
  EngineOptions o = {"", 0, "127.255.255.255", -1, -1, "", NULL, 1500, 30, 20, 0, 0, 0, 0, 0, 1, 0,
                     0,  0};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : NULL;
    if (!v) Usage();
    if (!strcmp(a, "--role"))
      o.role = v;
    else if (!strcmp(a, "--port"))
      o.port = atoi(v);
    else if (!strcmp(a, "--dest"))
      o.dest = v;
    else if (!strcmp(a, "--interval"))
      o.interval = atoi(v);
    else if (!strcmp(a, "--passes"))
      o.passes = atol(v);
    else if (!strcmp(a, "--label"))
      o.label = v;
    else if (!strcmp(a, "--samples-out"))
      o.samplesOut = v;
    else if (!strcmp(a, "--idle-ms"))
      o.idleMs = atol(v);
    else if (!strcmp(a, "--wait-s"))
      o.waitS = atol(v);
    else if (!strcmp(a, "--reps"))
      o.reps = atoi(v);
    else if (!strcmp(a, "--clock-window-ms"))
      o.clockWindowMs = atol(v);
    else if (!strcmp(a, "--non-blocking"))
      o.nonBlocking = atoi(v);
    else if (!strcmp(a, "--loop"))
      o.reference = !strcmp(v, "reference");
    else if (!strcmp(a, "--ms"))
      o.ms = atol(v);
    else if (!strcmp(a, "--pace-us"))
      o.paceUs = atol(v);
    else if (!strcmp(a, "--report"))
      o.report = atoi(v);
    else if (!strcmp(a, "--dual"))
      o.dual = atoi(v);
    else if (!strcmp(a, "--reporters"))
      o.reporters = atoi(v);
    else if (!strcmp(a, "--hold-report-port"))
      o.holdReportPort = atoi(v);
    else
      Usage();
    ++i;
  }
  if (o.port <= 0) Usage();
  PosixSetMessageBoxEcho(1); // a failed start says why on standard error
  if (!strcmp(o.role, "server") && o.interval >= 0 && o.passes > 0) return RunServer(&o);
  if (!strcmp(o.role, "client") && o.interval >= 0) return RunClient(&o);
  if (!strcmp(o.role, "stop")) return RunStops(&o);
  if (!strcmp(o.role, "quiet") && o.interval >= 0 && o.ms > 0) return RunQuiet(&o);
  if (!strcmp(o.role, "twin-sender") && o.passes > 0 && o.paceUs > 0) return RunTwinSender(&o);
  if (!strcmp(o.role, "instr-server") && o.passes > 0) return RunInstrServer(&o);
  if (!strcmp(o.role, "instr-client") && o.passes > 0) return RunInstrClient(&o);
  Usage();
  return 2;
}

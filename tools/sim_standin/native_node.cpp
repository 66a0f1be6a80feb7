// tandemix-node: a native stand-in PC that runs one engine (the server's Broadcaster or the
// client's Receiver) against a HostGlobals block and a recording HostServices table, on the
// POSIX stand-in. It takes the same commands and prints the same JSON state as tandemix-host,
// so the end-to-end tests can put one in each network namespace.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "gauge/module_side.h"
#include "host/host_interface.h"
#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "tools/sim_standin/host_common.h"

static HostRecord gHost;
alignas(64) static uint8_t gGlobalsBlock[8192];
static void* gServices[kHostServicesTableSize];
static int gIsClient = 1;
static const ModuleSide* gSide = &kClientSide;

static uint64_t NowMicros(void) {
  return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A slot this host does not serve: the argument count is unknown, so going on would corrupt
// the stack.
static void StopAtUnnamedSlot(int, int) {
  gHost.unknownSlotCalls++;
  fprintf(stderr, "tandemix-node: a module called a host service slot this host has not got\n");
  fflush(stderr);
  abort();
}

// A left click on the gauge: start when stopped, else stop.
static void ToggleEngine(void) {
  if (gSide->runState() == 0.0)
    gSide->start();
  else
    gSide->stop();
}

// ---- Nothing leaves this machine ----
// A datagram to an address outside the loopback range goes out only from a network namespace
// that is not the machine's own. The caller names the machine's namespace in
// TANDEMIX_MACHINE_NETNS (as /proc/self/ns/net reads there); without it, only loopback is open.
static int gInOwnNetwork;
static std::atomic<uint32_t> gBlockedSends{0};
static std::atomic<uint32_t> gSends{0}; // every send that went out, the engine's and its Reports
static int InOwnNetworkNamespace(void) {
  const char* machine = getenv("TANDEMIX_MACHINE_NETNS");
  char self[64] = {0};
  if (!machine || !machine[0]) return 0;
  if (readlink("/proc/self/ns/net", self, sizeof self - 1) <= 0) return 0;
  return strcmp(self, machine) != 0;
}
static int GuardedSendTo(PlatformSocket s, const void* buffer, int length, int flags,
                         const void* to, int toLength) {
  const uint8_t* address = (const uint8_t*)to;
  int loopback = to && toLength >= 8 && address[0] == kAddressFamilyInet && address[4] == 127;
  // A record of the stand-in's emulated IPX names no IPv4 address: the stand-in's own check of
  // the address it stands for decides, as for every send.
  int ipxRecord = to && toLength == 14 && address[0] == kAddressFamilyIpx;
  if (!loopback && !ipxRecord && !gInOwnNetwork) {
    gBlockedSends++;
    return kSocketError;
  }
  int sent = kPlatformDefaultCalls.SendTo(s, buffer, length, flags, to, toLength);
  if (sent != kSocketError) gSends++;
  return sent;
}

// Sockets the engine created: a client that refuses to start opens none.
static std::atomic<uint32_t> gSocketsOpened{0};
static PlatformSocket CountedSocket(int family, int type, int protocol) {
  PlatformSocket s = kPlatformDefaultCalls.Socket(family, type, protocol);
  if (s != kInvalidSocket) gSocketsOpened++;
  return s;
}

// ---- What the engine's worker meets: its receives' errors and its rests ----
// A client's worker rests only after a failure: a healthy one waits in select and never sleeps.
// The node's own threads (this one and the command reader) are not counted.
static thread_local int tNodeThread = 0;
static std::atomic<uint32_t> gWorkerRests{0}, gWorkerRestMs{0};
static void CountedSleep(uint32_t milliseconds) {
  if (!tNodeThread) {
    gWorkerRests++;
    gWorkerRestMs += milliseconds;
  }
  kPlatformDefaultCalls.Sleep(milliseconds);
}
// Receives that failed for an ICMP answer to an earlier send (WSAECONNRESET, WSAENETRESET), and
// the ones that failed otherwise; an empty queue or a time-out is no failure.
static std::atomic<uint32_t> gIcmpReceives{0}, gFailedReceives{0};
static int CountedRecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                           int* fromLength) {
  int received = kPlatformDefaultCalls.RecvFrom(s, buffer, length, flags, from, fromLength);
  if (received != kSocketError) return received;
  int error = kPlatformDefaultCalls.WsaGetLastError();
  if (error == kWsaEConnReset || error == kWsaENetReset)
    gIcmpReceives++;
  else if (error != kWsaEWouldBlock && error != kWsaETimedOut && error != kWsaEMsgSize)
    gFailedReceives++;
  return received;
}

// ---- Commands from standard input, read by a thread of their own ----
static const int kQueueSize = 64;
static char gQueue[kQueueSize][160];
static std::atomic<uint32_t> gQueueHead{0}, gQueueTail{0};
static std::atomic<int> gInputClosed{0};

static uint32_t PLATFORM_CALLBACK ReadCommands(void*) {
  tNodeThread = 1;
  char line[160];
  while (fgets(line, sizeof line, stdin)) {
    // Wait for room rather than drop a command; the host's thread drains the queue often.
    while (gQueueHead.load() - gQueueTail.load() >= (uint32_t)kQueueSize)
      gPlatform.Sleep(5);
    uint32_t head = gQueueHead.load();
    memcpy(gQueue[head % kQueueSize], line, sizeof line);
    gQueueHead.store(head + 1);
  }
  gInputClosed = 1;
  return 0;
}

static char gLastError[128];

static void PrintState(void) {
  static char text[16384];
  JsonBuffer json;
  JsonBegin(&json, text, sizeof text);
  JsonString(&json, "host", "native");
  WriteHostStateJson(&gHost, &json, gIsClient ? "client" : "server", gSide->runState());
  PosixSystemRecord sys = PosixReadSystemRecord();
  JsonUnsigned(&json, "system_clock_sets", sys.localTimeSets);
  JsonUnsigned(&json, "system_clock_refusal", sys.localTimeRefusal);
  const LocalTimeRecord& t = sys.lastLocalTime;
  JsonClock(&json, "last_system_clock", t.year, t.month, t.day, t.hour, t.minute, t.second,
            t.milliseconds);
  const LocalTimeRecord& b = sys.localTimeBeforeLast;
  JsonClock(&json, "system_clock_before_last", b.year, b.month, b.day, b.hour, b.minute, b.second,
            b.milliseconds);
  JsonUnsigned(&json, "shutdowns", sys.shutdowns);
  JsonUnsigned(&json, "shutdown_flags", sys.lastShutdownFlags);
  JsonUnsigned(&json, "privilege_requests", sys.shutdownPrivilegeRequests);
  JsonUnsigned(&json, "message_boxes", sys.messageBoxes);
  JsonString(&json, "last_message", sys.lastMessageText);
  if (gSide->readRequests) {
    int shutdown = 0, simClock = 0, systemClock = 0;
    gSide->readRequests(&shutdown, &simClock, &systemClock);
    JsonOpen(&json, "requests", '{');
    JsonInt(&json, "shutdown", shutdown);
    JsonInt(&json, "sim_clock", simClock);
    JsonInt(&json, "system_clock", systemClock);
    JsonCloseObject(&json);
  }
  JsonUnsigned(&json, "blocked_sends", gBlockedSends.load());
  JsonUnsigned(&json, "sends", gSends.load());
  JsonUnsigned(&json, "worker_rests", gWorkerRests.load());
  JsonUnsigned(&json, "worker_rest_ms", gWorkerRestMs.load());
  JsonUnsigned(&json, "icmp_receives", gIcmpReceives.load());
  JsonUnsigned(&json, "failed_receives", gFailedReceives.load());
  JsonUnsigned(&json, "sockets_opened", gSocketsOpened.load());
  JsonInt(&json, "own_network", gInOwnNetwork);
  JsonString(&json, "error", gLastError);
  JsonEnd(&json);
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// Returns 0 when the node is to end.
static int RunCommand(const char* line) {
  HostCommand c;
  ParseHostCommand(line, &c);
  gLastError[0] = 0;
  switch (c.kind) {
  case kCommandNone: return 1;
  case kCommandInvalid: snprintf(gLastError, sizeof gLastError, "%s", c.error); break;
  case kCommandLeft: ToggleEngine(); break;
  case kCommandLight: SetHostLight(&gHost, (uint8_t)c.a, (int)c.b); break;
  case kCommandClock: SetHostClock(&gHost, (int)c.a, (int)c.b, (int)c.c, (int)c.d, (int)c.e); break;
  case kCommandFly: gHost.flying = c.a != 0; break;
  case kCommandLag: StartLagFigures(&gHost); break;
  case kCommandState: break;
  case kCommandQuit: return 0;
  case kCommandRequest:
    if (!gSide->setRequests)
      snprintf(gLastError, sizeof gLastError, "request: only a server raises requests");
    else
      gSide->setRequests((int)c.a, (int)c.b, (int)c.c);
    break;
  default:
    snprintf(gLastError, sizeof gLastError, "this native host has no gauge or dialogs");
    break;
  }
  PrintState();
  return 1;
}

static void Usage(void) {
  fprintf(stderr,
          "usage: tandemix-node --side server|client [--fly] [--clock-runs] [--report-ms N]\n"
          "                     [--step-ms N] [--seconds N] [--drive-root DIR] [--start]\n"
          "                     [--unmapped-entry fetch|update]\n");
}

int main(int argc, char** argv) {
  const char* side = NULL;
  int start = 0;
  StandinOptions options;
  InitStandinOptions(&options);
  for (int i = 1; i < argc; ++i) {
    int taken = TakeStandinOption(argc, argv, &i, &options);
    if (taken == 1) continue;
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : NULL;
    if (taken == 0 && !strcmp(a, "--side") && next)
      side = argv[++i];
    else if (taken == 0 && !strcmp(a, "--start"))
      start = 1;
    else if (taken == 0 && !strcmp(a, "--drive-root") && next)
      PosixSetDriveRoot(argv[++i]);
    else {
      Usage();
      return 2;
    }
  }
  if (!side || (strcmp(side, "server") && strcmp(side, "client"))) {
    Usage();
    return 2;
  }
  gIsClient = !strcmp(side, "client");
  gSide = gIsClient ? &kClientSide : &kServerSide;
  PosixSetMessageBoxEcho(0);
  gInOwnNetwork = InOwnNetworkNamespace();
  // A PC with IPX: the stand-in's emulation, asked for by the caller (TANDEMIX_EMULATED_IPX).
  if (getenv("TANDEMIX_EMULATED_IPX")) *gSide->ipxAvailable = 1;
  // The stand-in's SetLocalTime recorder refuses as tandemix-host's does.
  if (options.clockRefusal) PosixRefuseLocalTime(options.clockRefusal);
  OVERRIDE_PLATFORM_CALL(SendTo, GuardedSendTo);
  OVERRIDE_PLATFORM_CALL(Socket, CountedSocket);
  tNodeThread = 1;
  OVERRIDE_PLATFORM_CALL(Sleep, CountedSleep);
  OVERRIDE_PLATFORM_CALL(RecvFrom, CountedRecvFrom);

  InitHostRecord(&gHost, gGlobalsBlock, (uintptr_t)gGlobalsBlock, 0, NowMicros);
  gHost.clockRuns = options.clockRuns;
  gHost.flying = options.fly;
  ServeHostRecord(0, &gHost, gServices, NULL, StopAtUnnamedSlot);
  // Left out, an entry point stays at the simulator's own address, where this process has nothing.
  HostEntryFetch fetch =
      options.leaveFetch ? (HostEntryFetch)(uintptr_t)kHostEntryFetch : HostFetchEntryOf(0);
  HostEntryUpdate update =
      options.leaveUpdate ? (HostEntryUpdate)(uintptr_t)kHostEntryUpdate : HostUpdateEntryOf(0);
  gSide->attach(gServices, gGlobalsBlock, fetch, update);
  StepFlight(&gHost);
  gSide->setUpGauge();
  if (start) ToggleEngine();

  uint32_t readerId = 0;
  PlatformHandle reader = gPlatform.CreateThread(ReadCommands, NULL, &readerId);
  (void)reader; // ends with standard input; never waited for

  uint64_t begin = NowMicros(), lastReport = begin;
  int running = 1;
  while (running) {
    PosixPumpMessages((uint32_t)options.stepMs);
    StepFlight(&gHost);
    StepClock(&gHost);
    while (running && gQueueTail.load() != gQueueHead.load()) {
      uint32_t tail = gQueueTail.load();
      char line[160];
      memcpy(line, gQueue[tail % kQueueSize], sizeof line);
      gQueueTail.store(tail + 1);
      running = RunCommand(line);
    }
    uint64_t now = NowMicros();
    if (options.reportMs > 0 && now - lastReport >= (uint64_t)options.reportMs * 1000) {
      lastReport = now;
      PrintState();
    }
    if (gInputClosed.load() && gQueueTail.load() == gQueueHead.load() && options.reportMs == 0)
      running = 0; // nobody left to ask for a state
    if (now - begin >= (uint64_t)options.seconds * 1000000) running = 0;
  }
  // What the gauge's teardown does: drop pending timers, stop the engine.
  gSide->tearDownGauge();
  PrintState();
  return 0;
}

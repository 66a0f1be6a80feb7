// The Broadcaster: the server's engine. Its worker samples the aircraft's position record and
// switch byte from HostGlobals, pass after pass, and broadcasts them, with the command bursts
// that the remote options dialog requests.
#include "server/broadcaster.h"

#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "link/endpoint.h"
#include "platform/platform.h"

MODULE_BEGIN

std::atomic<int32_t> RunFlag{0};
std::atomic<int32_t> FinishedFlag{0};
std::atomic<int32_t> ShutdownRequest{0};
std::atomic<int32_t> SimClockRequest{0};
std::atomic<int32_t> SystemClockRequest{0};

static const int kBurstLength = 5;                // copies of one command datagram
static const uint32_t kStopPollMilliseconds = 50; // the stop's look at FinishedFlag
static const uint32_t kTimerResolutionMs = 1;     // asked for while the engine runs
static const char kStartFailureText[] = "Error while starting Tandemix.";

static uint8_t PassBuffer[kDatagramSize]; // all datagrams of a pass; the worker's alone
static PlatformHandle WorkerThread;       // from creation until the stop closes it
static uint32_t WorkerThreadId;           // received at creation, not used
// A start's message box keeps dispatching the host thread's messages, a click on the gauge
// included: this keeps a second start out while one is in progress.
static bool StartInProgress;

// Priority codes of the settings to Windows thread priorities.
static int ThreadPriorityFor(int32_t code) {
  switch (code) {
  case 0: return kThreadPriorityBelowNormal;
  case 1: return kThreadPriorityNormal;
  case 2: return kThreadPriorityAboveNormal;
  case 3: return kThreadPriorityHighest;
  case 4: return kThreadPriorityTimeCritical;
  default: return kThreadPriorityNormal;
  }
}

// Both clock requests: BothClocks; one alone: its own type; neither: 0, no burst.
static int ChooseClockType(int32_t simClock, int32_t systemClock) {
  if (simClock != 0 && systemClock != 0) return kDatagramBothClocks;
  if (simClock != 0) return kDatagramSimClock;
  if (systemClock != 0) return kDatagramSystemClock;
  return 0;
}

static void SendBurst(void) {
  for (int i = 0; i < kBurstLength; ++i)
    SendDatagram(PassBuffer);
}

void BroadcastLoop(void) {
  do {
    const uint8_t* globals = HostGlobals();
    BuildPositionDatagram(PassBuffer, globals);
    SendDatagram(PassBuffer);

    if (ShutdownRequest.load() != 0) {
      MarkShutdownDatagram(PassBuffer);
      SendBurst();
      ShutdownRequest.store(0);
    }

    // SystemClockRequest stays raised: every pass serves it until the dialog lowers it.
    int clockType = ChooseClockType(SimClockRequest.load(), SystemClockRequest.load());
    if (clockType != 0) {
      BuildClockDatagram(PassBuffer, globals, clockType);
      SendBurst();
      SimClockRequest.store(0);
    }

    uint16_t interval = ModuleSettings.Interval.load();
    if (interval != 0) gPlatform.Sleep(interval);
  } while (RunFlag.load() != 0);
  FinishedFlag.store(1);
}

static uint32_t PLATFORM_CALLBACK RunBroadcastWorker(void*) {
  BroadcastLoop();
  return 0;
}

void StartBroadcaster(void) {
  if (RunState != 0.0) return;
  if (StartInProgress) return;
  StartInProgress = true;

  ReadSettings();
  if (OpenServerEndpoint()) {
    RunFlag.store(1);
    FinishedFlag.store(0);
    WorkerThread = gPlatform.CreateThread(RunBroadcastWorker, NULL, &WorkerThreadId);
    if (WorkerThread == NULL) {
      gPlatform.MessageBoxA(kStartFailureText, kModuleTitle, kMessageBoxIconError);
      CloseEndpoint();
    } else {
      gPlatform.SetThreadPriority(WorkerThread, ThreadPriorityFor(ModuleSettings.Priority));
      // Without it Windows rounds every pause up to its 10-15.6 ms tick.
      gPlatform.TimeBeginPeriod(kTimerResolutionMs);
      RunState = 1.0;
    }
  }

  StartInProgress = false;
}

void StopBroadcaster(void) {
  if (RunState == 0.0) return;
  RunFlag.store(0);
  // The worker finishes its pass, pause included, before it sets the flag.
  do {
    gPlatform.Sleep(kStopPollMilliseconds);
  } while (FinishedFlag.load() == 0);
  gPlatform.WaitForThread(WorkerThread);
  gPlatform.CloseHandle(WorkerThread);
  WorkerThread = NULL;
  CloseEndpoint();
  gPlatform.TimeEndPeriod(kTimerResolutionMs);
  RunState = 0.0;
}

MODULE_END

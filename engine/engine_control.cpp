// The one start and stop sequence of both engines.
#include "engine/engine_control.h"

#include "config/settings.h"
#include "host/host_calls.h"
#include "link/endpoint.h"

MODULE_BEGIN

std::atomic<int32_t> RunFlag{0};
std::atomic<int32_t> FinishedFlag{0};

static const uint32_t kStopPollMilliseconds = 50; // the stop's look at FinishedFlag
static const uint32_t kTimerResolutionMs = 1;     // asked for while the engine runs
static const char kStartFailureText[] = "Error while starting Tandemix.";

static PlatformHandle WorkerThread; // from creation until the stop closes it
static uint32_t WorkerThreadId;     // received at creation, not used
// A start's message box keeps dispatching the host thread's messages (clicks, the client's
// autostart timer): this keeps a second start out while one is in progress.
static bool StartInProgress;

int ThreadPriorityFor(int32_t code) {
  switch (code) {
  case 0: return kThreadPriorityBelowNormal;
  case 1: return kThreadPriorityNormal;
  case 2: return kThreadPriorityAboveNormal;
  case 3: return kThreadPriorityHighest;
  case 4: return kThreadPriorityTimeCritical;
  default: return kThreadPriorityNormal;
  }
}

void StartEngine(const EngineParts* parts) {
  if (RunState != 0.0) {
    if (parts->startWhileRunningSetsRunState) RunState = 1.0;
    return;
  }
  if (StartInProgress) return;
  StartInProgress = true;

  ReadSettings();
  if (parts->BeforeOpening) parts->BeforeOpening();
  if (parts->OpenEndpoint()) {
    RunFlag.store(1);
    FinishedFlag.store(0);
    WorkerThread = gPlatform.CreateThread(parts->RunWorker, NULL, &WorkerThreadId);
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

void StopEngine(void) {
  if (RunState == 0.0) return;
  RunFlag.store(0);
  // The worker finishes its pass (for the client the receive in progress, its handling and
  // the pause) before it sets the flag; only then are the endpoint and HostGlobals free.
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

// The Receiver: the client's engine. Its worker takes datagrams off the endpoint one at a
// time and hands each to the handler of its type.
#include "client/receiver.h"

#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "link/endpoint.h"

MODULE_BEGIN

std::atomic<int32_t> RunFlag{0};
std::atomic<int32_t> FinishedFlag{0};

static const uint32_t kStopPollMilliseconds = 50; // the stop's look at FinishedFlag
static const uint32_t kTimerResolutionMs = 1;     // asked for while the engine runs
static const char kStartFailureText[] = "Error while starting Tandemix.";

static uint8_t ReceiveBuffer[kDatagramSize]; // the worker's alone
static PlatformHandle WorkerThread;          // from creation until the stop closes it
static uint32_t WorkerThreadId;              // received at creation, not used
// The socket's mode as the endpoint was opened with it; set before the worker is created, so
// the Parameters dialog may change the setting while the worker runs.
static bool BlockingReceives;
// A start's message box keeps dispatching the host thread's messages (clicks, the autostart
// timer): this keeps a second start out while one is in progress.
static bool StartInProgress;

// Priority codes of the settings to Windows thread priorities; a code outside the table
// gives the normal priority.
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

void DispatchDatagram(const uint8_t* buffer, int received) {
  switch (TakeDatagramIn(buffer, received)) {
  case kDatagramPosition: ApplyPosition(buffer); break;
  case kDatagramShutdown: ApplyShutdown(buffer); break;
  case kDatagramSimClock: ApplySimClock(buffer); break;
  case kDatagramSystemClock: ApplySystemClock(buffer); break;
  case kDatagramBothClocks:
    ApplySimClock(buffer);
    ApplySystemClock(buffer);
    break;
  default: break; // not a datagram to act on
  }
}

// A blocking receive gives up every receive poll period with a time-out, so that a stop is
// seen without a datagram arriving. While the engine is to go on, such a time-out is no pass
// of its own: the receive starts again, and the user sees one pass per datagram.
static int ReceiveIntoBuffer(void) {
  for (;;) {
    int received = ReceiveDatagram(ReceiveBuffer);
    if (received >= 0 || !BlockingReceives) return received;
    if (gPlatform.WsaGetLastError() != kWsaETimedOut) return received;
    if (RunFlag.load() == 0) return received;
  }
}

void ReceiveLoop(void) {
  do {
    int received = ReceiveIntoBuffer();
    DispatchDatagram(ReceiveBuffer, received);
    uint16_t interval = ModuleSettings.Interval.load();
    if (interval != 0) gPlatform.Sleep(interval);
  } while (RunFlag.load() != 0);
  FinishedFlag.store(1);
}

static uint32_t PLATFORM_CALLBACK RunReceiveWorker(void*) {
  ReceiveLoop();
  return 0;
}

void StartReceiver(void) {
  if (RunState != 0.0) {
    RunState = 1.0;
    return;
  }
  if (StartInProgress) return;
  StartInProgress = true;

  ReadSettings();
  RaiseHostEvent(kEventReceiverStart, 0);
  if (CheckHostEntryPoints() && OpenClientEndpoint()) {
    BlockingReceives = ModuleSettings.NonBlockingMode == 0;
    RunFlag.store(1);
    FinishedFlag.store(0);
    WorkerThread = gPlatform.CreateThread(RunReceiveWorker, NULL, &WorkerThreadId);
    if (WorkerThread == NULL) {
      gPlatform.MessageBoxA(kStartFailureText, kModuleTitle, kMessageBoxIconError);
      CloseEndpoint();
    } else {
      gPlatform.SetThreadPriority(WorkerThread, ThreadPriorityFor(ModuleSettings.Priority));
      // Without it Windows rounds every pause up to its 10-15.6 ms tick, and a client that
      // sleeps longer than the server never drains its queue.
      gPlatform.TimeBeginPeriod(kTimerResolutionMs);
      RunState = 1.0;
    }
  }

  StartInProgress = false;
}

void StopReceiver(void) {
  if (RunState == 0.0) return;
  RunFlag.store(0);
  // The worker finishes its pass (the receive in progress, its handling and the pause)
  // before it sets the flag; only then are the endpoint and HostGlobals free.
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

// The Receiver: the client's engine. Its worker takes datagrams off the endpoint one at a
// time and hands each to the handler of its type.
#include "client/receiver.h"

#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "link/endpoint.h"

MODULE_BEGIN

static uint8_t ReceiveBuffer[kDatagramSize]; // the worker's alone
// The socket's mode as the endpoint was opened with it; set before the worker is created, so
// the Parameters dialog may change the setting while the worker runs.
static bool BlockingReceives;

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

// In blocking mode the worker waits for a datagram with select, kReceivePollMs at a time, so
// that a stop is seen without a datagram arriving on every Windows (the Windows 95 family has no
// receive time-out). While the engine is to go on, a wait that times out is no pass of its
// own: the worker waits again, and the user sees one pass per datagram. When the last look
// found a datagram waiting, the receive cannot block and the wait is skipped: one system call
// fewer a datagram while the client catches up.
static int ReceiveIntoBuffer(bool datagramWaiting) {
  for (;;) {
    if (BlockingReceives && !datagramWaiting && WaitForDatagram(kReceivePollMs) == 0) {
      if (RunFlag.load() == 0) return kSocketError;
      continue;
    }
    int received = ReceiveDatagram(ReceiveBuffer);
    if (received >= 0 || !BlockingReceives) return received;
    if (gPlatform.WsaGetLastError() != kWsaETimedOut) return received;
    if (RunFlag.load() == 0) return received;
  }
}

void ReceiveLoop(void) {
  bool datagramWaiting = false;
  do {
    int received = ReceiveIntoBuffer(datagramWaiting);
    DispatchDatagram(ReceiveBuffer, received);
    // A pause while datagrams wait would leave a client whose Interval is longer than the
    // server's further behind with every pass: what already waits is taken at once, and the
    // pause follows the pass that leaves the queue empty.
    datagramWaiting = received >= 0 && IsDatagramWaiting();
    if (datagramWaiting) continue;
    uint16_t interval = ModuleSettings.Interval.load();
    if (interval != 0) gPlatform.Sleep(interval);
  } while (RunFlag.load() != 0);
  FinishedFlag.store(1);
}

static uint32_t PLATFORM_CALLBACK RunReceiveWorker(void*) {
  ReceiveLoop();
  return 0;
}

static int OpenReceiverEndpoint(void) {
  // A simulator without code at the fixed entry points gets a message, not a crash.
  if (!CheckHostEntryPoints() || !OpenClientEndpoint()) return 0;
  BlockingReceives = ModuleSettings.NonBlockingMode == 0;
  return 1;
}

static void RaiseStartEvent(void) { RaiseHostEvent(kEventReceiverStart, 0); }

static const EngineParts kReceiverParts = {OpenReceiverEndpoint, RunReceiveWorker, RaiseStartEvent,
                                           true};

void StartReceiver(void) { StartEngine(&kReceiverParts); }
void StopReceiver(void) { StopEngine(); }

MODULE_END

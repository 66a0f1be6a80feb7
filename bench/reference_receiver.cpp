// The benchmarks' reference: the client's receive loop as it was before a datagram was taken as
// it arrives, kept here unchanged in its steps so that one run measures both side by side. It
// runs inside the real module's start and stop, on the real endpoint; only the worker's body
// differs. After a datagram it looks whether another one waits (ioctlsocket FIONREAD) and
// pauses Interval when none does; a blocking client waits with select (100 ms at a time) only
// when no look found a datagram waiting; a refused datagram from another sender counted as
// nothing received, and the pause followed it.
#include "bench/reference_receiver.h"

#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "link/endpoint.h"

namespace client_module {
namespace {

uint8_t gReferenceBuffer[kDatagramSize];
bool gReferenceBlocking;

// The receive as the old loop saw it: the bytes received, or -1 (an error, an empty queue, a
// sender refused). A wrong length or an unknown type came back as received and was dropped by
// the dispatch; here they are refused by the receive, which the dispatch drops alike.
int ReferenceReceive(void) {
  DatagramSender sender;
  PassOutcome outcome = ReceiveDatagram(gReferenceBuffer, &sender);
  if (outcome == kPassPosition || outcome == kPassCommand) return kDatagramSize;
  return -1;
}

int ReferenceDatagramWaiting(void) {
  uint32_t waiting = 0;
  return gPlatform.IoctlSocket(Endpoint.socket, kFionread, &waiting) == 0 && waiting != 0;
}

int ReferenceReceiveIntoBuffer(bool datagramWaiting) {
  for (;;) {
    if (gReferenceBlocking && !datagramWaiting && WaitForDatagram(kReceivePollMs) == 0) {
      if (RunFlag.load() == 0) return kSocketError;
      continue;
    }
    int received = ReferenceReceive();
    if (received >= 0 || !gReferenceBlocking) return received;
    if (gPlatform.WsaGetLastError() != kWsaETimedOut) return received;
    if (RunFlag.load() == 0) return received;
  }
}

__attribute__((noinline)) void ReferenceReceiveLoop(void) {
  bool datagramWaiting = false;
  do {
    int received = ReferenceReceiveIntoBuffer(datagramWaiting);
    DispatchDatagram(gReferenceBuffer, received);
    datagramWaiting = received >= 0 && ReferenceDatagramWaiting();
    if (datagramWaiting) continue;
    uint16_t interval = ModuleSettings.Interval.load();
    if (interval != 0) gPlatform.Sleep(interval);
  } while (RunFlag.load() != 0);
  FinishedFlag.store(1);
}

uint32_t PLATFORM_CALLBACK RunReferenceWorker(void*) {
  ReferenceReceiveLoop();
  return 0;
}

int OpenReferenceEndpoint(void) {
  if (!CheckHostEntryPoints() || !OpenClientEndpoint()) return 0;
  gReferenceBlocking = ModuleSettings.NonBlockingMode == 0;
  return 1;
}

void RaiseReferenceStartEvent(void) { RaiseHostEvent(kEventReceiverStart, 0); }

const EngineParts kReferenceParts = {OpenReferenceEndpoint, RunReferenceWorker,
                                     RaiseReferenceStartEvent, true};

} // namespace
} // namespace client_module

void StartBenchReferenceClient(void) {
  client_module::StartEngine(&client_module::kReferenceParts);
}

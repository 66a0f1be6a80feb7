// The Receiver: the client's engine. Its worker takes datagrams off the endpoint one at a
// time and hands each to the handler of its type.
#include "client/receiver.h"

#include "client/report_sender.h"
#include "config/settings.h"
#include "engine/link_look.h"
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

// One pass: one receive, and the datagram it brought to its handler.
PassOutcome RunReceivePass(DatagramSender* sender) {
  PassOutcome outcome = ReceiveDatagram(ReceiveBuffer, sender);
  if (outcome == kPassPosition || outcome == kPassCommand)
    DispatchDatagram(ReceiveBuffer, kDatagramSize);
  // The gauge's dead-link look counts from the last Position applied.
  if (outcome == kPassPosition) NoteLinkSign();
  return outcome;
}

// The time left until the next Report is due, as the last look at it found it; the worker's.
static uint32_t ReportLeftMs;

// Every wait and every rest of the loop passes here with its bound, so that one place holds
// them all to the Report's deadline: a wait ends there at the latest, and a rest is slept in
// pieces that end there, the Report's deadline looked at after each. Returns what the wait
// returned (a rest: 0).
static int WaitInLoop(LoopWait kind, uint32_t boundMs) {
  if (kind == kLoopRest) {
    while (boundMs > 0) {
      uint32_t piece = BoundByReportDeadline(boundMs, ReportLeftMs);
      gPlatform.Sleep(piece);
      boundMs -= piece;
      ReportLeftMs = NoteReportPass(kPassEmpty, NULL);
    }
    return 0;
  }
  int ready = WaitForDatagram(BoundByReportDeadline(boundMs, ReportLeftMs));
  // A datagram waiting is looked at after its pass.
  if (ready <= 0) ReportLeftMs = NoteReportPass(kPassEmpty, NULL);
  return ready;
}

// The longest wait for the next datagram: kReceivePollMs at a time, so that a stop is seen
// within it without a datagram (the Windows 95 family has no receive time-out); in
// non-blocking mode Interval, read anew each time, when it is shorter. 0: no wait, the receive
// polls. A wait that runs out is no pass, so a longer Interval is simply waited out in pieces,
// RunFlag looked at after each: a stop never waits for the whole of it.
static uint32_t NextWaitBound(void) {
  if (BlockingReceives) return kReceivePollMs;
  uint32_t interval = ModuleSettings.Interval.load();
  return interval < kReceivePollMs ? interval : kReceivePollMs;
}

// Wait, then a pass when a datagram is there, then a look at RunFlag: a datagram is taken as it
// arrives, whatever Interval is, and each refused one costs its receive and nothing more. A
// wait that runs out is no pass. A wait or a receive that fails rests kReceivePollMs, whatever
// Interval is, so that a socket in error cannot spin a worker of the highest priority, nor lead
// into a receive that would block for good; a receive that only reported a stray ICMP answer
// to an earlier send is no failure (ReceiveDatagram says why) and rests nothing.
void ReceiveLoop(void) {
  ReportLeftMs = BeginReports();
  do {
    uint32_t bound = NextWaitBound();
    int ready = bound == 0 ? 1 : WaitInLoop(kLoopWaitForDatagram, bound);
    if (ready == kSocketError) {
      WaitInLoop(kLoopRest, kReceivePollMs);
    } else if (ready > 0) {
      DatagramSender sender;
      PassOutcome outcome = RunReceivePass(&sender);
      ReportLeftMs = NoteReportPass(outcome, &sender);
      if (outcome == kPassFailed) WaitInLoop(kLoopRest, kReceivePollMs);
    }
  } while (RunFlag.load() != 0);
  SendLastReport();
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
  PrepareReports(!BlockingReceives);
  return 1;
}

static void RaiseStartEvent(void) { RaiseHostEvent(kEventReceiverStart, 0); }

static const EngineParts kReceiverParts = {OpenReceiverEndpoint, RunReceiveWorker, RaiseStartEvent,
                                           true};

void StartReceiver(void) { StartEngine(&kReceiverParts); }
void StopReceiver(void) { StopEngine(); }

MODULE_END

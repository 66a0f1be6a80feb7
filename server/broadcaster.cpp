// The Broadcaster: the server's engine. Its worker samples the aircraft's position record and
// switch byte from HostGlobals, pass after pass, and broadcasts them, with the command bursts
// that the remote options dialog requests.
#include "server/broadcaster.h"

#include "config/settings.h"
#include "engine/engine_control.h"
#include "host/host_calls.h"
#include "server/client_roster.h"
#include "server/report_intake.h"
#include "server/roll_call_line.h"
#include "link/datagram.h"
#include "link/destinations.h"
#include "link/endpoint.h"
#include "platform/platform.h"

MODULE_BEGIN

std::atomic<int32_t> ShutdownRequest{0};
std::atomic<int32_t> SimClockRequest{0};
std::atomic<int32_t> SystemClockRequest{0};

static const int kBurstLength = 5; // copies of one command datagram
// The Reports come once a second from each client and wait in the socket's queue, so a look
// every kReportLookMs loses none and leaves the gauge's 3 s dead-link judgement ample margin,
// while a look every pass would add an empty receive to each pass's send and pause. The pass
// reads no clock of its own: the look is due after kReportLookMs / Interval passes (each pass
// pauses at least Interval), flat out (Interval 0) every kFlatOutLookEvery-th pass.
static const uint32_t kReportLookMs = 100;
static const uint32_t kFlatOutLookEvery = 16;

static uint8_t PassBuffer[kDatagramSize]; // all datagrams of a pass; the worker's alone

// Both clock requests: BothClocks; one alone: its own type; neither: 0, no burst.
static int ChooseClockType(int32_t simClock, int32_t systemClock) {
  if (simClock != 0 && systemClock != 0) return kDatagramBothClocks;
  if (simClock != 0) return kDatagramSimClock;
  if (systemClock != 0) return kDatagramSystemClock;
  return 0;
}

static uint32_t CountPassesPerLook(uint16_t interval) {
  if (interval == 0) return kFlatOutLookEvery;
  return interval >= kReportLookMs ? 1 : kReportLookMs / interval;
}

static void SendBurst(void) {
  for (int i = 0; i < kBurstLength; ++i)
    SendDatagram(PassBuffer);
}

void BroadcastLoop(void) {
  uint32_t passesSinceLook = 0;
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

    // What the clients reported since the last look; never a wait. A look that took its full
    // share from a socket leaves more queued there: the next pass looks again, so that a
    // backlog (a coarse pause, many clients, a flood) drains instead of overflowing the queue.
    uint16_t interval = ModuleSettings.Interval.load();
    if (++passesSinceLook >= CountPassesPerLook(interval)) {
      ReportLook look = LookForReports();
      passesSinceLook = look.fullShare ? CountPassesPerLook(interval) : 0;
    }

    if (interval != 0) gPlatform.Sleep(interval);
  } while (RunFlag.load() != 0);
  FinishedFlag.store(1);
}

static uint32_t PLATFORM_CALLBACK RunBroadcastWorker(void*) {
  BroadcastLoop();
  return 0;
}

// The endpoint's opening steps, then the report listeners, whose failure stops nothing.
static int OpenBroadcasterEndpoint(void) {
  if (!OpenServerEndpoint()) return 0;
  OpenReportListeners();
  TakeOwnCardsForRollCall();
  return 1;
}

static const EngineParts kBroadcasterParts = {OpenBroadcasterEndpoint, RunBroadcastWorker, NULL,
                                              false};

void StartBroadcaster(void) {
  // BroadcastAddress=clients sends its copies to the PCs the roster has heard.
  TakeHeardClients = ListRosterClients;
  StartEngine(&kBroadcasterParts);
}
void StopBroadcaster(void) { StopEngine(); }

MODULE_END

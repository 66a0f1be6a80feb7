// Autostart: two one-shot thread timers of the host's thread, armed by the gauge's setup.
// The first starts the Receiver after 2 s, the second raises the host's start event at 10 s.
#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"

MODULE_BEGIN

static const uint32_t kAutostartDelayMs = 2000;
static const uint32_t kAutostartEventDelayMs = 10000;

// The pending timers' identifiers, 0 when none; host's thread only.
static uintptr_t AutostartTimer;
static uintptr_t AutostartEventTimer;

void ArmAutostart(void) {
  if (ModuleSettings.Autostart == 0 || RunState != 0.0) return;
  // A second setup would otherwise leave the first one's timers beyond any kill.
  KillAutostartTimers();
  AutostartTimer = gPlatform.SetTimer(kAutostartDelayMs, AutostartTimerFired);
  AutostartEventTimer = gPlatform.SetTimer(kAutostartEventDelayMs, AutostartEventTimerFired);
}

void KillAutostartTimers(void) {
  if (AutostartTimer != 0) gPlatform.KillTimer(AutostartTimer);
  if (AutostartEventTimer != 0) gPlatform.KillTimer(AutostartEventTimer);
  AutostartTimer = 0;
  AutostartEventTimer = 0;
}

// The start can show a message box whose loop dispatches timer messages: the timer is killed
// and forgotten before the start, so that it acts once.
void PLATFORM_CALLBACK AutostartTimerFired(PlatformWindow, uint32_t, uintptr_t timerId, uint32_t) {
  gPlatform.KillTimer(timerId);
  if (timerId == 0 || timerId != AutostartTimer) return;
  AutostartTimer = 0;
  StartReceiver();
}

void PLATFORM_CALLBACK AutostartEventTimerFired(PlatformWindow, uint32_t, uintptr_t timerId,
                                                uint32_t) {
  gPlatform.KillTimer(timerId);
  if (timerId == 0 || timerId != AutostartEventTimer) return;
  AutostartEventTimer = 0;
  RaiseHostEvent(kEventReceiverStart, 0);
}

MODULE_END

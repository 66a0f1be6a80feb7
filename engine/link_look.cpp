// The count the worker publishes for the gauge's dead-link look, and its judgement.
#include "engine/link_look.h"

#include "host/host_calls.h"
#include "platform/platform.h"

MODULE_BEGIN

std::atomic<uint32_t> LinkSigns{0};

static const uint32_t kSilenceMs = kModuleIsClient ? kClientSilenceMs : kServerSilenceMs;
static LookWatch Watch;

double JudgeLook(LookWatch* watch, double runState, uint32_t signs, uint32_t nowMs,
                 uint32_t silenceMs) {
  if (runState == 0.0) {
    watch->running = false;
    return kLookOff;
  }
  if (!watch->running || signs != watch->signs) {
    watch->running = true;
    watch->signs = signs;
    watch->changeMs = nowMs;
  }
  return nowMs - watch->changeMs >= silenceMs ? kLookDeadLink : kLookOn;
}

double CurrentLook(void) {
  // Stopped: no clock is read.
  if (RunState == 0.0) return JudgeLook(&Watch, RunState, 0, 0, kSilenceMs);
  return JudgeLook(&Watch, RunState, LinkSigns.load(std::memory_order_relaxed),
                   gPlatform.GetTickCount(), kSilenceMs);
}

MODULE_END

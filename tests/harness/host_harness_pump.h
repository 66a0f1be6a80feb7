// PumpUntil's body, a template for any condition a test writes as a lambda.
#pragma once

template <typename Condition> bool PumpUntil(Condition condition, uint32_t timeoutMs) {
  uint64_t end = HarnessNowMs() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (HarnessNowMs() >= end) return false;
    PumpHostMessages(2);
  }
}

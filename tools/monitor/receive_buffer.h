// The monitor's receive buffer: room for datagrams of a wrong length, to tell their length.
#pragma once

#include <stdio.h>

static const int kMonitorReceiveSize = 2048;

// "41 bytes", or for a receive that did not fit the buffer (-1) "more than 2048 bytes".
static inline const char* FormatReceivedLength(int received, char* out, size_t size) {
  if (received < 0)
    snprintf(out, size, "more than %d bytes", kMonitorReceiveSize);
  else
    snprintf(out, size, "%d bytes", received);
  return out;
}

// The 40-byte Datagram: the server builds all datagrams of a pass in one buffer, the client
// checks length and type before anything reads a field.
#include "link/datagram.h"

#include <string.h>

#include "host/host_interface.h"

MODULE_BEGIN

static_assert(kDatagramRecordStart + kPositionRecordSize == 38, "record ends before byte 38");

// Bytes 1 and 38 are never written: they stay zero from load on. Multi-byte fields are copied
// byte for byte, so they keep the little-endian order they have in HostGlobals.
void BuildPositionDatagram(uint8_t* pass, const uint8_t* globals) {
  pass[kDatagramTypeByte] = (uint8_t)kDatagramPosition;
  memcpy(pass + kDatagramRecordStart, globals + kGlobalsPosition, kPositionRecordSize);
  pass[kDatagramSwitchByte] = globals[kGlobalsSwitchByte];
}

void MarkShutdownDatagram(uint8_t* pass) { pass[kDatagramTypeByte] = (uint8_t)kDatagramShutdown; }

// Only bytes 0 and 2-8 change: the rest keeps the Position content of the same pass.
void BuildClockDatagram(uint8_t* pass, const uint8_t* globals, int type) {
  pass[kDatagramTypeByte] = (uint8_t)type;
  pass[kDatagramHour] = globals[kGlobalsHour];
  pass[kDatagramMinute] = globals[kGlobalsMinute];
  pass[kDatagramSecond] = globals[kGlobalsSecond];
  memcpy(pass + kDatagramDayOfYear, globals + kGlobalsDayOfYear, 2);
  memcpy(pass + kDatagramYear, globals + kGlobalsYear, 2);
}

int TakeDatagramIn(const uint8_t* buffer, int received) {
  if (received != kDatagramSize) return 0;
  // Signed, so that 0x80..0xFF are negative and fall outside the types like any other value.
  int type = (int8_t)buffer[kDatagramTypeByte];
  if (type < kDatagramPosition || type > kDatagramBothClocks) return 0;
  return type;
}

MODULE_END

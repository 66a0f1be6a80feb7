// Position application: the received position record goes into this simulator, so that its
// aircraft follows the master's, and two switch bits are brought in line with the master's.
#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"

MODULE_BEGIN

// Added to the 64-bit altitude value with Stutters on: one sixteenth of a high-word unit,
// enough to keep the aircraft off the ground it would otherwise stutter on.
static const uint64_t kStuttersLift = 0x10000000u;

static uint64_t ReadAltitude(const uint8_t* globals) {
  return (uint64_t)ReadGlobal32(globals, kGlobalsAltitude) |
         ((uint64_t)ReadGlobal32(globals, kGlobalsAltitude + 4) << 32);
}

static void WriteAltitude(uint8_t* globals, uint64_t value) {
  WriteGlobal32(globals, kGlobalsAltitude, (uint32_t)value);
  WriteGlobal32(globals, kGlobalsAltitude + 4, (uint32_t)(value >> 32));
}

void ApplyPosition(const uint8_t* datagram) {
  uint8_t* globals = HostGlobals();
  WritePositionRecord(globals, datagram + kDatagramRecordStart);
  if (ModuleSettings.Stutters.load() != 0)
    WriteAltitude(globals, ReadAltitude(globals) + kStuttersLift); // modulo 2^64

  CallHostEntryPoints();

  // The client never writes the switch byte: each event flips its bit, whichever way the two
  // bytes differ. The byte is read now, after the host calls.
  uint8_t own = ReadGlobal8(globals, kGlobalsSwitchByte);
  uint8_t master = datagram[kDatagramSwitchByte];
  if (own == master) return;
  if ((own ^ master) & kSwitchBit08) RaiseHostEvent(kEventToggleBit08, 0);
  if ((own ^ master) & kSwitchBit04) RaiseHostEvent(kEventToggleBit04, 0);
}

MODULE_END

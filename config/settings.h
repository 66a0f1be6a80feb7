// The settings file "tandemix.ini" and the module's live settings.
#pragma once

#include <stdint.h>

#include <atomic>

#include "host/module.h"

MODULE_BEGIN

// The module's live settings; one instance, module-wide. Interval and Stutters are read by the
// worker while the host's thread may rewrite them, so they are atomic words.
typedef struct ModuleSettingsRecord {
  uint16_t SocketID;               // IPX socket number (low 16 bits of the value read)
  int32_t MaxQueuedPackets;        // client: receive buffer size; server: kept, unused
  int32_t Priority;                // 0..4 after a read
  int32_t NonBlockingMode;         // non-zero: non-blocking socket
  std::atomic<uint16_t> Interval;  // pause after each pass, ms
  int32_t Autostart;               // client only
  std::atomic<int32_t> Stutters;   // client only
  int32_t UdpTransport;            // 1: UDP in place of IPX (never written back)
  char BroadcastAddress[16];       // server, UDP: dotted IPv4 destination (never written back)
} ModuleSettingsRecord;

extern ModuleSettingsRecord ModuleSettings;

// The settings path formed by the most recent ReadSettings; the remote options dialog writes
// its section "Options" there too.
extern char SettingsPath[];

void ReadSettings(void);
void WriteSettings(void);
// Puts the module's defaults into ModuleSettings (as at load, and as the Default button does).
void LoadDefaultSettings(void);

MODULE_END

// The settings file "tandemix.ini" and the module's live settings.
#pragma once

#include <stdint.h>

#include <atomic>

#include "host/module.h"

// The server's directory part holds at most 259 characters; the path adds "\tandemix.ini".
static const uint32_t kDirectoryPartSize = 260;
static const uint32_t kSettingsPathSize = kDirectoryPartSize + 13;
static const char kSettingsFileName[] = "\\tandemix.ini";
static_assert(kDirectoryPartSize - 1 + sizeof kSettingsFileName <= kSettingsPathSize,
              "the longest directory part and the file name fit the path");

// Room for the settings path as Windows resolves it: a drive root or a share's name goes before
// the client's "\tandemix.ini", a long current directory before the server's.
static const uint32_t kWholeSettingsPathSize = 2 * kSettingsPathSize;
// Room for the settings-write message: the whole path and the longest of the other texts.
static const uint32_t kWriteFailureTextSize = kWholeSettingsPathSize + 400;

// UdpTransport as read when the file has no such key: IPX where the platform offers it, UDP
// where it has none. 0 by hand: IPX only; any other value: UDP.
static const int32_t kUdpTransportUnset = -1;

// BroadcastAddress as the modules keep it: room for a list of 32 dotted destinations with their
// commas, and some more, so that a list a few entries too long is named as such. A longer text is
// not cut down (a cut could be another valid list): the field is left empty.
static const uint32_t kBroadcastAddressSize = 640;

// SocketID without the key, and the cockpit a client also reports to when its own differs.
static const uint16_t kDefaultSocketID = 8000;

MODULE_BEGIN

// The module's live settings; one instance, module-wide. Interval and Stutters are read by the
// worker while the host's thread may rewrite them, so they are atomic words.
typedef struct ModuleSettingsRecord {
  uint16_t SocketID;              // IPX socket number (low 16 bits of the value read)
  int32_t MaxQueuedPackets;       // client: receive buffer size; server: kept, unused
  int32_t Priority;               // 0..4 after a read
  int32_t NonBlockingMode;        // non-zero: non-blocking socket
  std::atomic<uint16_t> Interval; // pause after each pass, ms
  int32_t Autostart;              // client only
  std::atomic<int32_t> Stutters;  // client only
  int32_t UdpTransport;           // 0 IPX, 1 UDP, kUdpTransportUnset (read, never written back)
  char BroadcastAddress[kBroadcastAddressSize]; // read, never written: the server's
                                                // destinations over UDP ("*", "clients", dotted
                                                // addresses, a list of them), the client's for its
                                                // Reports ("*" or dotted)
  int32_t Report; // client: 1 sends Reports; 0 for "0", "no", "off" or "false"
                  // in any case (read, never written)
} ModuleSettingsRecord;

extern ModuleSettingsRecord ModuleSettings;

// The settings path formed by the most recent ReadSettings; the remote options dialog writes
// its section "Options" there too.
extern char SettingsPath[kSettingsPathSize];

// Forms SettingsPath where this module keeps its file: the client at the root of the current
// drive, the server in the host's current directory (settings_path_client.cpp,
// settings_path_server.cpp).
void FormSettingsPath(void);
// Forms the settings path, then reads section "Settings" into ModuleSettings: the file's keys,
// then UdpTransport, the client's Report and BroadcastAddress; a Priority outside 0..4 is
// corrected. Never writes.
void ReadSettings(void);
// Stores the file's keys (not UdpTransport, Report or BroadcastAddress) at SettingsPath, one
// WritePrivateProfileStringA per key in the file's order; a failed call is reported as below.
void WriteSettings(void);
// One call of a write at SettingsPath. A failure stops nothing: the write's other calls are
// still made, and the error of the first failed call is kept for EndSettingsWrite.
void WriteSettingsValue(const char* section, const char* key, const char* text);
// After the last call of a write: one message box (no owner, the module title, style 0x30)
// that names the path and the kept error, when any call of the write failed.
void EndSettingsWrite(void);
// SettingsPath as Windows resolves it (GetFullPathNameA), with its drive; SettingsPath itself
// when it cannot be resolved within `size`.
void FormWholeSettingsPath(char* out, uint32_t size);
// The settings-write message for `error`: the whole path, the error's number and, for the
// errors a user meets (5, 3, 32), what it means in words; then what to do.
void FormWriteFailureText(uint32_t error, char* out, uint32_t size);
// Puts the module's defaults into the fields the settings dialog shows (as at load, and as the
// Default button does); UdpTransport, Report and BroadcastAddress come from the file alone.
void LoadDefaultSettings(void);

MODULE_END

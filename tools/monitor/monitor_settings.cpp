// Finding this PC's tandemix.ini as its module would, through the platform's profile calls.
#include "tools/monitor/monitor_settings.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

static const char kSettingsSection[] = "Settings";
static const char kSettingsFile[] = "tandemix.ini";
static const unsigned kDefaultSocketId = 8000;
// Every key of [Settings] a module reads: a file with none of them is no settings file, and
// the next place is looked at.
static const char* const kModuleKeys[] = {
    "SocketID",  "MaxQueuedPackets", "Priority",     "NonBlockingMode", "Interval",
    "Autostart", "Stutters",         "UdpTransport", "Report",          "BroadcastAddress"};

// A name in the current folder, as a whole path: the profile calls look for a bare name in the
// Windows folder, not in the current one.
static int FormInCurrentFolder(const char* name, char* out, size_t size) {
  char folder[kMonitorSettingsPathSize];
  uint32_t length = gPlatform.GetCurrentDirectoryA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return 0;
  int n = snprintf(out, size, "%s%s%s", folder, folder[length - 1] == '\\' ? "" : "\\", name);
  return n > 0 && (size_t)n < size;
}

static int HasModuleKey(const char* path) {
  for (const char* key : kModuleKeys) {
    char text[8];
    if (gPlatform.GetPrivateProfileStringA(kSettingsSection, key, "", text, sizeof text, path))
      return 1;
  }
  return 0;
}

// The keys as the modules read them: SocketID's low 16 bits, a BroadcastAddress longer than the
// modules' field left empty (a cut could be another valid address).
static void ReadKeys(const char* path, MonitorSettings* s) {
  s->socketId =
      gPlatform.GetPrivateProfileIntA(kSettingsSection, "SocketID", (int)kDefaultSocketId, path) &
      0xFFFFu;
  s->udpTransport =
      (int32_t)gPlatform.GetPrivateProfileIntA(kSettingsSection, "UdpTransport", -1, path);
  char text[sizeof s->broadcastAddress + 1];
  uint32_t length = gPlatform.GetPrivateProfileStringA(kSettingsSection, "BroadcastAddress", "*",
                                                       text, sizeof text, path);
  if (length < sizeof s->broadcastAddress)
    memcpy(s->broadcastAddress, text, (size_t)length + 1);
  else
    s->broadcastAddress[0] = 0;
}

// Takes `path` when it holds settings; keeps its whole path for the words either way.
static int TryFile(const char* path, const char* where, MonitorSettings* s) {
  uint32_t length = gPlatform.GetFullPathNameA(path, sizeof s->path, s->path);
  if (length == 0 || length >= sizeof s->path) snprintf(s->path, sizeof s->path, "%s", path);
  s->where = where;
  if (!HasModuleKey(path)) return 0;
  s->found = 1;
  ReadKeys(path, s);
  return 1;
}

// The file the setup recorded for this PC, from its record in the current folder.
static int TrySetupRecord(MonitorSettings* s) {
  char record[kMonitorSettingsPathSize], file[kMonitorSettingsPathSize], role[16];
  if (!FormInCurrentFolder(kSetupRecordName, record, sizeof record)) return 0;
  if (!gPlatform.GetPrivateProfileStringA("Settings", "File", "", file, sizeof file, record))
    return 0;
  gPlatform.GetPrivateProfileStringA("Install", "Role", "", role, sizeof role, record);
  const char* where = !strcmp(role, "master")   ? "the master's, as the setup recorded it"
                      : !strcmp(role, "client") ? "the client's, as the setup recorded it"
                                                : "as the setup recorded it";
  return TryFile(file, where, s);
}

void FindMonitorSettings(const char* named, MonitorSettings* s) {
  memset(s, 0, sizeof *s);
  s->socketId = kDefaultSocketId;
  s->udpTransport = -1;
  snprintf(s->broadcastAddress, sizeof s->broadcastAddress, "*");
  if (named) {
    if (!TryFile(named, "named with --settings", s)) s->where = "named with --settings";
    return;
  }
  if (TrySetupRecord(s)) return;
  char here[kMonitorSettingsPathSize];
  if (FormInCurrentFolder(kSettingsFile, here, sizeof here) &&
      TryFile(here, "the master's place: the current folder", s))
    return;
  TryFile("\\tandemix.ini", "the client's place: the root of the current drive", s);
}

static const char* TransportWords(int32_t udpTransport) {
  if (udpTransport == -1) return "no UdpTransport line: IPX where the PC has it, else UDP";
  return udpTransport == 0 ? "IPX (UdpTransport=0)" : "UDP";
}

void PrintMonitorSettings(const MonitorSettings* s, int socketIdGiven) {
  if (!s->found) {
    printf("settings: no tandemix.ini with [Settings] found (looked last at %s, %s): SocketID "
           "%u%s\n",
           s->path, s->where, kDefaultSocketId, socketIdGiven ? ", --socket-id given" : "");
    return;
  }
  printf("settings: %s (%s): SocketID %u%s, %s, BroadcastAddress %s\n", s->path, s->where,
         s->socketId, socketIdGiven ? " (--socket-id given instead)" : "",
         TransportWords(s->udpTransport),
         s->broadcastAddress[0] ? s->broadcastAddress : "too long: none");
  if (s->udpTransport == 0)
    printf("  this PC's module is on IPX (UdpTransport=0): this listener hears UDP%s\n",
           " (and Reports over IPX where the PC has it)");
}

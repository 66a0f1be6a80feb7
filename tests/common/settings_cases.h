// What each module's settings file holds and what ModuleSettings makes of it, for the tests of
// both modules on both builds. The including file is one module's source.
#pragma once

#include <stdio.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "config/settings.h"

namespace MODULE_NAMESPACE {
namespace settings_tests {

// The file's keys in WriteSettings' order, with each module's defaults.
struct KeyDefault {
  const char* key;
  int value;
  // Keys the server neither reads nor writes; SideKeys leaves them out there, giving five keys
  // instead of the client's seven.
  bool clientOnly;
};
// The order matters: the test of a first write builds the whole expected file from this table and
// compares it byte for byte.
static const KeyDefault kWrittenKeys[] = {
    {"SocketID", 8000, false},
    {"MaxQueuedPackets", 100, false},
    {"Priority", 3, false},
    {"NonBlockingMode", 0, false},
    {"Interval", kModuleIsClient ? 1 : 5, false},
    {"Autostart", 0, true},
    {"Stutters", 1, true},
};

inline std::vector<const KeyDefault*> SideKeys(void) {
  // The pointers refer to the static table, so they stay valid after the return.
  std::vector<const KeyDefault*> keys;
  for (const KeyDefault& key : kWrittenKeys)
    if (kModuleIsClient || !key.clientOnly) keys.push_back(&key);
  return keys;
}

// What a value in the file becomes in ModuleSettings.
struct HeldCase {
  const char* key;
  const char* text;
  // For a key the server doesn't read, this is what ResetHeldSettings left: "Autostart=2" still
  // holds 0.
  int serverHolds;
  int clientHolds;
};
static const HeldCase kHeldCases[] = {
    {"Priority", "7", 3, 1},
    {"Priority", "-1", 3, 1},
    {"Priority", "5", 3, 1},
    {"Priority", "4294967295", 3, 1},
    {"Priority", "0", 0, 0},
    {"Priority", "4", 4, 4},
    {"Priority", "0x2", 2, 2},
    {"SocketID", "70000", 4464, 4464},
    {"SocketID", "65536", 0, 0},
    {"SocketID", "-1", 65535, 65535},
    {"SocketID", "0x401F", 0x401F, 0x401F},
    {"Interval", "70000", 4464, 4464},
    {"Interval", "65541", 5, 5},
    {"Interval", "0", 0, 0},
    {"Interval", "", 5, 1},
    {"MaxQueuedPackets", "-5", -5, -5},
    {"MaxQueuedPackets", "4294967295", -1, -1},
    {"NonBlockingMode", "5", 5, 5},
    {"Autostart", "2", 0, 2},
    {"Stutters", "0", 1, 0},
    {"UdpTransport", "1", 1, 1},
    {"UdpTransport", "7", 7, 7},
    // The server has no Report key: it keeps what it held (ResetHeldSettings' 0). On the
    // client the key is a word: 0, no, off or false in any case turns the Reports off, every
    // other value (an empty one, a number, a longer word) leaves them on.
    {"Report", "0", 0, 0},
    {"Report", "no", 0, 0},
    {"Report", "NO", 0, 0},
    {"Report", "off", 0, 0},
    {"Report", "Off", 0, 0},
    {"Report", "false", 0, 0},
    {"Report", "FaLsE", 0, 0},
    {"Report", "  off  ", 0, 0},
    {"Report", "1", 0, 1},
    {"Report", "on", 0, 1},
    {"Report", "yes", 0, 1},
    {"Report", "true", 0, 1},
    {"Report", "2", 0, 1},
    {"Report", "", 0, 1},
    {"Report", "-1", 0, 1},
    {"Report", "00", 0, 1},
    {"Report", "0x0", 0, 1},
    {"Report", "n", 0, 1},
    {"Report", "offline", 0, 1},
    {"Report", "no way", 0, 1},
    // Longer than the client's buffer: cut to a prefix that is still no off word.
    {"Report", "falsefalsefalsefalse", 0, 1},
};

// A snapshot of ModuleSettings, for comparing.
struct Held {
  // HeldNow and the tests fill this by position, so a new member must be added there in the same
  // place, and to the comparison and PrintTo.
  int socketId, maxQueued, priority, nonBlocking, interval, autostart, stutters, udp;
  std::string address;
  int report = 1;
  bool operator==(const Held& o) const {
    return socketId == o.socketId && maxQueued == o.maxQueued && priority == o.priority &&
           nonBlocking == o.nonBlocking && interval == o.interval && autostart == o.autostart &&
           stutters == o.stutters && udp == o.udp && address == o.address && report == o.report;
  }
};
inline Held HeldNow(void) {
  // The address is copied into a string, so a later change to ModuleSettings doesn't reach the
  // snapshot.
  return Held{ModuleSettings.SocketID,         ModuleSettings.MaxQueuedPackets,
              ModuleSettings.Priority,         ModuleSettings.NonBlockingMode,
              ModuleSettings.Interval.load(),  ModuleSettings.Autostart,
              ModuleSettings.Stutters.load(),  ModuleSettings.UdpTransport,
              ModuleSettings.BroadcastAddress, ModuleSettings.Report};
}
// GoogleTest finds this by its name and prints both snapshots with it when a comparison fails.
inline void PrintTo(const Held& h, std::ostream* os) {
  *os << h.socketId << "," << h.maxQueued << "," << h.priority << "," << h.nonBlocking << ","
      << h.interval << "," << h.autostart << "," << h.stutters << "," << h.udp << "," << h.address
      << "," << h.report;
}

inline void ResetHeldSettings(void) {
  // Must come first, as the lines after it replace some values. They differ from what a read
  // without a file gives ("*" for the address), so a test can see that ReadSettings set them.
  LoadDefaultSettings();
  ModuleSettings.UdpTransport = 0;
  ModuleSettings.Report = 0;
  snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
           "255.255.255.255");
}

inline int HeldValueOf(const char* key) {
  if (!strcmp(key, "SocketID")) return ModuleSettings.SocketID;
  if (!strcmp(key, "MaxQueuedPackets")) return ModuleSettings.MaxQueuedPackets;
  if (!strcmp(key, "Priority")) return ModuleSettings.Priority;
  if (!strcmp(key, "NonBlockingMode")) return ModuleSettings.NonBlockingMode;
  if (!strcmp(key, "Interval")) return ModuleSettings.Interval.load();
  if (!strcmp(key, "Autostart")) return ModuleSettings.Autostart;
  if (!strcmp(key, "Stutters")) return ModuleSettings.Stutters.load();
  if (!strcmp(key, "UdpTransport")) return ModuleSettings.UdpTransport;
  if (!strcmp(key, "Report")) return ModuleSettings.Report;
  // No row expects this value, so a key missing above fails its test.
  return -12345;
}

} // namespace settings_tests
} // namespace MODULE_NAMESPACE

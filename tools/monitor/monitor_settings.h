// This PC's tandemix.ini, found where its module reads it: the file the setup recorded for this
// PC, else the master's place (the current folder: the simulator's, where the server reads it),
// else the client's (the root of the current drive); or the file named with --settings. The
// monitor takes from it what a listener needs: SocketID, the transport, BroadcastAddress.
#pragma once

#include <stdint.h>

// The setup's record, in the program's folder (where the Start menu's entries start the
// monitor): [Settings] File, the settings file it made or kept, and [Install] Role.
static const char kSetupRecordName[] = "tandemix-setup.ini";
static const int kMonitorSettingsPathSize = 600;

typedef struct MonitorSettings {
  int found;                           // 1: a file with a [Settings] key the modules read
  char path[kMonitorSettingsPathSize]; // the whole path of the file read (or looked at last)
  const char* where;                   // how it was chosen, in words
  unsigned socketId;                   // the low 16 bits, as the modules take it; 8000 without
  int32_t udpTransport;                // as read: -1 no line, 0 IPX, else UDP
  char broadcastAddress[640];          // as the modules keep it: "" for a text too long
} MonitorSettings;

// Finds and reads the file; `named` (--settings) or NULL.
void FindMonitorSettings(const char* named, MonitorSettings* settings);
// "settings: PATH (WHERE): SocketID 8000, UDP (UdpTransport=1), BroadcastAddress *", or the
// defaults and where no file was.
void PrintMonitorSettings(const MonitorSettings* settings, int socketIdGiven);

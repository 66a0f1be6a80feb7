// The probe reads tandemix.ini with the server's own code, so that it sends where the server
// would. Compiled as the server; the rest of the monitor is compiled as the client.
#include <stdio.h>

#include "config/settings.h"
#include "tools/monitor/probe.h"

void ReadServerProbeSettings(char* broadcastAddress, int size, unsigned* socketId) {
  server_module::ReadSettings();
  snprintf(broadcastAddress, (size_t)size, "%s", server_module::ModuleSettings.BroadcastAddress);
  *socketId = server_module::ModuleSettings.SocketID;
}

// The server module's half of the loopback transport tests, as plain functions, so that the
// client's test file can hold a real server beside its clients.
#include <stdio.h>

#include "config/settings.h"
#include "link/endpoint.h"

// Opens the server's endpoint over UDP, broadcasting to the loopback network only.
int OpenLoopbackServer(uint16_t socketId) {
  using namespace server_module;
  LoadDefaultSettings();
  ModuleSettings.SocketID = socketId;
  snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
           "127.255.255.255");
  IpxAvailable = 0;
  return OpenServerEndpoint();
}
void SendFromLoopbackServer(const uint8_t* datagram) { server_module::SendDatagram(datagram); }
void CloseLoopbackServer(void) { server_module::CloseEndpoint(); }

// Opens the server's endpoint as on a PC that has IPX, with no UdpTransport key: both
// transports, UDP to the loopback network.
int OpenServerWhereIpxIs(uint16_t socketId) {
  using namespace server_module;
  LoadDefaultSettings();
  ModuleSettings.SocketID = socketId;
  snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
           "127.255.255.255");
  ModuleSettings.UdpTransport = kUdpTransportUnset;
  IpxAvailable = 1;
  int opened = OpenServerEndpoint();
  IpxAvailable = 0;
  return opened;
}
int ServerUsesUdp(void) { return server_module::Endpoint.useUdp; }

// The monitor's sockets, on link's address records: a UDP port is the IPX socket number as it
// goes on the wire, so both are bound from the same wire number.
#include "tools/monitor/listen_sockets.h"

#include <stdio.h>
#include <string.h>

#include "link/endpoint.h"
#include "link/report.h"

// With several sockets, the wait on the data port is this short, so that no other waits long.
static const uint32_t kSocketSliceMs = 25;

// A socket bound to the wire's number, or kInvalidSocket (with the error in *error).
static PlatformSocket OpenListenSocket(int transport, int wireNumber, uint32_t bind, int* error) {
  int udp = transport == kRollCallUdp;
  PlatformSocket s = udp ? gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp)
                         : gPlatform.Socket(kAddressFamilyIpx, kSocketTypeDatagram, kProtocolIpx);
  if (s == kInvalidSocket) {
    *error = gPlatform.WsaGetLastError();
    return kInvalidSocket;
  }
  int32_t one = 1, timeout = kListenReceiveTimeoutMs;
  // Reuse lets the monitor share the port with a client on this PC that asked for it too.
  gPlatform.SetSockOpt(s, kSolSocket, kSoReuseAddr, &one, 4);
  gPlatform.SetSockOpt(s, kSolSocket, kSoRcvTimeo, &timeout, 4);
  // The records take SocketID's byte order; the wire's number is that with its bytes swapped.
  uint16_t socketNumber = client_module::WireNumberOfSocketId((uint16_t)wireNumber);
  uint8_t address[16];
  if (udp)
    client_module::FillInetAddress(address, bind, socketNumber);
  else
    client_module::FillIpxAddress(address, 0, socketNumber);
  if (gPlatform.Bind(s, address, udp ? kInetAddressSize : kIpxAddressSize) != 0) {
    *error = gPlatform.WsaGetLastError();
    gPlatform.CloseSocket(s);
    return kInvalidSocket;
  }
  return s;
}

static void AddListen(ListenSet* set, PlatformSocket s, int report, int transport) {
  ListenSocket l = {s, report, transport};
  set->sockets[set->count++] = l;
}

int OpenListenSet(ListenSet* set, int dataPort, uint32_t bind, int reports, int reportsNeeded) {
  memset(set, 0, sizeof *set);
  int error = 0;
  PlatformSocket s = OpenListenSocket(kRollCallUdp, dataPort, bind, &error);
  char errorText[kPlatformErrorTextSize];
  if (s == kInvalidSocket) {
    FormatPlatformError((uint32_t)error, errorText, sizeof errorText);
    fprintf(stderr,
            "tandemix-monitor: cannot listen on UDP port %d (error %s); a program that holds "
            "the port without sharing it keeps it to itself\n",
            dataPort, errorText);
    return 0;
  }
  AddListen(set, s, 0, kRollCallUdp);
  if (!reports) return 1;
  int reportWire = client_module::ReportWireNumber((uint16_t)dataPort);
  s = OpenListenSocket(kRollCallUdp, reportWire, bind, &error);
  if (s == kInvalidSocket) {
    FormatPlatformError((uint32_t)error, errorText, sizeof errorText);
    fprintf(stderr, "tandemix-monitor: cannot listen on the report port, UDP %d (error %s)\n",
            reportWire, errorText);
    if (reportsNeeded) {
      CloseListenSet(set);
      return 0;
    }
  } else {
    AddListen(set, s, 1, kRollCallUdp);
  }
  const int wires[2] = {reportWire, dataPort};
  for (int k = 0; k < 2; ++k) {
    s = OpenListenSocket(kRollCallIpx, wires[k], 0, &error);
    if (s == kInvalidSocket) continue; // no IPX here, or its data socket taken
    AddListen(set, s, k == 0, kRollCallIpx);
    if (k == 0) set->ipx = 1;
  }
  return 1;
}

void CloseListenSet(ListenSet* set) {
  for (int i = 0; i < set->count; ++i)
    gPlatform.CloseSocket(set->sockets[i].socket);
  set->count = 0;
}

// With one socket the wait is the whole receive time-out; with several each is looked at in
// turn, and the wait is a short one on the data port, so that a datagram there is timed as it
// arrives (a Report, once a second, waits at most that long).
int WaitOnListenSet(ListenSet* set) {
  if (set->count == 1)
    return gPlatform.Select(set->sockets[0].socket, kListenReceiveTimeoutMs) > 0 ? 0 : -1;
  for (int k = 0; k < set->count; ++k) {
    int i = (set->turn + k) % set->count;
    if (gPlatform.Select(set->sockets[i].socket, 0) > 0) {
      set->turn = i + 1;
      return i;
    }
  }
  return gPlatform.Select(set->sockets[0].socket, kSocketSliceMs) > 0 ? 0 : -1;
}

uint32_t TakeInetAddress(const uint8_t* from, uint16_t* port) {
  uint32_t address;
  memcpy(&address, from + 4, 4);
  if (port) *port = (uint16_t)((from[2] << 8) | from[3]);
  return address;
}

void TakeSender(int transport, const uint8_t* from, RollCallSender* sender) {
  memset(sender, 0, sizeof *sender);
  sender->transport = transport;
  if (transport == kRollCallUdp) {
    uint32_t address = TakeInetAddress(from, &sender->port);
    memcpy(sender->address, &address, 4);
  } else {
    sender->network =
        ((uint32_t)from[2] << 24) | ((uint32_t)from[3] << 16) | ((uint32_t)from[4] << 8) | from[5];
    memcpy(sender->address, from + 6, 6);
    sender->port = (uint16_t)((from[12] << 8) | from[13]);
  }
}

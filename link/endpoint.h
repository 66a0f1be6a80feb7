// The module's one endpoint: opening, closing and the network error message.
//
// With the setting UdpTransport 0 (Windows only) the endpoint is a WinSock 1.1 IPX socket;
// with 1, and always on the POSIX stand-in, a UDP socket whose port is the IPX socket number
// as it would go on the wire. Every step, step name and message is the same for both.
#pragma once

#include <stdint.h>

#include "host/module.h"
#include "platform/platform.h"

static const int kIpxAddressSize = 14;
static const int kInetAddressSize = 16;

MODULE_BEGIN

// Module-wide endpoint state.
typedef struct EndpointRecord {
  PlatformSocket socket;       // kInvalidSocket when closed
  uint8_t destination[16];     // server: the broadcast destination
  uint8_t address[16];         // client: the bind address, then each sender's address
  int addressLength;           // client: the length value the receive takes and gives back
  int useUdp;                  // the transport chosen at the opening
} EndpointRecord;
extern EndpointRecord Endpoint;

// Each returns 1 when open, 0 when a step failed (after ReportNetworkError has run).
int OpenServerEndpoint(void);
int OpenClientEndpoint(void);
void CloseEndpoint(void);
void ReportNetworkError(const char* stepName, const char* functionName, int errorNumber);

// The engines' sends and receives on the open endpoint.
void SendDatagram(const uint8_t* datagram); // one sendto of 40 bytes to the destination
// One recvfrom into a 40-byte buffer; returns what recvfrom returned, or -1 for a datagram
// from a sender off this PC's subnets (UDP transport), which counts as not received.
int ReceiveDatagram(uint8_t* buffer);

MODULE_END

// The monitor's listening sockets: the data port and the report port, over UDP and (where the
// PC has it) over IPX, each bound with address reuse beside a client on this PC; the wait that
// looks at them in turn; and the sender of what arrived, as the roll call names it.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "tools/monitor/roll_call.h"

static const int kListenCapacity = 4;
static const int kListenReceiveTimeoutMs = 200;

// A socket the monitor listens on: the data port or the report port, over UDP or IPX.
typedef struct ListenSocket {
  PlatformSocket socket;
  int report;    // 1: the report port
  int transport; // RollCallTransport
} ListenSocket;

typedef struct ListenSet {
  ListenSocket sockets[kListenCapacity];
  int count;
  int ipx;  // 1 when the report port is heard over IPX as well
  int turn; // the socket looked at first by the next wait
} ListenSet;

// The data port over UDP at `bind` (network order); with `reports` also the report port over
// UDP, and both over IPX where the PC has it. Prints why and returns 0 when the data port, or
// (with `reportsNeeded`) the report port, cannot be had; nothing stays open then.
int OpenListenSet(ListenSet* set, int dataPort, uint32_t bind, int reports, int reportsNeeded);
void CloseListenSet(ListenSet* set);

// The index of the next socket with a datagram waiting, or -1 when none came within one wait.
int WaitOnListenSet(ListenSet* set);

// The sender of an address record that arrived on a socket of `transport`.
void TakeSender(int transport, const uint8_t* from, RollCallSender* sender);
// The IPv4 address (network order) and port (host order) of a UDP address record.
uint32_t TakeInetAddress(const uint8_t* from, uint16_t* port);

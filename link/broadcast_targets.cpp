// `BroadcastAddress=*`: the server sends each datagram to the directed broadcast of every IPv4
// interface that is up, can broadcast and is no loopback. A datagram to 255.255.255.255 leaves
// through one card only (the one the routes prefer), so a master with two cards would reach the
// clients of one LAN alone.
#include <string.h>

#include "config/settings.h"
#include "link/datagram.h"
#include "link/endpoint.h"

MODULE_BEGIN

// Fixed storage: the list is taken again inside the worker's loop, which allocates nothing.
static LocalSubnet gInterfaces[kLocalSubnetCapacity];
static uint8_t gTargetRecords[kLocalSubnetCapacity][16];
static int gTargetCount = 0;
static uint32_t gTargetsTakenAt = 0;

// A list that could not be taken keeps the last targets: "*" goes on sending where it sent.
void LoadBroadcastTargets(uint32_t nowMs) {
  uint32_t targets[kLocalSubnetCapacity];
  int count = TakeBroadcastTargets(gInterfaces, targets, kLocalSubnetCapacity);
  gTargetsTakenAt = nowMs;
  if (count < 0) return;
  gTargetCount = count;
  for (int i = 0; i < gTargetCount; ++i)
    FillInetAddress(gTargetRecords[i], targets[i], ModuleSettings.SocketID);
}

int CountBroadcastTargets(void) { return gTargetCount; }

static void RefreshBroadcastTargets(uint32_t nowMs) {
  // Unsigned difference: right across the wrap of the millisecond count.
  if ((uint32_t)(nowMs - gTargetsTakenAt) >= kSubnetRefreshMs) LoadBroadcastTargets(nowMs);
}

void SendToEveryInterface(const uint8_t* datagram) {
  RefreshBroadcastTargets(gPlatform.GetTickCount());
  // A send that fails on one card is not looked at: the others still get theirs.
  for (int i = 0; i < gTargetCount; ++i)
    gPlatform.SendTo(Endpoint.socket, datagram, kDatagramSize, 0, gTargetRecords[i],
                     kInetAddressSize);
}

int SendToEveryInterfaceAt(const uint8_t* bytes, int length, uint16_t socketNumber,
                           uint32_t nowMs) {
  RefreshBroadcastTargets(nowMs);
  if (gTargetCount == 0) return 1; // nothing went out
  int failed = 0;
  for (int i = 0; i < gTargetCount; ++i) {
    uint32_t target;
    memcpy(&target, gTargetRecords[i] + 4, 4);
    alignas(8) uint8_t record[16]; // read as a sockaddr by the platform
    FillInetAddress(record, target, socketNumber);
    if (gPlatform.SendTo(Endpoint.socket, bytes, length, 0, record, kInetAddressSize) ==
        kSocketError)
      ++failed;
  }
  return failed;
}

MODULE_END

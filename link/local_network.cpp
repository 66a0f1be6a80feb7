// The UDP transport's view of the local network: the dotted broadcast address, the directed
// broadcasts of "*" (the server's and the monitor's probe's), and which senders count as this
// PC's own LAN.
#include <string.h>

#include "link/endpoint.h"

MODULE_BEGIN

// The PC's interfaces, taken at the client's opening and again when a sender fails the check
// (an address handed out anew by DHCP); fixed storage, so the worker's loop allocates nothing.
static LocalSubnet gLocalSubnets[kLocalSubnetCapacity];
static int gLocalSubnetCount = 0;
static uint32_t gSubnetsTakenAt = 0;

static const uint8_t kLoopbackFirstByte = 127; // 127.0.0.0/8

static const char kEveryInterfaceText[] = "*";

int IsEveryInterfaceAddress(const char* text) {
  return text != NULL && strcmp(text, kEveryInterfaceText) == 0;
}

int CollectBroadcastTargets(const LocalSubnet* interfaces, int count, uint32_t* targets,
                            int capacity) {
  const uint32_t wanted = kInterfaceUp | kInterfaceBroadcast;
  int found = 0;
  for (int i = 0; i < count && found < capacity; ++i) {
    const LocalSubnet& card = interfaces[i];
    uint8_t first;
    memcpy(&first, &card.address, 1); // network byte order: the first part first
    if ((card.flags & (wanted | kInterfaceLoopback)) != wanted) continue;
    if (first == kLoopbackFirstByte || card.netmask == 0) continue; // 0: everything, no LAN
    uint32_t target = card.address | ~card.netmask;
    bool seen = false; // two addresses in one subnet: one copy
    for (int k = 0; k < found && !seen; ++k)
      seen = targets[k] == target;
    if (!seen) targets[found++] = target;
  }
  return found;
}

// The platform's interface list into room for kLocalSubnetCapacity, held to that room (a
// platform that reports more than it was given counts for what fits); -1 when the list could
// not be taken, which leaves the caller's last list as it was.
static int TakeInterfaceList(LocalSubnet* interfaces) {
  int count = gPlatform.ListLocalSubnets(interfaces, kLocalSubnetCapacity);
  if (count < 0) return -1;
  if (count > kLocalSubnetCapacity) count = kLocalSubnetCapacity;
  return count;
}

int TakeBroadcastTargets(LocalSubnet* interfaces, uint32_t* targets, int capacity) {
  int count = TakeInterfaceList(interfaces);
  if (count < 0) return -1;
  return CollectBroadcastTargets(interfaces, count, targets, capacity);
}

// Decimal parts only: a leading zero is not taken as octal, and no part may be left out.
int ParseDottedAddress(const char* text, uint32_t* address) {
  if (!text) return 0;
  uint8_t bytes[4];
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return 0;
    int digits = 0;
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9' && digits <= 3) {
      value = value * 10 + (uint32_t)(*p++ - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return 0;
    bytes[part] = (uint8_t)value;
  }
  if (*p != '\0') return 0;
  memcpy(address, bytes, 4);
  return 1;
}

int IsSenderOnLocalNetwork(uint32_t sender, const LocalSubnet* subnets, int count) {
  uint8_t first;
  memcpy(&first, &sender, 1); // network byte order: the first byte in memory is the first part
  if (first == kLoopbackFirstByte) return 1;
  for (int i = 0; i < count; ++i) {
    // A netmask of 0 would take in every address there is.
    if (subnets[i].netmask == 0) continue;
    if (((sender ^ subnets[i].address) & subnets[i].netmask) == 0) return 1;
  }
  return 0;
}

// A list that could not be taken keeps the last one: a table that outgrew its room must not
// turn every sender away. The look is timed all the same, so a failing list is not asked for
// on every datagram.
void LoadLocalSubnets(uint32_t nowMs) {
  int count = TakeInterfaceList(gLocalSubnets);
  if (count >= 0) gLocalSubnetCount = count;
  gSubnetsTakenAt = nowMs;
}

int IsSenderOnListedSubnets(uint32_t sender) {
  return IsSenderOnLocalNetwork(sender, gLocalSubnets, gLocalSubnetCount);
}

int AcceptSender(uint32_t sender, uint32_t nowMs) {
  if (IsSenderOnLocalNetwork(sender, gLocalSubnets, gLocalSubnetCount)) return 1;
  // Unsigned difference: right across the wrap of the millisecond count.
  if ((uint32_t)(nowMs - gSubnetsTakenAt) < kSubnetRefreshMs) return 0;
  LoadLocalSubnets(nowMs);
  return IsSenderOnLocalNetwork(sender, gLocalSubnets, gLocalSubnetCount);
}

MODULE_END

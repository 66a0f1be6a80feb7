// The IP helper's address table into this PC's interface list.
#include "platform/address_table.h"

static const uint32_t kNtFamilyMarksMajor = 5, kNtFamilyMarksMinor = 1; // Windows XP
static const uint8_t kLoopbackFirstByte = 127;
static const uint32_t kHostNetmask = 0xFFFFFFFFu;

int AreAddressMarksKept(const VersionRecord* version) {
  if (version->platformId != kPlatformWin32Nt) return 0;
  if (version->majorVersion != kNtFamilyMarksMajor) return version->majorVersion > 5;
  return version->minorVersion >= kNtFamilyMarksMinor;
}

// The table knows no interface flags of its own: 127.x.x.x is loopback; a host netmask (a
// dial-up or tunnel link) has no directed broadcast.
static uint32_t InterfaceFlags(const AddressTableRow& row, int readMarks) {
  const uint16_t down = kAddressMarkDisconnected | kAddressMarkDeleted;
  uint32_t flags = 0;
  if (row.address != 0 && !(readMarks && (row.type & down) != 0)) flags |= kInterfaceUp;
  if ((row.address & 0xFF) == kLoopbackFirstByte) flags |= kInterfaceLoopback;
  if (row.netmask != kHostNetmask) flags |= kInterfaceBroadcast;
  return flags;
}

int ConvertAddressTable(const AddressTableRow* rows, uint32_t rowCount, int readMarks,
                        LocalSubnet* subnets, int capacity) {
  int count = 0;
  for (uint32_t i = 0; i < rowCount && count < capacity; ++i) {
    subnets[count].address = rows[i].address;
    subnets[count].netmask = rows[i].netmask;
    subnets[count].flags = InterfaceFlags(rows[i], readMarks);
    ++count;
  }
  return count;
}

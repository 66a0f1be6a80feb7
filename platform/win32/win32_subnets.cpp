// This PC's IPv4 interfaces with their netmasks, from the IP helper's address table.
#include <winsock2.h>
#include <iphlpapi.h>

#include "platform/win32/win32_sides.h"

// The table knows no interface flags of its own. An address of 0.0.0.0, or one marked
// disconnected or deleted, is no interface that is up (the Windows 95 family leaves the marks
// 0); 127.x.x.x is loopback; a host netmask (a dial-up or tunnel link) has no directed
// broadcast.
static uint32_t InterfaceFlags(const MIB_IPADDRROW& row) {
  const unsigned short kDisconnected = 0x0008, kDeleted = 0x0040; // MIB_IPADDR_...
  uint32_t flags = 0;
  if (row.dwAddr != 0 && (row.wType & (kDisconnected | kDeleted)) == 0) flags |= kInterfaceUp;
  if ((row.dwAddr & 0xFF) == 127) flags |= kInterfaceLoopback;
  if (row.dwMask != 0xFFFFFFFFu) flags |= kInterfaceBroadcast;
  return flags;
}

int Win32ListLocalSubnets(LocalSubnet* subnets, int capacity) {
  // Room for 64 interfaces, kept off the stack of the host's thread.
  static union {
    MIB_IPADDRTABLE table;
    char bytes[sizeof(MIB_IPADDRTABLE) + 64 * sizeof(MIB_IPADDRROW)];
  } storage;
  ULONG size = sizeof(storage);
  if (GetIpAddrTable(&storage.table, &size, FALSE) != NO_ERROR) return 0;
  int count = 0;
  for (DWORD i = 0; i < storage.table.dwNumEntries && count < capacity; ++i) {
    const MIB_IPADDRROW& row = storage.table.table[i];
    subnets[count].address = row.dwAddr;
    subnets[count].netmask = row.dwMask;
    subnets[count].flags = InterfaceFlags(row);
    ++count;
  }
  return count;
}

// This PC's IPv4 interfaces with their netmasks, from the IP helper's address table.
#include <winsock2.h>
#include <iphlpapi.h>

#include "platform/win32/win32_sides.h"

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
    subnets[count].address = storage.table.table[i].dwAddr;
    subnets[count].netmask = storage.table.table[i].dwMask;
    ++count;
  }
  return count;
}

// This PC's IPv4 interfaces with their netmasks, from the IP helper's address table.
#include <winsock2.h>
#include <iphlpapi.h>

#include <stddef.h>
#include <stdlib.h>

#include "platform/address_table.h"
#include "platform/win32/win32_sides.h"

static_assert(sizeof(AddressTableRow) == sizeof(MIB_IPADDRROW), "a row is MIB_IPADDRROW");
static_assert(offsetof(AddressTableRow, type) == offsetof(MIB_IPADDRROW, wType),
              "the marks sit where MIB_IPADDRROW has them");

// A few rows more than the table held at the opening: an address that DHCP or a new card adds
// while an engine runs still fits.
static const ULONG kSpareRows = 8;

// Made at the opening on the host's thread, used by the worker's lists: GetIpAddrTable fails
// outright on a buffer too small for the whole table, and a worker may not allocate.
static MIB_IPADDRTABLE* gTable = NULL;
static ULONG gTableRoom = 0;
static int gReadMarks = 0; // whether wType means anything on this Windows (XP and later)

int Win32PrepareLocalSubnets(void) {
  // The table's size is asked first, with room for one row: a buffer too small gives the size.
  MIB_IPADDRTABLE one;
  ULONG needed = sizeof one;
  if (GetIpAddrTable(&one, &needed, FALSE) != ERROR_INSUFFICIENT_BUFFER) needed = sizeof one;
  ULONG wanted = needed + kSpareRows * sizeof(MIB_IPADDRROW);
  if (wanted > gTableRoom) {
    free(gTable);
    gTable = (MIB_IPADDRTABLE*)malloc(wanted);
    gTableRoom = gTable ? wanted : 0;
  }
  // The marks are reserved before Windows XP: there an address 0.0.0.0 alone marks a card down.
  VersionRecord version;
  version.size = kVersionRecordSize;
  gReadMarks = gPlatform.GetVersionExA(&version) && AreAddressMarksKept(&version);
  return gTable != NULL;
}

int Win32ListLocalSubnets(LocalSubnet* subnets, int capacity) {
  if (!gTable) return -1;
  ULONG size = gTableRoom;
  if (GetIpAddrTable(gTable, &size, FALSE) != NO_ERROR) return -1;
  return ConvertAddressTable((const AddressTableRow*)gTable->table, gTable->dwNumEntries,
                             gReadMarks, subnets, capacity);
}

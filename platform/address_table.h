// The IP helper's address table (GetIpAddrTable) as this PC's interface list: the part of the
// Win32 side that needs no Windows, so that it is the same code on both builds.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// One row of the table, laid out as MIB_IPADDRROW: addresses and masks in network byte order.
typedef struct AddressTableRow {
  uint32_t address;
  uint32_t index;
  uint32_t netmask;
  uint32_t broadcast;
  uint32_t reassemblySize;
  uint16_t unused;
  uint16_t type; // MIB_IPADDR_... marks, from Windows XP on; reserved before it
} AddressTableRow;

static const uint16_t kAddressMarkDisconnected = 0x0008; // MIB_IPADDR_DISCONNECTED
static const uint16_t kAddressMarkDeleted = 0x0040;      // MIB_IPADDR_DELETED

// Whether the row marks mean anything on this Windows: NT 5.1 (XP) and later. Before that the
// field is reserved and may hold anything.
int AreAddressMarksKept(const VersionRecord* version);

// The first `capacity` rows as interfaces; returns how many were stored. A row is up when its
// address is not 0.0.0.0 (how 98 SE and 2000 show a card that is down) and, with `readMarks`,
// it is not marked disconnected or deleted.
int ConvertAddressTable(const AddressTableRow* rows, uint32_t rowCount, int readMarks,
                        LocalSubnet* subnets, int capacity);

// The IP helper's address table into the interface list: which rows count as up on which
// Windows, loopback and host netmasks, and the first rows alone when the table is longer than
// the list's room.
#include <gtest/gtest.h>

#include <vector>

#include "platform/address_table.h"
#include "tests/common/ipv4_address.h"

namespace {

// Checks the conversion of address rows into LocalSubnet entries, and the version test that tells
// whether the rows' type field carries marks. The two are tested apart: the first test maps
// versions to 0 or 1, the second passes both values to the conversion by hand. The last test
// checks the count returned and the limit on what is written. Rows and versions are built in
// memory, so the PC's own network plays no part.
const uint32_t kMask24 = Ipv4(255, 255, 255, 0);
const uint32_t kHostMask = Ipv4(255, 255, 255, 255);

// Fields that are not given stay zero.
AddressTableRow Row(uint32_t address, uint32_t netmask, uint16_t type) {
  AddressTableRow row = {};
  row.address = address;
  row.netmask = netmask;
  row.type = type;
  return row;
}

VersionRecord Version(uint32_t platformId, uint32_t major, uint32_t minor) {
  VersionRecord v = {};
  v.size = kVersionRecordSize;
  v.platformId = platformId;
  v.majorVersion = major;
  v.minorVersion = minor;
  return v;
}

TEST(AddressTable, TheMarksAreReadFromWindowsXpOn) {
  struct VersionCase {
    const char* what;
    VersionRecord version;
    int kept;
  };
  // The line runs between 5.0 and 5.1 of the NT family. The 95 family's 5.1 shows that the version
  // number alone does not decide, and 10.0 shows that the minor number is not judged apart from
  // the major one: 0 is below 1, yet the marks are kept.
  const VersionCase cases[] = {
      {"98 SE", Version(kPlatformWin32Windows, 4, 10), 0},
      {"Me", Version(kPlatformWin32Windows, 4, 90), 0},
      {"a 95 family that claims 5.1", Version(kPlatformWin32Windows, 5, 1), 0},
      {"NT 4.0", Version(kPlatformWin32Nt, 4, 0), 0},
      {"2000", Version(kPlatformWin32Nt, 5, 0), 0},
      {"XP", Version(kPlatformWin32Nt, 5, 1), 1},
      {"XP x64, Server 2003", Version(kPlatformWin32Nt, 5, 2), 1},
      {"Vista to 8.1", Version(kPlatformWin32Nt, 6, 3), 1},
      {"10 and 11", Version(kPlatformWin32Nt, 10, 0), 1},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AreAddressMarksKept(&c.version), c.kept);
  }
}

TEST(AddressTable, RowsBecomeInterfacesWithTheirFlags) {
  const uint16_t kPrimary = 0x0001, kDynamic = 0x0004;
  struct RowCase {
    const char* what;
    AddressTableRow row;
    uint32_t flagsWithMarks;    // XP and later
    uint32_t flagsWithoutMarks; // 98 SE, 2000: the field is reserved
  };
  const uint32_t upBroadcast = kInterfaceUp | kInterfaceBroadcast;
  const RowCase cases[] = {
      {"a card that is up", Row(Ipv4(192, 168, 1, 5), kMask24, kPrimary), upBroadcast, upBroadcast},
      {"DHCP address", Row(Ipv4(10, 0, 0, 7), Ipv4(255, 0, 0, 0), kPrimary | kDynamic), upBroadcast,
       upBroadcast},
      {"disconnected", Row(Ipv4(192, 168, 2, 5), kMask24, kAddressMarkDisconnected),
       kInterfaceBroadcast, upBroadcast},
      {"deleted", Row(Ipv4(192, 168, 3, 5), kMask24, kAddressMarkDeleted), kInterfaceBroadcast,
       upBroadcast},
      {"reserved bits on 2000 that are no marks on XP", Row(Ipv4(192, 168, 4, 5), kMask24, 0xFF37),
       upBroadcast, upBroadcast},
      {"reserved bits with the marks' bits", Row(Ipv4(192, 168, 5, 5), kMask24, 0xFFFF),
       kInterfaceBroadcast, upBroadcast},
      {"0.0.0.0: a card that is down", Row(0, 0, kPrimary), kInterfaceBroadcast,
       kInterfaceBroadcast},
      {"loopback", Row(Ipv4(127, 0, 0, 1), Ipv4(255, 0, 0, 0), kPrimary),
       upBroadcast | kInterfaceLoopback, upBroadcast | kInterfaceLoopback},
      {"dial-up, host netmask", Row(Ipv4(172, 20, 9, 9), kHostMask, kPrimary), kInterfaceUp,
       kInterfaceUp},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (int readMarks = 0; readMarks <= 1; ++readMarks) {
      // Filled with values that no case expects, so a field the conversion leaves unwritten fails
      // the comparison.
      LocalSubnet out = {1, 1, 0xFFFF};
      ASSERT_EQ(ConvertAddressTable(&c.row, 1, readMarks, &out, 1), 1);
      EXPECT_EQ(out.address, c.row.address);
      EXPECT_EQ(out.netmask, c.row.netmask);
      EXPECT_EQ(out.flags, readMarks ? c.flagsWithMarks : c.flagsWithoutMarks) << readMarks;
    }
  }
}

TEST(AddressTable, ATableLongerThanTheRoomGivesItsFirstRows) {
  std::vector<AddressTableRow> rows;
  // The second octet carries the row's index, so a skipped or reordered row shows in the address.
  for (int i = 0; i < 100; ++i)
    rows.push_back(Row(Ipv4(10, (uint8_t)i, 0, 1), kMask24, 0));
  std::vector<LocalSubnet> out(65, LocalSubnet{0, 0, 0});
  EXPECT_EQ(ConvertAddressTable(rows.data(), (uint32_t)rows.size(), 1, out.data(), 64), 64);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(out[(size_t)i].address, Ipv4(10, (uint8_t)i, 0, 1)) << i;
  EXPECT_EQ(out[64].address, 0u) << "nothing beyond the room";
  // With fewer rows than room the result is the number of rows, and an empty table gives 0, not an
  // error.
  EXPECT_EQ(ConvertAddressTable(rows.data(), 3, 1, out.data(), 64), 3);
  EXPECT_EQ(ConvertAddressTable(rows.data(), 0, 1, out.data(), 64), 0);
}

} // namespace

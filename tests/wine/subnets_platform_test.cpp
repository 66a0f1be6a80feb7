// The Windows side's interface list under Wine, with the IP helper's table scripted through
// this program's own import of GetIpAddrTable: a table of more than 64 addresses, a table that
// grows past the room the opening made, the marks on 2000 and on XP, and a list that allocates
// nothing once the room is made.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <iphlpapi.h>

#include <vector>

#include "platform/platform.h"
#include "tools/sim_standin/win32_standin.h"

namespace {

// ---- The scripted table ----

std::vector<MIB_IPADDRROW> gRows;
std::vector<ULONG> gOfferedSizes; // the size each call offered
DWORD WINAPI ScriptedGetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL) {
  if (!size) return ERROR_INVALID_PARAMETER;
  gOfferedSizes.push_back(*size);
  ULONG needed = (ULONG)(sizeof(DWORD) + gRows.size() * sizeof(MIB_IPADDRROW));
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  table->dwNumEntries = (DWORD)gRows.size();
  for (size_t i = 0; i < gRows.size(); ++i)
    table->table[i] = gRows[i];
  return NO_ERROR;
}

MIB_IPADDRROW Row(uint8_t a, uint8_t b, uint8_t c, uint8_t d, unsigned short type) {
  MIB_IPADDRROW row = {};
  const uint8_t bytes[4] = {a, b, c, d};
  memcpy(&row.dwAddr, bytes, 4);
  row.dwMask = 0x00FFFFFFu; // 255.255.255.0 in network order
  row.wType = type;
  return row;
}

void ScriptRows(int count) {
  gRows.clear();
  for (int i = 0; i < count; ++i)
    gRows.push_back(Row(10, (uint8_t)(i / 250), (uint8_t)(i % 250), 1, MIB_IPADDR_PRIMARY));
}

// ---- Allocations of this program, counted while `gCounting` is set ----

int gCounting = 0;
int gAllocations = 0;
void* (*gRealMalloc)(size_t) = nullptr;
void* CountedMalloc(size_t size) {
  if (gCounting) ++gAllocations;
  return gRealMalloc(size);
}

// ---- The version the seam reports ----

uint32_t gPlatformId = 2, gMajor = 10, gMinor = 0;
int ScriptedVersion(VersionRecord* record) {
  record->platformId = gPlatformId;
  record->majorVersion = gMajor;
  record->minorVersion = gMinor;
  return 1;
}

struct Win32Subnets : ::testing::Test {
  void SetUp() override {
    redirects_[0] = {"iphlpapi.dll", "GetIpAddrTable", (void*)ScriptedGetIpAddrTable, 0, NULL, 0};
    redirects_[1] = {"msvcrt.dll", "malloc", (void*)CountedMalloc, 0, NULL, 0};
    ResolveImportRedirects(redirects_, 2);
    gRealMalloc = (void* (*)(size_t))redirects_[1].real;
    ASSERT_NE(gRealMalloc, nullptr);
    ASSERT_EQ(RedirectImports(GetModuleHandleA(NULL), redirects_, 2, NULL), 0);
    ASSERT_EQ(redirects_[0].patched, 1) << "this program imports GetIpAddrTable once";
    ASSERT_GE(redirects_[1].patched, 1);
    OVERRIDE_PLATFORM_CALL(GetVersionExA, ScriptedVersion);
    gPlatformId = 2, gMajor = 10, gMinor = 0;
    gOfferedSizes.clear();
    gOfferedSizes.reserve(1000); // the stand-in's own record allocates nothing while counted
  }
  void TearDown() override {
    // Back to the real functions: each entry's replacement becomes the real one.
    ImportRedirect back[2] = {
        {"iphlpapi.dll", "GetIpAddrTable", redirects_[0].real, 0, (void*)ScriptedGetIpAddrTable, 0},
        {"msvcrt.dll", "malloc", redirects_[1].real, 0, (void*)CountedMalloc, 0}};
    RedirectImports(GetModuleHandleA(NULL), back, 2, NULL);
    RestorePlatformDefaults();
  }
  int List(LocalSubnet* out, int capacity) {
    return kPlatformDefaultCalls.ListLocalSubnets(out, capacity);
  }
  ImportRedirect redirects_[2];
};

TEST_F(Win32Subnets, ATableOfMoreThan64AddressesGivesItsFirst64) {
  ScriptRows(100);
  ASSERT_EQ(kPlatformDefaultCalls.PrepareLocalSubnets(), 1);
  ASSERT_GE(gOfferedSizes.size(), 1u);
  EXPECT_LT(gOfferedSizes[0], sizeof(DWORD) + 100 * sizeof(MIB_IPADDRROW))
      << "the size is asked for first";
  gOfferedSizes.clear();
  LocalSubnet out[64];
  ASSERT_EQ(List(out, 64), 64);
  ASSERT_EQ(gOfferedSizes.size(), 1u) << "one call: the room holds the whole table";
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(out[i].address, gRows[(size_t)i].dwAddr) << i;
    EXPECT_EQ(out[i].netmask, 0x00FFFFFFu);
    EXPECT_EQ(out[i].flags, kInterfaceUp | kInterfaceBroadcast);
  }
}

TEST_F(Win32Subnets, ATableThatGrowsPastTheRoomIsRefusedUntilTheNextOpening) {
  ScriptRows(10);
  ASSERT_EQ(kPlatformDefaultCalls.PrepareLocalSubnets(), 1);
  LocalSubnet out[64];
  EXPECT_EQ(List(out, 64), 10);
  ScriptRows(18); // a few addresses more fit the spare rows
  EXPECT_EQ(List(out, 64), 18);
  ScriptRows(200);
  out[0].address = 0x5A5A5A5Au;
  EXPECT_EQ(List(out, 64), -1) << "the caller keeps its last list";
  EXPECT_EQ(out[0].address, 0x5A5A5A5Au) << "nothing is stored";
  ASSERT_EQ(kPlatformDefaultCalls.PrepareLocalSubnets(), 1); // the next opening
  EXPECT_EQ(List(out, 64), 64);
}

TEST_F(Win32Subnets, TheListAllocatesNothingOnceTheRoomIsMade) {
  ScriptRows(300); // larger than any table before: the opening must allocate
  gAllocations = 0;
  gCounting = 1;
  ASSERT_EQ(kPlatformDefaultCalls.PrepareLocalSubnets(), 1);
  gCounting = 0;
  EXPECT_GE(gAllocations, 1) << "the count sees the opening's allocation";
  LocalSubnet out[64];
  gAllocations = 0;
  gCounting = 1;
  for (int i = 0; i < 50; ++i)
    List(out, 64);
  gCounting = 0;
  EXPECT_EQ(gAllocations, 0);
}

// wType is reserved before Windows XP: there a card marked "disconnected" by chance is up, and an
// address of 0.0.0.0 is what marks a card that is down.
TEST_F(Win32Subnets, TheMarksCountFromWindowsXpOn) {
  struct VersionCase {
    const char* what;
    uint32_t platformId, major, minor;
    uint32_t disconnectedFlags, deletedFlags;
  };
  const uint32_t up = kInterfaceUp | kInterfaceBroadcast;
  const VersionCase cases[] = {
      {"98 SE", 1, 4, 10, up, up},
      {"2000", 2, 5, 0, up, up},
      {"XP", 2, 5, 1, kInterfaceBroadcast, kInterfaceBroadcast},
      {"10", 2, 10, 0, kInterfaceBroadcast, kInterfaceBroadcast},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.what);
    gPlatformId = c.platformId, gMajor = c.major, gMinor = c.minor;
    gRows = {Row(192, 168, 1, 5, MIB_IPADDR_PRIMARY), Row(192, 168, 2, 5, MIB_IPADDR_DISCONNECTED),
             Row(192, 168, 3, 5, MIB_IPADDR_DELETED), Row(0, 0, 0, 0, MIB_IPADDR_PRIMARY)};
    ASSERT_EQ(kPlatformDefaultCalls.PrepareLocalSubnets(), 1);
    LocalSubnet out[8];
    ASSERT_EQ(List(out, 8), 4);
    EXPECT_EQ(out[0].flags, up);
    EXPECT_EQ(out[1].flags, c.disconnectedFlags);
    EXPECT_EQ(out[2].flags, c.deletedFlags);
    EXPECT_EQ(out[3].flags & kInterfaceUp, 0u) << "0.0.0.0 is down everywhere";
  }
}

} // namespace

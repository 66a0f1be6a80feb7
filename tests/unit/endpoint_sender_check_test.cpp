// The UDP transport's sender check: only loopback and the PC's own subnets count, the list of
// subnets is taken again at most once a second, and a receive drops what fails the check.
#include <gtest/gtest.h>

#include <string.h>

#include "config/settings.h"
#include "link/endpoint.h"
#include "platform/fake/fake_platform.h"
#include "tests/common/ipv4_address.h"

using namespace client_module;

namespace {

LocalSubnet Subnet(uint32_t address, uint32_t netmask) {
  return LocalSubnet{address, netmask, kInterfaceUp};
}

struct SenderCase {
  const char* what;
  uint32_t sender;
  int accepted;
};

TEST(IsSenderOnLocalNetwork, LoopbackAndOwnSubnetsOnly) {
  const LocalSubnet subnets[] = {
      Subnet(Ipv4(192, 168, 1, 10), Ipv4(255, 255, 255, 0)),
      Subnet(Ipv4(10, 0, 0, 5), Ipv4(255, 0, 0, 0)),
      Subnet(Ipv4(172, 20, 9, 9), Ipv4(255, 255, 255, 255)), // a /32 link
      Subnet(Ipv4(0, 0, 0, 0), Ipv4(0, 0, 0, 0)),            // would take in everything
  };
  const SenderCase cases[] = {
      {"loopback", Ipv4(127, 0, 0, 1), 1},
      {"loopback, far end", Ipv4(127, 255, 255, 254), 1},
      {"same /24", Ipv4(192, 168, 1, 77), 1},
      {"same /24, broadcast", Ipv4(192, 168, 1, 255), 1},
      {"next /24", Ipv4(192, 168, 2, 77), 0},
      {"inside /8", Ipv4(10, 200, 3, 4), 1},
      {"the /32 itself", Ipv4(172, 20, 9, 9), 1},
      {"beside the /32", Ipv4(172, 20, 9, 8), 0},
      {"public", Ipv4(8, 8, 8, 8), 0},
      {"128.0.0.1 is no loopback", Ipv4(128, 0, 0, 1), 0},
      {"126.255.255.255 is no loopback", Ipv4(126, 255, 255, 255), 0},
  };
  for (const SenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsSenderOnLocalNetwork(c.sender, subnets, 4), c.accepted);
  }
  EXPECT_EQ(IsSenderOnLocalNetwork(Ipv4(127, 0, 0, 1), nullptr, 0), 1);
  EXPECT_EQ(IsSenderOnLocalNetwork(Ipv4(192, 168, 1, 77), nullptr, 0), 0);
}

// A scripted interface list in place of the PC's, counting how often it is asked for.
LocalSubnet gScriptedSubnets[4];
int gScriptedCount = 0;
int gListCalls = 0;
int ListScriptedSubnets(LocalSubnet* subnets, int capacity) {
  ++gListCalls;
  int n = gScriptedCount < capacity ? gScriptedCount : capacity;
  memcpy(subnets, gScriptedSubnets, sizeof(LocalSubnet) * (size_t)n);
  return n;
}
void Script(int count, LocalSubnet first = LocalSubnet{0, 0, 0}) {
  gScriptedSubnets[0] = first;
  gScriptedCount = count;
}

// A scripted receive: one 40-byte Shutdown from the chosen sender.
uint8_t gSenderRecord[16];
int gOfferedLength = 0;
int ReceiveFromScriptedSender(PlatformSocket, void* buffer, int length, int, void* from,
                              int* fromLength) {
  gOfferedLength = *fromLength;
  memset(buffer, 0, (size_t)length);
  ((uint8_t*)buffer)[0] = 11;
  memcpy(from, gSenderRecord, sizeof gSenderRecord);
  *fromLength = 16;
  return 40;
}
void ScriptSender(uint32_t address) {
  memset(gSenderRecord, 0, sizeof gSenderRecord);
  gSenderRecord[0] = 2;
  gSenderRecord[2] = 0x40;
  gSenderRecord[3] = 0x1F;
  memcpy(gSenderRecord + 4, &address, 4);
}

struct SenderCheckTest : ::testing::Test {
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListScriptedSubnets);
    gListCalls = 0;
    Script(1, Subnet(Ipv4(192, 168, 7, 1), Ipv4(255, 255, 255, 0)));
    LoadDefaultSettings();
    ModuleSettings.UdpTransport = 0; // not among the defaults LoadDefaultSettings puts back
    Endpoint.socket = kInvalidSocket;
    Endpoint.socketLayerStarted = 0;
  }
  void TearDown() override {
    CloseEndpoint();
    IpxAvailable = 0;
    RemoveFakePlatform();
  }
};

TEST_F(SenderCheckTest, ListIsTakenAgainAtMostOncePerSecondWhenASenderFails) {
  LoadLocalSubnets(5000);
  EXPECT_EQ(gListCalls, 1);
  const uint32_t newcomer = Ipv4(192, 168, 8, 20);
  EXPECT_EQ(AcceptSender(Ipv4(192, 168, 7, 99), 5100), 1); // passes: no new look
  EXPECT_EQ(AcceptSender(newcomer, 5500), 0);
  EXPECT_EQ(gListCalls, 1); // too soon after the opening's look
  // The PC gets an address in the newcomer's subnet (as by DHCP).
  Script(1, Subnet(Ipv4(192, 168, 8, 1), Ipv4(255, 255, 255, 0)));
  EXPECT_EQ(AcceptSender(newcomer, 5999), 0);
  EXPECT_EQ(gListCalls, 1);
  EXPECT_EQ(AcceptSender(newcomer, 6000), 1);
  EXPECT_EQ(gListCalls, 2);
  // A stranger right after: dropped without another look.
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 6400), 0);
  EXPECT_EQ(gListCalls, 2);
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 7000), 0);
  EXPECT_EQ(gListCalls, 3);
  // Loopback never needs a look.
  EXPECT_EQ(AcceptSender(Ipv4(127, 0, 0, 1), 7001), 1);
  EXPECT_EQ(gListCalls, 3);
}

TEST_F(SenderCheckTest, RefreshSpacingHoldsAcrossTheWrapOfTheMillisecondCount) {
  LoadLocalSubnets(0xFFFFFF00u);
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 0x000002E7u), 0); // 999 ms later, wrapped
  EXPECT_EQ(gListCalls, 1);
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 0x000002E8u), 0); // 1000 ms later
  EXPECT_EQ(gListCalls, 2);
}

TEST_F(SenderCheckTest, AListLongerThanTheStorageIsCutToIt) {
  gScriptedCount = 0;
  // A platform that reports more than it was given room for is held to the room.
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets,
                         [](LocalSubnet*, int capacity) { return capacity + 10; });
  LoadLocalSubnets(0);
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 1), 0);
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, [](LocalSubnet*, int) { return -3; });
  LoadLocalSubnets(0);
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 1), 0);
  EXPECT_EQ(AcceptSender(Ipv4(127, 0, 0, 1), 1), 1);
}

// A list that cannot be taken (the table outgrew the room the opening made) keeps the last one:
// the master's datagrams still pass, and the next look is a second later.
TEST_F(SenderCheckTest, AListThatCannotBeTakenKeepsTheLastOne) {
  LoadLocalSubnets(1000);
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, [](LocalSubnet*, int) {
    ++gListCalls;
    return -1;
  });
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 2000), 0);
  EXPECT_EQ(gListCalls, 2);
  EXPECT_EQ(AcceptSender(Ipv4(192, 168, 7, 99), 2001), 1) << "the last list still holds";
  EXPECT_EQ(IsSenderOnListedSubnets(Ipv4(192, 168, 7, 99)), 1);
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 2999), 0);
  EXPECT_EQ(gListCalls, 2) << "a failed look is spaced like any other";
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListScriptedSubnets);
  Script(1, Subnet(Ipv4(203, 0, 113, 1), Ipv4(255, 255, 255, 0)));
  EXPECT_EQ(AcceptSender(Ipv4(203, 0, 113, 9), 3000), 1);
}

struct ReceiveCase {
  const char* what;
  uint32_t sender;
  PassOutcome result;
};

TEST_F(SenderCheckTest, ReceiveDropsDatagramsFromOffTheLan) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  EXPECT_EQ(gListCalls, 1); // taken at the opening
  OVERRIDE_PLATFORM_CALL(RecvFrom, ReceiveFromScriptedSender);
  const ReceiveCase cases[] = {
      {"loopback", Ipv4(127, 0, 0, 1), kPassCommand},
      {"own subnet", Ipv4(192, 168, 7, 200), kPassCommand},
      {"off the LAN", Ipv4(203, 0, 113, 9), kPassRefused},
      {"neighbouring subnet", Ipv4(192, 168, 6, 200), kPassRefused},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptSender(c.sender);
    ForgetMaster(); // each sender on its own: the check of the subnets, not of the master
    uint8_t buffer[40];
    DatagramSender sender;
    EXPECT_EQ(ReceiveDatagram(buffer, &sender), c.result);
    EXPECT_EQ(gOfferedLength, 16);
  }
}

TEST_F(SenderCheckTest, ReceiveDropsASenderRecordThatIsNoIpv4Address) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  OVERRIDE_PLATFORM_CALL(RecvFrom, ReceiveFromScriptedSender);
  ScriptSender(Ipv4(127, 0, 0, 1));
  gSenderRecord[0] = 23; // another family
  uint8_t buffer[40];
  DatagramSender sender;
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
}

// The endpoint reads its clock from the platform's millisecond count, which wraps after
// 49.7 days: a look right before the wrap still spaces the next one by a second.
uint32_t gScriptedTicks = 0;
uint32_t TakeScriptedTicks(void) { return gScriptedTicks; }

TEST_F(SenderCheckTest, ReceiveSpacesItsLooksByThePlatformClockAcrossItsWrap) {
  OVERRIDE_PLATFORM_CALL(GetTickCount, TakeScriptedTicks);
  gScriptedTicks = 0xFFFFFF00u;
  ASSERT_EQ(OpenClientEndpoint(), 1);
  EXPECT_EQ(gListCalls, 1);
  OVERRIDE_PLATFORM_CALL(RecvFrom, ReceiveFromScriptedSender);
  ScriptSender(Ipv4(203, 0, 113, 9));
  uint8_t buffer[40];
  DatagramSender sender;
  gScriptedTicks = 0x000002E7u; // 999 ms later
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  EXPECT_EQ(gListCalls, 1);
  gScriptedTicks = 0x000002E8u; // 1000 ms later
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  EXPECT_EQ(gListCalls, 2);
}

// IPX has no IP sender to look at: what arrives counts, as it always did.
TEST_F(SenderCheckTest, IpxReceivesAreNotChecked) {
  IpxAvailable = 1;
  ASSERT_EQ(OpenClientEndpoint(), 1);
  EXPECT_EQ(gListCalls, 0);
  OVERRIDE_PLATFORM_CALL(RecvFrom, ReceiveFromScriptedSender);
  ScriptSender(Ipv4(203, 0, 113, 9));
  uint8_t buffer[40];
  DatagramSender sender;
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassCommand);
  EXPECT_EQ(gOfferedLength, 14);
}

} // namespace

// The UDP transport through real sockets of the POSIX stand-in, on the loopback network only:
// a server's broadcast reaches every client bound to the same SocketID, the SocketID meets on
// the swapped port, a blocking receive comes back by itself, and a sender off the LAN is dropped.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <chrono>

#include "config/settings.h"
#include "link/datagram.h"
#include "link/endpoint.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/common/ipv4_address.h"

int OpenLoopbackServer(uint16_t socketId);
void SendFromLoopbackServer(const uint8_t* datagram);
void CloseLoopbackServer(void);

using namespace client_module;

namespace {

// Meets on a UDP port from 0x6A00 (27136) to 0x6AFF, below the range the system hands out to
// other sockets, chosen by the process: ctest runs these tests side by side, and a datagram sent
// to one address reaches only one of the sockets that bind its port with address reuse, so two
// of these tests on one port could take each other's.
uint16_t PickTestSocketId(void) { return (uint16_t)(((getpid() & 0xFF) << 8) | 0x6A); }
const uint16_t kTestSocketId = PickTestSocketId();
const uint16_t kTestPort = (uint16_t)((kTestSocketId >> 8) | (kTestSocketId << 8));
// Enough receives to outwait a slow machine; each comes back within the poll time.
const int kReceiveTries = 50;
// For what must not come: about a second of receives.
const int kShortTries = 10;

// A datagram nobody else sends: the type, then a marker in the record.
void MarkDatagram(uint8_t* datagram, uint8_t type, uint32_t marker) {
  memset(datagram, 0, 40);
  datagram[0] = type;
  for (int i = 2; i < 38; i += 4)
    memcpy(datagram + i, &marker, 2);
  datagram[39] = 0x0C;
}
uint32_t NextMarker(void) {
  static uint32_t counter = 0;
  return (uint32_t)std::chrono::steady_clock::now().time_since_epoch().count() ^ (++counter << 20);
}

// Receives on the module's endpoint until the marked datagram comes or the tries run out.
// Counts the receives that were dropped for coming from `dropSender` on the way.
// The marked datagram's sender record into `lastSender`, when given.
bool ReceiveMarked(const uint8_t* expected, int tries = kReceiveTries, uint32_t dropSender = 0,
                   int* dropped = nullptr, uint8_t* lastSender = nullptr) {
  for (int i = 0; i < tries; ++i) {
    uint8_t buffer[40];
    DatagramSender sender;
    memset(sender.address + 4, 0, 4); // a receive that took a datagram writes its sender here
    PassOutcome received = ReceiveDatagram(buffer, &sender);
    PassOutcome taken = expected[0] == kDatagramPosition ? kPassPosition : kPassCommand;
    if (received == taken && memcmp(buffer, expected, 40) == 0) {
      if (lastSender) memcpy(lastSender, sender.address, sizeof sender.address);
      return true;
    }
    if (received == kPassRefused && dropped && memcmp(sender.address + 4, &dropSender, 4) == 0)
      ++*dropped;
  }
  return false;
}

struct UdpLoopbackTest : ::testing::Test {
  EndpointRecord parked = kClosedEndpoint;

  // Two client PCs on one machine: the module's endpoint is set aside and a second one opened.
  void ParkEndpoint() {
    parked = Endpoint;
    Endpoint.socket = kInvalidSocket;
    Endpoint.socketLayerStarted = 0;
  }
  void UnparkEndpoint() {
    CloseEndpoint();
    Endpoint = parked;
    parked.socket = kInvalidSocket;
    parked.socketLayerStarted = 0;
  }
  void CloseParkedEndpoint() {
    UnparkEndpoint();
    CloseEndpoint();
  }
  void SetUp() override {
    InstallFakePlatform(); // forwards to the stand-in's real sockets, and records
    LoadDefaultSettings();
    ModuleSettings.SocketID = kTestSocketId;
    ModuleSettings.NonBlockingMode = 0;
    IpxAvailable = 0;
    Endpoint.socket = kInvalidSocket;
    Endpoint.socketLayerStarted = 0;
  }
  void TearDown() override {
    CloseEndpoint();
    CloseParkedEndpoint();
    CloseLoopbackServer();
    PosixSetPlatformId(kPlatformWin32Nt);
    RemoveFakePlatform();
  }
};

TEST_F(UdpLoopbackTest, ServerBroadcastReachesEveryClientOnTheSocketId) {
  for (uint32_t platformId : {kPlatformWin32Nt, kPlatformWin32Windows}) {
    SCOPED_TRACE(platformId);
    PosixSetPlatformId(platformId);
    ClearFakeCalls();
    ASSERT_EQ(OpenLoopbackServer(kTestSocketId), 1);
    ASSERT_EQ(OpenClientEndpoint(), 1);
    ParkEndpoint();
    ASSERT_EQ(OpenClientEndpoint(), 1);
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);

    uint8_t datagram[40];
    MarkDatagram(datagram, 11, NextMarker());
    SendFromLoopbackServer(datagram);
    uint8_t from[16] = {};
    EXPECT_TRUE(ReceiveMarked(datagram, kReceiveTries, 0, nullptr, from));
    EXPECT_EQ(from[4], 127); // the sender's address came back with the datagram
    UnparkEndpoint();
    EXPECT_TRUE(ReceiveMarked(datagram));
    CloseEndpoint();
    CloseLoopbackServer();
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
    EXPECT_EQ(PosixSocketLayerUseCount(), 0);
  }
}

// A sender of the test's own writes to 127.0.0.1 at the port it works out itself.
PlatformSocket OpenTestSender(uint32_t bindAddress) {
  PlatformSocket s = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
  uint8_t record[16] = {2, 0};
  memcpy(record + 4, &bindAddress, 4);
  if (s != kInvalidSocket && gPlatform.Bind(s, record, 16) != 0) {
    gPlatform.CloseSocket(s);
    return kInvalidSocket;
  }
  return s;
}
void SendToTestPort(PlatformSocket s, const uint8_t* datagram) {
  uint8_t to[16] = {2, 0, (uint8_t)(kTestPort >> 8), (uint8_t)(kTestPort & 0xFF), 127, 0, 0, 1};
  gPlatform.SendTo(s, datagram, 40, 0, to, 16);
}

TEST_F(UdpLoopbackTest, SocketIdMeetsOnTheSwappedPort) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  PlatformSocket sender = OpenTestSender(Ipv4(127, 0, 0, 1));
  ASSERT_NE(sender, kInvalidSocket);
  uint8_t datagram[40];
  MarkDatagram(datagram, 10, NextMarker());
  SendToTestPort(sender, datagram);
  EXPECT_TRUE(ReceiveMarked(datagram));
  gPlatform.CloseSocket(sender);
}

// The bound on the stop: with nothing sent, a blocking receive still comes back, timed out.
TEST_F(UdpLoopbackTest, BlockingReceiveComesBackWhenNothingArrives) {
  ASSERT_EQ(OpenClientEndpoint(), 1);
  // The receive time-out; the Reports' broadcast option may follow it.
  const FakeCall* timeout = NULL;
  for (int i = 1; i <= FakeCountCalls(kCallSetSockOpt); ++i)
    if (FakeFindCall(kCallSetSockOpt, i)->args[2] == 0x1006)
      timeout = FakeFindCall(kCallSetSockOpt, i);
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->result, 0);
  uint8_t buffer[40];
  DatagramSender sender;
  PassOutcome received = kPassCommand;
  for (int i = 0; i < kReceiveTries && received != kPassEmpty; ++i)
    received = ReceiveDatagram(buffer, &sender);
  EXPECT_EQ(received, kPassEmpty) << "a receive time-out is a receive that found nothing";
  EXPECT_EQ(gPlatform.WsaGetLastError(), kWsaETimedOut);
}

// Only the loopback list and a chosen foreign subnet count as this PC's; the machine's own
// interface address then stands for a sender off the LAN. Nothing leaves the machine: the
// datagrams go to 127.0.0.1.
LocalSubnet gForeignOnly[1];
int ListForeignSubnetOnly(LocalSubnet* subnets, int capacity) {
  if (capacity < 1) return 0;
  subnets[0] = gForeignOnly[0];
  return 1;
}

TEST_F(UdpLoopbackTest, DatagramFromOffTheLanIsDroppedAndLoopbackStillCounts) {
  LocalSubnet own[kLocalSubnetCapacity];
  int count = kPlatformDefaultCalls.ListLocalSubnets(own, kLocalSubnetCapacity);
  uint32_t outside = 0;
  for (int i = 0; i < count && !outside; ++i)
    if (((const uint8_t*)&own[i].address)[0] != 127) outside = own[i].address;
  if (!outside) GTEST_SKIP() << "this machine has no IPv4 address beside loopback";
  // A subnet the machine's address is not in.
  gForeignOnly[0].address = outside ^ Ipv4(0, 0, 0x80, 0);
  gForeignOnly[0].netmask = Ipv4(255, 255, 255, 0);
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListForeignSubnetOnly);

  ASSERT_EQ(OpenClientEndpoint(), 1);
  PlatformSocket stranger = OpenTestSender(outside);
  PlatformSocket neighbour = OpenTestSender(Ipv4(127, 0, 0, 1));
  ASSERT_NE(stranger, kInvalidSocket);
  ASSERT_NE(neighbour, kInvalidSocket);
  uint8_t shutdown[40], position[40];
  MarkDatagram(shutdown, 11, NextMarker());
  MarkDatagram(position, 10, NextMarker());
  SendToTestPort(stranger, shutdown);
  SendToTestPort(neighbour, position);
  int dropped = 0;
  // The stranger's Shutdown came first; it never comes out of the receive.
  EXPECT_TRUE(ReceiveMarked(position, kReceiveTries, outside, &dropped));
  EXPECT_EQ(dropped, 1);
  // Alone on the socket it is still dropped, also after the list has been taken again.
  SendToTestPort(stranger, shutdown);
  EXPECT_FALSE(ReceiveMarked(shutdown, kShortTries));
  gPlatform.CloseSocket(stranger);
  gPlatform.CloseSocket(neighbour);
}

} // namespace

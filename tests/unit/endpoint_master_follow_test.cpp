// One master at a time over UDP: a client takes datagrams from the address it took its last one
// from, and from another only after one second of that address's silence.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "config/settings.h"
#include "link/endpoint.h"
#include "platform/fake/fake_platform.h"
#include "tests/common/ipv4_address.h"
#include "tools/monitor/probe.h"

using namespace client_module;

namespace {

const uint32_t kFirst = Ipv4(192, 168, 7, 10);
const uint32_t kSecond = Ipv4(192, 168, 7, 20);
const uint32_t kThird = Ipv4(127, 0, 0, 1);

// The clock the check reads, set by the test, and how often it is read.
uint32_t gNow = 0;
int gClockReads = 0;
uint32_t ScriptedTickCount(void) {
  ++gClockReads;
  return gNow;
}

struct MasterFollowTest : ::testing::Test {
  void SetUp() override {
    OVERRIDE_PLATFORM_CALL(GetTickCount, ScriptedTickCount);
    gNow = 0;
    gClockReads = 0;
    ForgetMaster();
  }
  void TearDown() override { RestorePlatformOverrides(); }
};

// One step of a timeline: at `at` ms, a datagram of `sender` (0: a receive that brought
// nothing), and whether it is taken.
struct Step {
  uint32_t at;
  uint32_t sender;
  int taken;
};
struct Timeline {
  const char* what;
  uint32_t start;
  std::vector<Step> steps;
};

TEST_F(MasterFollowTest, TimelinesOfTwoMastersAndTheirSilences) {
  const Timeline timelines[] = {
      {"the first datagram picks; another address is refused while the master sends",
       1000,
       {{1000, kSecond, 1},
        {1005, kFirst, 0},
        {1010, kSecond, 1},
        {1900, kFirst, 0},
        {2100, kSecond, 1},
        {2500, kFirst, 0}}},
      {"the other is taken once the master has been silent for a second",
       1000,
       {{1000, kFirst, 1},
        {1005, kSecond, 0},
        {1010, kSecond, 0},
        {2004, kSecond, 0},
        {2005, kSecond, 1},
        {2010, kFirst, 0},
        {2015, kSecond, 1}}},
      {"after a silence noticed by an empty receive, the next sender is taken at once",
       5000,
       {{5000, kFirst, 1}, {5100, 0, -1}, {5200, 0, -1}, {9000, kSecond, 1}, {9001, kFirst, 0}}},
      {"a master silent for less than a second keeps its place",
       5000,
       {{5000, kFirst, 1},
        {5001, 0, -1},
        {5999, kSecond, 0},
        {6000, kFirst, 1},
        {6500, 0, -1},
        {7000, kSecond, 0},
        {7499, kSecond, 0},
        {7500, kSecond, 1}}},
      {"the old master comes back after a switch: it waits as any other",
       100,
       {{100, kFirst, 1},
        {200, 0, -1},
        {1300, kSecond, 1},
        {1400, kFirst, 0},
        {1401, 0, -1},
        {2399, kFirst, 0},
        {2400, kFirst, 1}}},
      {"across the wrap of the millisecond count",
       0xFFFFFE00u,
       {{0xFFFFFE00u, kFirst, 1},
        {0xFFFFFE01u, kSecond, 0},
        {0x000001E8u, kSecond, 0},
        {0x000001E9u, kSecond, 1}}},
      {"loopback is one address like any other",
       10,
       {{10, kThird, 1}, {11, kFirst, 0}, {12, kThird, 1}}},
  };
  for (const Timeline& t : timelines) {
    SCOPED_TRACE(t.what);
    ForgetMaster();
    gNow = t.start;
    for (const Step& s : t.steps) {
      gNow = s.at;
      if (s.sender == 0) {
        NoteQuietReceive();
      } else {
        EXPECT_EQ(FollowMaster(s.sender), s.taken) << "at " << s.at;
      }
    }
  }
}

TEST_F(MasterFollowTest, TheMastersDatagramsReadNoClock) {
  gNow = 40;
  ASSERT_EQ(FollowMaster(kFirst), 1);
  gClockReads = 0;
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(FollowMaster(kFirst), 1);
  EXPECT_EQ(gClockReads, 0) << "the common case";
  NoteQuietReceive();
  NoteQuietReceive();
  EXPECT_EQ(gClockReads, 1) << "once after the master was heard, not at every empty receive";
}

TEST_F(MasterFollowTest, ForgettingLetsTheNextDatagramPick) {
  gNow = 100;
  ASSERT_EQ(FollowMaster(kFirst), 1);
  ASSERT_EQ(FollowMaster(kSecond), 0);
  ForgetMaster();
  EXPECT_EQ(FollowMaster(kSecond), 1);
  EXPECT_EQ(FollowMaster(kFirst), 0);
}

// Through the receive: the ports of one PC are one master, the other PC's datagrams are
// refused, and a sender that fails the subnet check never becomes the master.
uint8_t gSenderRecord[16];
uint8_t gScriptedDatagram[40] = {11}; // what each scripted receive brings: a Shutdown
int gScriptedLength = 40;
int ReceiveFromScriptedSender(PlatformSocket, void* buffer, int length, int, void* from,
                              int* fromLength) {
  memset(buffer, 0, (size_t)length);
  memcpy(buffer, gScriptedDatagram, (size_t)(gScriptedLength < length ? gScriptedLength : length));
  memcpy(from, gSenderRecord, sizeof gSenderRecord);
  *fromLength = 16;
  return gScriptedLength;
}
void ScriptSender(uint32_t address, uint16_t port) {
  memset(gSenderRecord, 0, sizeof gSenderRecord);
  gSenderRecord[0] = 2;
  gSenderRecord[2] = (uint8_t)(port >> 8);
  gSenderRecord[3] = (uint8_t)(port & 0xFF);
  memcpy(gSenderRecord + 4, &address, 4);
}
LocalSubnet gSubnet;
int ListOneSubnet(LocalSubnet* subnets, int capacity) {
  if (capacity < 1) return 0;
  subnets[0] = gSubnet;
  return 1;
}

// A UDP client endpoint opened at 1000 ms on the fake, on the one subnet 192.168.7.0/24, whose
// receives come from the scripted sender.
void OpenClientOnOneSubnet(bool quietLine) {
  InstallFakePlatform();
  FakeSimulateSockets(1);
  if (quietLine) FakeSimulateQuietLine(1);
  OVERRIDE_PLATFORM_CALL(GetTickCount, ScriptedTickCount);
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListOneSubnet);
  gSubnet = LocalSubnet{Ipv4(192, 168, 7, 1), Ipv4(255, 255, 255, 0), kInterfaceUp};
  LoadDefaultSettings();
  ModuleSettings.UdpTransport = 1;
  Endpoint.socket = kInvalidSocket;
  Endpoint.socketLayerStarted = 0;
  gNow = 1000;
  ASSERT_EQ(OpenClientEndpoint(), 1);
  OVERRIDE_PLATFORM_CALL(RecvFrom, ReceiveFromScriptedSender);
}

TEST_F(MasterFollowTest, TheReceiveTakesOneMasterWhateverItsPort) {
  OpenClientOnOneSubnet(false);
  if (HasFatalFailure()) return;
  uint8_t buffer[40];
  DatagramSender sender;

  ScriptSender(Ipv4(10, 9, 9, 9), 5000); // off the subnets: dropped, and picks nothing
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  ScriptSender(kFirst, 5000);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassCommand);
  ScriptSender(kFirst, 5001); // the master's engine restarted: a new port, the same PC
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassCommand);
  ScriptSender(kSecond, 5000);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused)
      << "the other master's datagram is refused";
  gNow = 2001;
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassCommand) << "a second of the master's silence";
  ScriptSender(kFirst, 5001);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);

  // A new opening (the client's restart) forgets the master.
  CloseEndpoint();
  ASSERT_EQ(OpenClientEndpoint(), 1);
  OVERRIDE_PLATFORM_CALL(RecvFrom, ReceiveFromScriptedSender);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassCommand);
  CloseEndpoint();
  RemoveFakePlatform();
}

// A blocking client on a quiet line waits with select and makes no receive: a wait that runs
// out times the master's silence as an empty receive does, so that another master that begins
// a second later is taken at once.
TEST_F(MasterFollowTest, AWaitThatRunsOutTimesTheMastersSilence) {
  OpenClientOnOneSubnet(true);
  if (HasFatalFailure()) return;
  uint8_t buffer[40];
  DatagramSender sender;
  ScriptSender(kFirst, 5000);
  ASSERT_EQ(ReceiveDatagram(buffer, &sender), kPassCommand);

  gNow = 1100; // the master's last datagram was heard by now
  int reads = gClockReads;
  EXPECT_EQ(WaitForDatagram(1), 0);
  EXPECT_EQ(gClockReads, reads + 1) << "the wait that ran out read the clock";
  gNow = 2100;
  ScriptSender(kSecond, 5000);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassCommand)
      << "a second after the wait that found nothing";
  ScriptSender(kFirst, 5000);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  CloseEndpoint();
  ModuleSettings.UdpTransport = 0;
  RemoveFakePlatform();
}

// What the receive brings next: the monitor's probe, a Position, or a Position of `length` bytes.
void ScriptProbe(uint32_t number) {
  BuildProbeDatagram(gScriptedDatagram, number);
  gScriptedLength = 40;
}
void ScriptPosition(int length = 40) {
  memset(gScriptedDatagram, 0, sizeof gScriptedDatagram);
  gScriptedDatagram[0] = 10;
  gScriptedLength = length;
}

// Only a datagram the client acts on picks or keeps the master. The monitor's probe, sent once
// a second from another PC before the master starts, must not make that PC the master (the
// master would then be refused for as long as the probe runs); a probe or a datagram of a
// wrong length from the master's own address does not keep a silent master either.
TEST_F(MasterFollowTest, AProbeNeitherPicksNorKeepsTheMaster) {
  OpenClientOnOneSubnet(false);
  if (HasFatalFailure()) return;
  uint8_t buffer[40];
  DatagramSender sender;
  const uint32_t kProbePc = kSecond;
  for (uint32_t n = 1; n <= 3; ++n) { // probes before any master
    gNow = 1000 * n;
    ScriptProbe(n);
    ScriptSender(kProbePc, 6000);
    EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused) << n;
  }
  ScriptSender(kFirst, 5000);
  ScriptPosition();
  gNow = 3001; // a millisecond after the last probe
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassPosition) << "the master is followed at once";
  for (uint32_t n = 4; n <= 6; ++n) { // the probe goes on while the master flies
    gNow = 1000 * n;
    ScriptProbe(n);
    ScriptSender(kProbePc, 6000);
    EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused) << n;
    ScriptPosition();
    ScriptSender(kFirst, 5000);
    gNow += 1;
    EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassPosition) << n;
  }
  gNow = 6100;
  NoteQuietReceive(); // the master's last datagram was heard by now
  // From the master's address, neither a probe nor 39 bytes keeps it.
  ScriptSender(kFirst, 7000);
  gNow = 6800;
  ScriptProbe(7);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  ScriptPosition(39);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  ScriptSender(kProbePc, 5000);
  ScriptPosition();
  gNow = 7099;
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused) << "within the master's second";
  gNow = 7100;
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassPosition)
      << "a second after the master's last Position";
  ScriptSender(kFirst, 5000);
  EXPECT_EQ(ReceiveDatagram(buffer, &sender), kPassRefused);
  CloseEndpoint();
  ModuleSettings.UdpTransport = 0;
  RemoveFakePlatform();
  ScriptPosition();
  gScriptedDatagram[0] = 11;
}

} // namespace

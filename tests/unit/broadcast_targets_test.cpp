// BroadcastAddress "*": the server sends each datagram to the directed broadcast of every
// interface that is up, can broadcast and is no loopback, from a list taken again at most once
// a second. Against the scripted fake: nothing is sent anywhere.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "config/settings.h"
#include "link/datagram.h"
#include "link/endpoint.h"
#include "platform/fake/fake_platform.h"
#include "tests/unit/sent_destinations.h"
#include "tests/common/ipv4_address.h"

using namespace server_module;

namespace {

const uint32_t kMask24 = Ipv4(255, 255, 255, 0);
// A card needs both bits to be a target; the cases below take one away to stand for a card that is
// down or a link that cannot broadcast.
const uint32_t kUpBroadcast = kInterfaceUp | kInterfaceBroadcast;

// One row: the interfaces handed in and the targets expected back, in the same order, since the
// two lists are compared whole.
struct CollectCase {
  const char* what;
  std::vector<LocalSubnet> interfaces;
  std::vector<uint32_t> targets;
};

// A target is the address with every host bit of its mask set. For the /22 row the mask's third
// byte 252 leaves two host bits there, so 5 becomes 5 | 3 = 7 and the target is 172.16.7.255. The
// second loopback entry lacks the loopback flag and must be dropped for its 127 address alone.
TEST(CollectBroadcastTargets, UpBroadcastCapableNonLoopbackCardsEachOnce) {
  const CollectCase cases[] = {
      {"two cards",
       {{Ipv4(192, 168, 1, 5), kMask24, kUpBroadcast},
        {Ipv4(10, 0, 0, 7), Ipv4(255, 0, 0, 0), kUpBroadcast}},
       {Ipv4(192, 168, 1, 255), Ipv4(10, 255, 255, 255)}},
      {"a card that is down",
       {{Ipv4(192, 168, 1, 5), kMask24, kInterfaceBroadcast},
        {Ipv4(192, 168, 2, 5), kMask24, kUpBroadcast}},
       {Ipv4(192, 168, 2, 255)}},
      {"loopback, by its flag or by its address",
       {{Ipv4(127, 0, 0, 1), Ipv4(255, 0, 0, 0), kUpBroadcast | kInterfaceLoopback},
        {Ipv4(127, 0, 0, 1), Ipv4(255, 0, 0, 0), kUpBroadcast}},
       {}},
      {"a point-to-point link cannot broadcast",
       {{Ipv4(100, 64, 0, 9), Ipv4(255, 255, 255, 255), kInterfaceUp}},
       {}},
      {"netmask 0 is no LAN", {{Ipv4(192, 168, 1, 5), 0, kUpBroadcast}}, {}},
      {"two addresses of one subnet: one copy",
       {{Ipv4(192, 168, 1, 5), kMask24, kUpBroadcast},
        {Ipv4(192, 168, 1, 6), kMask24, kUpBroadcast}},
       {Ipv4(192, 168, 1, 255)}},
      {"a /22",
       {{Ipv4(172, 16, 5, 9), Ipv4(255, 255, 252, 0), kUpBroadcast}},
       {Ipv4(172, 16, 7, 255)}},
      {"no interface at all", {}, {}},
  };
  for (const CollectCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t targets[8];
    // The last row passes a count of 0, and data() of an empty vector may be null, so the count
    // alone has to keep the list from being read.
    int n = CollectBroadcastTargets(c.interfaces.data(), (int)c.interfaces.size(), targets, 8);
    EXPECT_EQ(std::vector<uint32_t>(targets, targets + n), c.targets);
  }
  // The capacity holds.
  const LocalSubnet three[] = {{Ipv4(10, 1, 0, 1), kMask24, kUpBroadcast},
                               {Ipv4(10, 2, 0, 1), kMask24, kUpBroadcast},
                               {Ipv4(10, 3, 0, 1), kMask24, kUpBroadcast}};
  // Three cards qualify but there is room for two: the result is the number written, not the
  // number found, and nothing may land past the array.
  uint32_t two[2];
  EXPECT_EQ(CollectBroadcastTargets(three, 3, two, 2), 2);
}

// The PC's cards as the test sets them, and the clock.
std::vector<LocalSubnet> gCards;
int gListCalls = 0;
// Reads gCards at the moment of the call, so a change a test makes to the cards reaches the server
// only when it next takes the list. gListCalls is how the tests tell a new taking from a reused
// list.
int ListScriptedCards(LocalSubnet* subnets, int capacity) {
  ++gListCalls;
  int n = 0;
  for (const LocalSubnet& card : gCards)
    if (n < capacity) subnets[n++] = card;
  return n;
}
// Time stands still unless a test moves it, which lets the one-second limit be checked to the
// millisecond.
uint32_t gNow = 0;
uint32_t ScriptedTickCount(void) { return gNow; }

struct EveryInterfaceTest : ::testing::Test {
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListScriptedCards);
    OVERRIDE_PLATFORM_CALL(GetTickCount, ScriptedTickCount);
    gListCalls = 0;
    gNow = 10000;
    gCards = {{Ipv4(192, 168, 1, 5), kMask24, kUpBroadcast},
              {Ipv4(192, 168, 2, 5), kMask24, kUpBroadcast},
              {Ipv4(192, 168, 3, 5), kMask24, kInterfaceBroadcast}}; // the third is down
    LoadDefaultSettings();
    ModuleSettings.UdpTransport = 1;
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "*");
    // Endpoint is a global that outlives each test, so it is put into the closed state before a
    // test opens it.
    Endpoint.socket = kInvalidSocket;
    Endpoint.socketLayerStarted = 0;
  }
  void TearDown() override {
    // Closing comes before the fake is removed, so that the calls made by the close still go to
    // the fake. The settings are globals too and are put back for the tests that follow.
    CloseEndpoint();
    RemoveFakePlatform();
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress,
             "255.255.255.255");
    ModuleSettings.UdpTransport = 0;
  }
  // The destinations of the sends since the last look, in order.
  std::vector<uint32_t> TakeDestinations() { return TakeSentDestinations(); }
  uint8_t datagram_[kDatagramSize] = {10};
};

TEST_F(EveryInterfaceTest, EachDatagramGoesToEveryCardThatIsUp) {
  ASSERT_EQ(OpenServerEndpoint(), 1);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0) << "\"*\" is a usable value";
  EXPECT_EQ(gListCalls, 1) << "taken at the opening";
  ClearFakeCalls();
  SendDatagram(datagram_);
  SendDatagram(datagram_);
  const std::vector<uint32_t> both = {Ipv4(192, 168, 1, 255), Ipv4(192, 168, 2, 255)};
  // Datagram by datagram: the first goes to both cards before the second goes to either.
  std::vector<uint32_t> twice = both;
  twice.insert(twice.end(), both.begin(), both.end());
  EXPECT_EQ(TakeDestinations(), twice);
  EXPECT_EQ(gListCalls, 1);
}

TEST_F(EveryInterfaceTest, ACardThatComesOrGoesIsSeenWithinASecond) {
  ASSERT_EQ(OpenServerEndpoint(), 1);
  ClearFakeCalls();
  gCards[2].flags = kUpBroadcast; // the cable of the third card goes in
  // The list was taken at 10000, and 10999 is 999 ms later, one short of a new taking; the step of
  // 1 below reaches 1000 ms and the third card appears.
  gNow += 999;
  SendDatagram(datagram_);
  EXPECT_EQ(TakeDestinations().size(), 2u) << "no new look within the second";
  EXPECT_EQ(gListCalls, 1);
  gNow += 1;
  SendDatagram(datagram_);
  EXPECT_EQ(TakeDestinations(),
            (std::vector<uint32_t>{Ipv4(192, 168, 1, 255), Ipv4(192, 168, 2, 255),
                                   Ipv4(192, 168, 3, 255)}));
  EXPECT_EQ(gListCalls, 2);
  gCards.erase(gCards.begin()); // the first card goes away
  // The last taking was at 11000 and the clock now stands at 12500, so the list is due again.
  gNow += 1500;
  SendDatagram(datagram_);
  EXPECT_EQ(TakeDestinations(),
            (std::vector<uint32_t>{Ipv4(192, 168, 2, 255), Ipv4(192, 168, 3, 255)}));
}

TEST_F(EveryInterfaceTest, ASendThatFailsOnOneCardLeavesTheOthersTheirs) {
  ASSERT_EQ(OpenServerEndpoint(), 1);
  ClearFakeCalls();
  // Only the first send fails. Its destination is still in the expected list because the attempt
  // is recorded, and the second card's entry shows that the error did not end the round.
  FakeScriptResult(kCallSendTo, 1, kSocketError, kWsaENetUnreach);
  SendDatagram(datagram_);
  EXPECT_EQ(TakeDestinations(),
            (std::vector<uint32_t>{Ipv4(192, 168, 1, 255), Ipv4(192, 168, 2, 255)}));
}

TEST_F(EveryInterfaceTest, WithNoCardNothingIsSentUntilOneAppears) {
  gCards.clear();
  ASSERT_EQ(OpenServerEndpoint(), 1) << "no card is no failure of the opening";
  ClearFakeCalls();
  SendDatagram(datagram_);
  EXPECT_TRUE(TakeDestinations().empty());
  gCards = {{Ipv4(10, 9, 0, 1), Ipv4(255, 255, 0, 0), kUpBroadcast}};
  gNow += 1000;
  SendDatagram(datagram_);
  EXPECT_EQ(TakeDestinations(), (std::vector<uint32_t>{Ipv4(10, 9, 255, 255)}));
}

// A table that has outgrown the room the opening made for it cannot be taken: "*" goes on
// sending where it sent, and takes the list again a second later.
TEST_F(EveryInterfaceTest, AListThatCannotBeTakenKeepsTheTargetsThereAre) {
  ASSERT_EQ(OpenServerEndpoint(), 1);
  EXPECT_EQ(FakeCountCalls(kCallPrepareLocalSubnets), 1) << "the room is made at the opening";
  ClearFakeCalls();
  const std::vector<uint32_t> both = {Ipv4(192, 168, 1, 255), Ipv4(192, 168, 2, 255)};
  gNow += 1000;
  // A result of -1 means that the list could not be taken. It must stay distinct from 0, a list
  // without cards, which leaves nothing to send to.
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, [](LocalSubnet*, int) { return -1; });
  SendDatagram(datagram_);
  EXPECT_EQ(TakeDestinations(), both);
  gNow += 500;
  SendDatagram(datagram_);
  EXPECT_EQ(TakeDestinations(), both);
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListScriptedCards);
  // Only the first card is left, so the expected targets differ from the kept ones and a stale
  // list cannot pass for a new one.
  gCards.pop_back();
  gCards.pop_back();
  // The clock reaches 12000, which is 1000 ms after the failed taking at 11000.
  gNow += 500;
  SendDatagram(datagram_);
  EXPECT_EQ(TakeDestinations(), (std::vector<uint32_t>{Ipv4(192, 168, 1, 255)}));
  EXPECT_EQ(FakeCountCalls(kCallPrepareLocalSubnets), 0) << "the loop makes no room of its own";
}

TEST_F(EveryInterfaceTest, OtherTextsStayAsTheyWere) {
  struct TextCase {
    const char* text;
    int opens;
    uint32_t destination; // the one destination of a dotted address
  };
  // Only the exact text "*" stands for every interface; with another character beside it the text
  // is refused like any other unusable address.
  const TextCase cases[] = {
      {"255.255.255.255", 1, Ipv4(255, 255, 255, 255)},
      {"127.255.255.255", 1, Ipv4(127, 255, 255, 255)},
      {"**", 0, 0},
      {" *", 0, 0},
      {"", 0, 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s", c.text);
    // Clearing for each row keeps the message box of an earlier refused text out of this row's
    // count of exactly one.
    ClearFakeCalls();
    gListCalls = 0;
    ASSERT_EQ(OpenServerEndpoint(), c.opens);
    EXPECT_EQ(gListCalls, 0) << "the interface list is not taken";
    if (!c.opens) {
      ASSERT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
      EXPECT_NE(strstr(FakeFindCall(kCallMessageBoxA, 1)->text[0], "BroadcastAddress"), nullptr);
      continue;
    }
    ClearFakeCalls();
    SendDatagram(datagram_);
    EXPECT_EQ(TakeDestinations(), std::vector<uint32_t>{c.destination});
    // The next row opens the endpoint again, so this one is closed first; refused rows have
    // skipped this by the continue.
    CloseEndpoint();
  }
}

} // namespace

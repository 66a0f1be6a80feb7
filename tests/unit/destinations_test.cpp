// BroadcastAddress as a list of destinations: the parse, the limit of 32, the clients heard
// lately, and what the server's sends do with them against the scripted fake (nothing is sent
// anywhere).
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "link/datagram.h"
#include "link/destinations.h"
#include "link/endpoint.h"
#include "platform/fake/fake_platform.h"
#include "tests/unit/sent_destinations.h"
#include "server/client_roster.h"
#include "tests/common/ipv4_address.h"
#include "endpoint_steps_test.h"

using namespace server_module;

namespace {

// "10.0.1.1,10.0.1.2,..." of `count` addresses.
std::string ListOf(int count) {
  std::string text;
  // The comma goes before each entry but the first. A trailing one would add an empty entry and
  // spoil both the count and the outcome.
  for (int i = 1; i <= count; ++i)
    text += (i > 1 ? "," : "") + std::string("10.0.1.") + std::to_string(i);
  return text;
}

// One text and what the parse must leave for it. For a list refused as too long, only outcome and
// entries are compared.
struct ParseCase {
  const char* what;
  std::string text;
  DestinationListOutcome outcome;
  int everyInterface, clients, entries;
  // The distinct addresses in the order first met. After a bad entry these are the ones that stood
  // before it.
  std::vector<uint32_t> addresses;
  std::string badEntry;
};

TEST(ParseDestinationList, EachEntryAndEachFault) {
  const uint32_t a = Ipv4(192, 168, 1, 11), b = Ipv4(192, 168, 1, 12);
  const uint32_t lan = Ipv4(192, 168, 1, 255);
  std::vector<uint32_t> thirtyTwo;
  for (int i = 1; i <= 32; ++i)
    thirtyTwo.push_back(Ipv4(10, 0, 1, (uint8_t)i));
  // Longer than the message has room for: the expected name is its first 36 characters and "...",
  // 39 in all.
  const std::string longEntry(100, 'x');
  const ParseCase cases[] = {
      {"every card", "*", kDestinationsTaken, 1, 0, 1, {}, ""},
      {"the clients", "clients", kDestinationsTaken, 0, 1, 1, {}, ""},
      {"one address", "192.168.1.255", kDestinationsTaken, 0, 0, 1, {lan}, ""},
      {"two PCs", "192.168.1.11,192.168.1.12", kDestinationsTaken, 0, 0, 2, {a, b}, ""},
      {"broadcasts and unicasts mixed, with *",
       "192.168.1.255,*,192.168.1.11",
       kDestinationsTaken,
       1,
       0,
       3,
       {lan, a},
       ""},
      {"clients beside a PC that does not report",
       "clients,192.168.1.12",
       kDestinationsTaken,
       0,
       1,
       2,
       {b},
       ""},
      {"an address twice is sent to once",
       "192.168.1.11,192.168.1.11",
       kDestinationsTaken,
       0,
       0,
       2,
       {a},
       ""},
      {"32 entries", ListOf(32), kDestinationsTaken, 0, 0, 32, thirtyTwo, ""},
      {"33 entries", ListOf(33), kDestinationsTooMany, 0, 0, 33, {}, ""},
      {"too many is said before a bad entry",
       ListOf(32) + ",nonsense",
       kDestinationsTooMany,
       0,
       0,
       33,
       {},
       ""},
      {"33 commas", std::string(33, ','), kDestinationsTooMany, 0, 0, 34, {}, ""},
      {"empty", "", kDestinationBadEntry, 0, 0, 1, {}, ""},
      {"a trailing comma", "192.168.1.11,", kDestinationBadEntry, 0, 0, 2, {a}, ""},
      {"an empty entry between",
       "192.168.1.11,,192.168.1.12",
       kDestinationBadEntry,
       0,
       0,
       3,
       {a},
       ""},
      {"a space after the comma",
       "192.168.1.11, 192.168.1.12",
       kDestinationBadEntry,
       0,
       0,
       2,
       {a},
       " 192.168.1.12"},
      {"a word of another case", "Clients", kDestinationBadEntry, 0, 0, 1, {}, "Clients"},
      {"a word with more", "clients2,*", kDestinationBadEntry, 0, 0, 2, {}, "clients2"},
      {"an address out of range", "*,256.1.1.1", kDestinationBadEntry, 1, 0, 2, {}, "256.1.1.1"},
      {"a host name", "laptop", kDestinationBadEntry, 0, 0, 1, {}, "laptop"},
      {"a long entry is cut for the message",
       longEntry,
       kDestinationBadEntry,
       0,
       0,
       1,
       {},
       longEntry.substr(0, 36) + "..."},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    DestinationList list;
    memset(&list, 0x5A, sizeof list); // what the parse leaves is its own
    EXPECT_EQ(ParseDestinationList(c.text.c_str(), &list), c.outcome);
    EXPECT_EQ(list.entries, c.entries);
    if (c.outcome == kDestinationsTooMany) continue; // nothing else is judged
    EXPECT_EQ(list.everyInterface, c.everyInterface);
    EXPECT_EQ(list.clients, c.clients);
    EXPECT_EQ(std::vector<uint32_t>(list.addresses, list.addresses + list.count), c.addresses);
    // badEntry is compared for this outcome only; what it holds after a list that was taken is not
    // part of the check.
    if (c.outcome == kDestinationBadEntry) {
      EXPECT_EQ(std::string(list.badEntry), c.badEntry);
    }
  }
}

// Any text: the parse's outcome agrees with the entries split here on their own, the first bad
// entry is the one named (cut as the message cuts it), and nothing is read past the text.
TEST(ParseDestinationList, AnyTextHasTheOutcomeOfItsEntries) {
  // The seed is fixed and the draws are plain remainders of mt19937, whose sequence the C++
  // standard lays down. Each run therefore makes the same 3000 texts, a failure comes back, and
  // the counts checked at the end don't waver.
  std::mt19937 random(30);
  int seen[3] = {0, 0, 0}; // each outcome, so that the table of texts reaches every one
  // Entries good and bad, the text their join: up to 40 entries, half the texts all good.
  const std::string good[] = {"*", "clients", "10.0.0.1", "255.255.255.255", "192.168.1.11"};
  // The near misses are a word cut short, a word of another case, an address with a blank on
  // either side and one with an octet missing. The 50 nines are there for the cut in badEntry.
  const std::string bad[] = {"",          " ",         "x",       "256.0.0.1",
                             "client",    "**",        "10.0.0.", "1.2.3",
                             " 10.0.0.1", "10.0.0.1 ", "Clients", std::string(50, '9')};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // 1 to 40 entries. The 8 counts from 33 to 40 are over the limit, so about one text in five is
    // too long whatever its entries are.
    int count = 1 + (int)(random() % 40);
    // A spoiled text gets a bad entry with a chance of 1 in 8 at each place, so a short one may
    // still come out all good. The outcome is therefore judged from the entries found below, not
    // from this flag.
    bool spoil = random() % 2;
    for (int i = 0; i < count; ++i) {
      if (i) text += ",";
      if (spoil && random() % 8 == 0)
        text += bad[random() % (sizeof bad / sizeof bad[0])];
      else
        text += good[random() % (sizeof good / sizeof good[0])];
    }
    SCOPED_TRACE(text);
    // The text is split again from scratch instead of keeping the entries as they were drawn, so
    // the expectation rests on the text alone, as the parse does.
    std::vector<std::string> entries;
    size_t at = 0;
    for (;;) {
      size_t comma = text.find(',', at);
      // Without a further comma the length is npos and substr takes the rest. The rest may be
      // empty: "*," gives "*" and "", two entries, which is how the parse counts a trailing comma.
      entries.push_back(text.substr(at, comma == std::string::npos ? comma : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    std::string firstBad;
    bool anyBad = false;
    for (const std::string& e : entries) {
      uint32_t address;
      bool good =
          e == "*" || e == "clients" || (e.size() < 16 && ParseDottedAddress(e.c_str(), &address));
      // The comma operator puts both assignments under the if: the first bad entry is kept and
      // later ones don't replace it.
      if (!good && !anyBad) firstBad = e, anyBad = true;
    }
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0); // exactly the text and its NUL: a read past it is ASan's to see
    DestinationList list;
    DestinationListOutcome outcome = ParseDestinationList(copy.data(), &list);
    // The outcome serves as an index, so the three outcomes must keep the values 0 to 2.
    ++seen[outcome];
    EXPECT_EQ(list.entries, (int)entries.size());
    // The length is judged before the entries: a text with 33 entries and a bad one among them is
    // too many, not bad.
    if (entries.size() > (size_t)kDestinationCapacity) {
      EXPECT_EQ(outcome, kDestinationsTooMany);
    } else if (anyBad) {
      EXPECT_EQ(outcome, kDestinationBadEntry);
      // Up to 39 characters are named whole. The 50 nines come out as 36 nines and "...".
      std::string named = firstBad.size() > 39 ? firstBad.substr(0, 36) + "..." : firstBad;
      EXPECT_EQ(std::string(list.badEntry), named);
    } else {
      EXPECT_EQ(outcome, kDestinationsTaken);
      // Duplicates are kept once and the words take no address, so count can be below entries but
      // not above the capacity.
      EXPECT_LE(list.count, kDestinationCapacity);
    }
  }
  // Guards the test itself: were the draws changed so that an outcome hardly came up, the checks
  // above would pass without having tried it.
  for (int outcome = 0; outcome < 3; ++outcome)
    EXPECT_GE(seen[outcome], 100) << "outcome " << outcome;
}

// A roster of address and tick pairs, the tick count to judge it at, the addresses the list
// already covers, the room in the output, and the addresses to be chosen.
struct HeardCase {
  const char* what;
  std::vector<HeardClient> heard;
  uint32_t now;
  std::vector<uint32_t> skip;
  int capacity;
  std::vector<uint32_t> chosen;
};

// The age is now minus the tick last heard, in unsigned 32 bits, and must be under 3000. At 50000
// a client heard at 47001 is 2999 ms old and stays, one heard at 47000 is dropped. Across the
// wrap, 0x100 - 0xFFFFFF00 is 0x200, or 512 ms, and stays; 0x1000 - 0xFFFFF000 is 0x2000, or 8192
// ms, and goes.
TEST(SelectHeardClients, ThoseHeardWithinThreeSecondsEachOnce) {
  const uint32_t a = Ipv4(10, 0, 0, 2), b = Ipv4(10, 0, 0, 3), c = Ipv4(10, 0, 0, 4);
  const HeardCase cases[] = {
      {"no client reports", {}, 50000, {}, 32, {}},
      {"one", {{a, 49500}}, 50000, {}, 32, {a}},
      {"several, in the roster's order",
       {{b, 49000}, {a, 49900}, {c, 48000}},
       50000,
       {},
       32,
       {b, a, c}},
      {"a client whose Reports stopped 3 s ago is dropped",
       {{a, 47000}, {b, 47001}},
       50000,
       {},
       32,
       {b}},
      {"one heard just now", {{a, 50000}}, 50000, {}, 32, {a}},
      {"across the tick count's wrap", {{a, 0xFFFFFF00u}}, 0x100u, {}, 32, {a}},
      {"across the wrap, too old", {{a, 0xFFFFF000u}}, 0x1000u, {}, 32, {}},
      {"a listed address gets its copy from the list",
       {{a, 49900}, {b, 49900}},
       50000,
       {a},
       32,
       {b}},
      {"two clients of one PC are one copy", {{a, 49900}, {a, 49950}}, 50000, {}, 32, {a}},
      {"at most the room there is", {{a, 49900}, {b, 49900}, {c, 49900}}, 50000, {}, 2, {a, b}},
  };
  for (const HeardCase& t : cases) {
    SCOPED_TRACE(t.what);
    uint32_t out[kDestinationCapacity];
    int n = SelectHeardClients(t.heard.data(), (int)t.heard.size(), t.now, t.skip.data(),
                               (int)t.skip.size(), out, t.capacity);
    // out is not initialised, so only the n entries reported as written are read.
    EXPECT_EQ(std::vector<uint32_t>(out, out + n), t.chosen);
  }
}

// The server's sends, against the fake: the cards, the clock and the roster are the test's.
const uint32_t kMask24 = Ipv4(255, 255, 255, 0);
// The network cards the server sees. "*" and the broadcast of "clients" are worked out from these
// and not from the machine running the test.
std::vector<LocalSubnet> gCards;
int ListScriptedCards(LocalSubnet* subnets, int capacity) {
  int n = 0;
  for (const LocalSubnet& card : gCards)
    if (n < capacity) subnets[n++] = card;
  return n;
}
// The server's clock stands still until a test moves it, so the ages and the one second between
// broadcasts come out exact to the millisecond.
uint32_t gNow = 0;
uint32_t ScriptedTickCount(void) { return gNow; }
std::vector<HeardClient> gRoster;
// Counts the looks at the roster, so a test can show that a list without "clients" takes none.
int gRosterLooks = 0;
uint16_t gRosterAskedFor = 0;
// Stands in for the roster behind the TakeHeardClients hook. It does no filtering by age or
// SocketID, so the dropping of old clients seen in these tests is the sender's work.
int TakeScriptedRoster(uint16_t socketId, HeardClient* out, int capacity) {
  ++gRosterLooks;
  gRosterAskedFor = socketId;
  int n = 0;
  for (const HeardClient& c : gRoster)
    if (n < capacity) out[n++] = c;
  return n;
}

// Each test sets BroadcastAddress with Use, opens the endpoint, sends, and reads from the fake
// where the datagrams went.
struct DestinationSendTest : ::testing::Test {
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    CaptureMessageBoxes();
    // The overrides come after InstallFakePlatform, so that they replace calls of the fake.
    OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListScriptedCards);
    OVERRIDE_PLATFORM_CALL(GetTickCount, ScriptedTickCount);
    gNow = 10000;
    gCards = {{Ipv4(192, 168, 1, 5), kMask24, kInterfaceUp | kInterfaceBroadcast}};
    gRoster.clear();
    gRosterLooks = 0;
    TakeHeardClients = TakeScriptedRoster;
    LoadDefaultSettings();
    ModuleSettings.UdpTransport = 1;
    // The endpoint is global, so it is put into its closed state whatever an earlier test left in
    // it.
    Endpoint.socket = kInvalidSocket;
    Endpoint.socketLayerStarted = 0;
  }
  void TearDown() override {
    // Closed while the fake is still installed, so that the simulated socket is given back to the
    // fake that made it.
    CloseEndpoint();
    TakeHeardClients = NULL;
    RemoveFakePlatform();
    // The settings are global too. The "*" and the unset transport keep this test's list and its
    // forced UDP from reaching the next one.
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "*");
    ModuleSettings.UdpTransport = kUdpTransportUnset;
  }
  static void Use(const std::string& text) {
    // snprintf cuts a text that doesn't fit. The longest used here, 40 addresses and "clients",
    // has 398 characters, so the field needs 399 bytes for it to arrive whole.
    snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "%s",
             text.c_str());
  }
  // The destinations of the sends since the last look, in order, each at SocketID's port.
  static std::vector<uint32_t> TakeSends() { return TakeSentDestinations(); }
  // Byte 0 is the type and the rest stays zero. The type is what makes a send a Position or a
  // command.
  uint8_t position_[kDatagramSize] = {kDatagramPosition};
  uint8_t shutdown_[kDatagramSize] = {kDatagramShutdown};
  const uint32_t lan_ = Ipv4(192, 168, 1, 255);
};

// Repeats are dropped at their second place, so 12,11,12 sends to 12 and then 11. Both kinds of
// datagram must go to the same destinations when "clients" is not in the list.
TEST_F(DestinationSendTest, AListSendsToEachOfItsDestinationsInOrder) {
  const uint32_t a = Ipv4(192, 168, 1, 11), b = Ipv4(192, 168, 1, 12);
  struct Case {
    const char* text;
    std::vector<uint32_t> sends;
  } cases[] = {
      {"192.168.1.11,192.168.1.12", {a, b}},
      {"192.168.1.12,192.168.1.11,192.168.1.12", {b, a}},
      {"192.168.1.11,*", {lan_, a}}, // the cards' broadcasts first, as "*" alone sends them
      {"255.255.255.255", {Ipv4(255, 255, 255, 255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Use(c.text);
    ClearFakeCalls();
    ASSERT_EQ(OpenServerEndpoint(), 1);
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
    // Cleared again after the opening, so that the sends and clock reads counted below come from
    // the two SendDatagram calls alone.
    ClearFakeCalls();
    SendDatagram(position_);
    SendDatagram(shutdown_);
    // One Position and one Shutdown, each to the whole list: for {a, b} the sends are a, b, a, b.
    std::vector<uint32_t> twice = c.sends;
    twice.insert(twice.end(), c.sends.begin(), c.sends.end());
    EXPECT_EQ(TakeSends(), twice);
    EXPECT_EQ(FakeCountCalls(kCallGetTickCount), 0) << "only clients reads the clock";
    EXPECT_EQ(gRosterLooks, 0) << "only clients looks at the roster";
    // Closed so that the next case opens with its own list.
    CloseEndpoint();
  }
}

// clients: a unicast copy to each client heard in the last 3 s, the "*" broadcast on the first
// send and then once a second; a command always goes to "*" as well.
TEST_F(DestinationSendTest, ClientsGetACopyEachAndTheBroadcastGoesOnceASecond) {
  const uint32_t a = Ipv4(192, 168, 1, 21), b = Ipv4(192, 168, 1, 22);
  Use("clients");
  ASSERT_EQ(OpenServerEndpoint(), 1);
  ClearFakeCalls();
  // The steps run on one open endpoint and build on each other. The clock goes 10000, 10005,
  // 10010, 10015, 11000, 11005, 11010, 13007, 13008, 15008, and the roster's times are ticks of
  // that same clock. So a, last heard at 10008, is 2999 ms old at 13007 and 3000 at 13008.
  struct Step {
    const char* what;
    uint32_t advance;
    std::vector<HeardClient> roster; // as of this step, times relative to the start (10000)
    bool command;
    std::vector<uint32_t> sends;
  } steps[] = {
      {"no client reports: the broadcast alone", 0, {}, false, {lan_}},
      {"none within the second: nothing", 5, {}, false, {}},
      {"one client reports", 5, {{a, 10008}}, false, {a}},
      {"two", 5, {{a, 10008}, {b, 10014}}, false, {a, b}},
      {"a second after the first broadcast", 985, {{a, 10008}, {b, 10014}}, false, {lan_, a, b}},
      {"a command is broadcast as well", 5, {{a, 10008}, {b, 10014}}, true, {lan_, a, b}},
      {"the next Position: the copies alone", 5, {{a, 10008}, {b, 10014}}, false, {a, b}},
      {"a's Reports stopped 2.999 s ago: still sent to",
       1997,
       {{a, 10008}, {b, 12900}},
       false,
       {lan_, a, b}},
      {"3 s after its last Report: dropped", 1, {{a, 10008}, {b, 12900}}, false, {b}},
      {"b reports on", 2000, {{a, 10008}, {b, 14900}}, false, {lan_, b}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The clock moves before the send, so advance is the time since the previous step's send.
    gNow += s.advance;
    gRoster = s.roster;
    SendDatagram(s.command ? shutdown_ : position_);
    EXPECT_EQ(TakeSends(), s.sends);
    // With one card the broadcast is a single send, so taking off WasClientsBroadcastSent, 1 or 0,
    // leaves the unicast copies: {lan_, a, b} is 3 - 1 = 2.
    EXPECT_EQ(CountClientCopiesSent(), (int)s.sends.size() - WasClientsBroadcastSent());
    EXPECT_EQ(gRosterAskedFor, 8000) << "the clients of the link the endpoint opened";
  }
}

// clients beside listed destinations: a listed PC is sent to once, whether it reports or not.
TEST_F(DestinationSendTest, AListedPcThatReportsGetsOneCopy) {
  const uint32_t a = Ipv4(192, 168, 1, 21), b = Ipv4(192, 168, 1, 22);
  Use("192.168.1.21,clients");
  ASSERT_EQ(OpenServerEndpoint(), 1);
  ClearFakeCalls();
  // Both are heard at this tick, so age plays no part: a is left out of the roster's copies only
  // because the list already sends to it.
  gRoster = {{a, gNow}, {b, gNow}};
  SendDatagram(position_);
  EXPECT_EQ(TakeSends(), (std::vector<uint32_t>{lan_, a, b}));
  gNow += 10;
  SendDatagram(position_);
  EXPECT_EQ(TakeSends(), (std::vector<uint32_t>{a, b}));
}

// Without a roster (no Report listening) clients is the once-a-second broadcast alone.
TEST_F(DestinationSendTest, ClientsWithoutARosterBroadcastsOnceASecond) {
  // Undoes the hook SetUp installed; a null hook must be taken as no roster and not be called.
  TakeHeardClients = NULL;
  Use("clients");
  ASSERT_EQ(OpenServerEndpoint(), 1);
  ClearFakeCalls();
  std::vector<uint32_t> sent;
  // 400 passes of 5 ms cover 0 to 1995 ms. The third broadcast would fall due at 2000, just after
  // the last pass.
  for (int pass = 0; pass < 400; ++pass, gNow += 5) {
    SendDatagram(position_);
    for (uint32_t to : TakeSends())
      sent.push_back(to);
  }
  EXPECT_EQ(sent, (std::vector<uint32_t>{lan_, lan_})) << "at 0 and 1000 ms of 2 s";
}

// A bad entry and a list too long are refused at the opening, with the entry or the count
// named, like every failed step: one message, nothing left open.
TEST_F(DestinationSendTest, ABadListIsRefusedAtTheOpeningWithWhatIsWrong) {
  std::string path = WholeSettingsPath(SettingsPath);
  // A text that is one bad word gets the BroadcastAddress advice; in a longer list the entry
  // itself is named, quoted, or as (empty). Too long a list gets its count, which includes words:
  // 40 addresses and "clients" make 41.
  struct Case {
    std::string text, advice;
  } cases[] = {
      {"nonsense", ExpectedBadBroadcastAdvice("nonsense", path)},
      {"192.168.1.11,laptop", ExpectedBadEntryAdvice("\"laptop\"", path)},
      {"192.168.1.11,,*", ExpectedBadEntryAdvice("(empty)", path)},
      {"clients,", ExpectedBadEntryAdvice("(empty)", path)},
      {ListOf(33), ExpectedTooManyDestinationsAdvice(33, path)},
      {ListOf(40) + ",clients", ExpectedTooManyDestinationsAdvice(41, path)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Use(c.text);
    ClearFakeCalls();
    // Captured afresh for each case, so that the count of 1 below is this opening's box alone.
    CaptureMessageBoxes();
    EXPECT_EQ(OpenServerEndpoint(), 0);
    EXPECT_EQ(gBoxes.count, 1);
    EXPECT_EQ(gBoxes.caption, "Tandemix 2004 Server");
    EXPECT_EQ(gBoxes.style, kMessageBoxIconWarning);
    EXPECT_EQ(gBoxes.text, ExpectedNetworkError("BroadcastAddress", "inet_addr", 0, c.advice));
    EXPECT_EQ(Endpoint.socket, kInvalidSocket);
    // The refusal must not leave the socket layer started either, or each failed opening would add
    // a use that nothing gives back.
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  }
}

// The roster's clients for "clients": those of this link over UDP that run; a stop's Report,
// another SocketID's and an IPX sender get no copy.
TEST(ListRosterClients, TheRunningUdpClientsOfThisLink) {
  LoadDefaultSettings();
  // The roster is shared by the whole test program, so it is emptied before and after.
  ClearRoster();
  struct Row {
    const char* what;
    uint8_t transport;
    uint8_t last; // 10.0.0.last, or the IPX node's last byte
    uint8_t state;
    uint16_t socketId;
    bool listed;
  } rows[] = {
      {"a running client", kReportTransportUdp, 2, kReportRunning, 8000, true},
      {"a stopped one", kReportTransportUdp, 3, kReportStopped, 8000, false},
      {"one of another SocketID", kReportTransportUdp, 4, kReportRunning, 8001, false},
      {"one on IPX", kReportTransportIpx, 5, kReportRunning, 8000, false},
      {"another running client", kReportTransportUdp, 6, kReportRunning, 8000, true},
  };
  std::vector<HeardClient> expected;
  // Each report gets the next tick, so the time also tells the rows apart: the two listed clients
  // must come back with 5001 and 5005.
  uint32_t at = 5000;
  for (const Row& r : rows) {
    ReportFields f;
    memset(&f, 0, sizeof f);
    f.state = r.state;
    f.socketId = r.socketId;
    f.transport = r.transport;
    // UDP uses the first 4 bytes as the IP address. IPX uses all 10, with the row's number as the
    // last byte of the node.
    uint8_t address[10] = {10, 0, 0, r.last};
    if (r.transport == kReportTransportIpx) address[9] = r.last;
    NoteRosterReport(r.transport, address, r.transport == kReportTransportIpx ? 10 : 4, &f, ++at);
    if (r.listed) expected.push_back({Ipv4(10, 0, 0, r.last), at});
  }
  HeardClient out[kDestinationCapacity];
  int n = ListRosterClients(8000, out, kDestinationCapacity);
  ASSERT_EQ(n, (int)expected.size());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].address, expected[i].address) << rows[i].what;
    EXPECT_EQ(out[i].lastHeardMs, expected[i].lastHeardMs);
  }
  // Two clients qualify, but with room for one only one is written and counted.
  EXPECT_EQ(ListRosterClients(8000, out, 1), 1) << "the room holds";
  ClearRoster();
}

} // namespace

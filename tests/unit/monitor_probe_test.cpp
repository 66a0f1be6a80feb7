// The monitor's probe: its datagram, its destinations, its send guard, the link check's view of
// it, and the wait before a console window of the monitor's own closes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "link/datagram.h"
#include "platform/fake/fake_platform.h"
#include "tools/monitor/console_wait.h"
#include "tools/monitor/link_check.h"
#include "tools/monitor/probe.h"

namespace {

uint32_t AddressOf(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint8_t bytes[4] = {a, b, c, d};
  uint32_t address;
  memcpy(&address, bytes, 4);
  return address;
}

TEST(ProbeDatagram, IsFortyMarkedBytesOfATypeNoClientTakes) {
  uint8_t d[kDatagramSize];
  memset(d, 0xEE, sizeof d);
  BuildProbeDatagram(d, 0x01020304);
  EXPECT_EQ(d[0], 0x70);
  EXPECT_EQ(memcmp(d + 1, "Tandemix probe", 14), 0);
  EXPECT_EQ(d[15], 0x04);
  EXPECT_EQ(d[18], 0x01);
  for (int i = 19; i < kDatagramSize; ++i)
    EXPECT_EQ(d[i], 0) << i;
  uint32_t number = 0;
  ASSERT_TRUE(IsProbeDatagram(d, kDatagramSize, &number));
  EXPECT_EQ(number, 0x01020304u);
  // The client's own intake drops it as an unknown type.
  EXPECT_EQ(client_module::TakeDatagramIn(d, kDatagramSize), 0);
}

TEST(ProbeDatagram, OnlyTheMarkedFortyBytesAreAProbe) {
  uint8_t probe[kDatagramSize];
  BuildProbeDatagram(probe, 7);
  struct {
    const char* what;
    int length;
    int changedByte; // -1: none
    uint8_t value;
  } cases[] = {
      {"39 bytes", 39, -1, 0},
      {"a receive too long for the buffer", -1, -1, 0},
      {"another type", 40, 0, 0x71},
      {"a Position", 40, 0, kDatagramPosition},
      {"the mark's first byte", 40, 1, 't'},
      {"the mark's last byte", 40, 14, 'E'},
  };
  for (const auto& c : cases) {
    uint8_t d[kDatagramSize];
    memcpy(d, probe, sizeof d);
    if (c.changedByte >= 0) d[c.changedByte] = c.value;
    EXPECT_FALSE(IsProbeDatagram(d, c.length, NULL)) << c.what;
  }
  EXPECT_TRUE(IsProbeDatagram(probe, kDatagramSize, NULL));
}

TEST(ProbeTargets, AreThoseOfTheServersBroadcastAddress) {
  struct {
    const char* text;
    int count;
    uint32_t target;
  } cases[] = {
      {"10.79.0.255", 1, AddressOf(10, 79, 0, 255)},
      {"255.255.255.255", 1, AddressOf(255, 255, 255, 255)},
      {"127.255.255.255", 1, AddressOf(127, 255, 255, 255)},
      {"", 0, 0},
      {"1.2.3", 0, 0},
      {"256.0.0.1", 0, 0},
      {"10.0.0.1 ", 0, 0},
      // A list: its addresses in order; one bad entry refuses it, as the server does.
      {"10.79.0.255,10.79.0.7", 2, AddressOf(10, 79, 0, 255)},
      {"10.79.0.7,10.79.0.7", 1, AddressOf(10, 79, 0, 7)},
      {"10.79.0.255,nonsense", 0, 0},
      {"10.79.0.255,", 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t targets[kProbeTargetCapacity] = {0};
    ASSERT_EQ(ChooseProbeTargets(c.text, targets, kProbeTargetCapacity), c.count) << c.text;
    if (c.count) {
      EXPECT_EQ(targets[0], c.target) << c.text;
    }
  }
  uint32_t none[1];
  EXPECT_EQ(ChooseProbeTargets("10.79.0.255", none, 0), 0);
}

// The cards the platform lists for the "*" case: two that broadcast, one down, loopback.
int ListProbeCards(LocalSubnet* cards, int capacity) {
  const LocalSubnet listed[] = {
      {AddressOf(192, 168, 1, 5), AddressOf(255, 255, 255, 0), kInterfaceUp | kInterfaceBroadcast},
      {AddressOf(10, 79, 3, 2), AddressOf(255, 255, 0, 0), kInterfaceUp | kInterfaceBroadcast},
      {AddressOf(10, 80, 0, 2), AddressOf(255, 255, 255, 0), kInterfaceBroadcast},
      {AddressOf(127, 0, 0, 1), AddressOf(255, 0, 0, 0), kInterfaceUp | kInterfaceLoopback},
  };
  int n = 0;
  for (const LocalSubnet& card : listed)
    if (n < capacity) cards[n++] = card;
  return n;
}
int ListNoCards(LocalSubnet*, int) { return 0; }

// "*" as the server has it: each card that is up and broadcasts, from the same interface code.
TEST(ProbeTargets, AreEveryCardsBroadcastForTheStar) {
  InstallFakePlatform();
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListProbeCards);
  uint32_t targets[kProbeTargetCapacity] = {0};
  ASSERT_EQ(ChooseProbeTargets("*", targets, kProbeTargetCapacity), 2);
  EXPECT_EQ(targets[0], AddressOf(192, 168, 1, 255));
  EXPECT_EQ(targets[1], AddressOf(10, 79, 255, 255));
  EXPECT_EQ(ChooseProbeTargets("*", targets, 1), 1);
  EXPECT_EQ(ChooseProbeTargets(" *", targets, kProbeTargetCapacity), 0);
  // clients: where its once-a-second broadcast goes, the cards; a list's addresses after them.
  ASSERT_EQ(ChooseProbeTargets("clients", targets, kProbeTargetCapacity), 2);
  EXPECT_EQ(targets[1], AddressOf(10, 79, 255, 255));
  ASSERT_EQ(ChooseProbeTargets("10.79.0.9,*", targets, kProbeTargetCapacity), 3);
  EXPECT_EQ(targets[0], AddressOf(192, 168, 1, 255));
  EXPECT_EQ(targets[2], AddressOf(10, 79, 0, 9));
  EXPECT_EQ(ChooseProbeTargets("10.79.0.9,*", targets, 2), 2) << "the room holds";
  OVERRIDE_PLATFORM_CALL(ListLocalSubnets, ListNoCards);
  EXPECT_EQ(ChooseProbeTargets("*", targets, kProbeTargetCapacity), 0);
  RemoveFakePlatform();
}

struct ProbeGuardTest : ::testing::Test {
  void SetUp() override { InstallFakePlatform(); }
  void TearDown() override { RemoveFakePlatform(); }
};

// Loopback always; another address only where the platform lets a send leave loopback, which
// the stand-in refuses in the machine's own network namespace.
TEST_F(ProbeGuardTest, LetsOffLoopbackTargetsOutOnlyWhereThePlatformSaysSo) {
  EXPECT_TRUE(IsProbeTargetAllowed(AddressOf(127, 255, 255, 255)));
  EXPECT_TRUE(IsProbeTargetAllowed(AddressOf(127, 0, 0, 1)));
  EXPECT_EQ(FakeCountCalls(kCallIsSendOffLoopbackAllowed), 0);
  FakeScriptResult(kCallIsSendOffLoopbackAllowed, 1, 1, 0);
  EXPECT_TRUE(IsProbeTargetAllowed(AddressOf(10, 79, 0, 255)));
  FakeScriptResult(kCallIsSendOffLoopbackAllowed, 1, 0, 0);
  EXPECT_FALSE(IsProbeTargetAllowed(AddressOf(10, 79, 0, 255)));
  EXPECT_EQ(FakeCountCalls(kCallIsSendOffLoopbackAllowed), 2);
}

TEST(ProbeGuardStandIn, RefusesTheMachinesOwnNetwork) {
  // The unit tests run in the machine's own namespace, never in one that `ip netns` pinned.
  EXPECT_EQ(kPlatformDefaultCalls.IsSendOffLoopbackAllowed(), 0);
  EXPECT_FALSE(IsProbeTargetAllowed(AddressOf(255, 255, 255, 255)));
}

struct LinkCheckProbeTest : ::testing::Test {
  LinkCheck check;
  void SetUp() override { StartLinkCheck(&check, 0.0); }
  void Hear(double t, uint16_t port, const uint8_t* d, int length) {
    uint8_t from[16] = {2, 0, (uint8_t)(port >> 8), (uint8_t)port, 127, 0, 0, 1};
    firsts += NoteLinkDatagram(&check, t, from, d, length);
  }
  std::string Verdict(double now, int* status) {
    testing::internal::CaptureStdout();
    *status = PrintLinkVerdict(&check, now, 16415, 8000);
    return testing::internal::GetCapturedStdout();
  }
  int firsts = 0;
};

const char kProbeLine[] =
    "  probe from 127.0.0.1: this LAN and this PC's firewall let the port through\n";

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// A probe proves the network but is no master: the verdict says so, names the probe once for
// its address, and counts no datagram of an unknown type.
TEST_F(LinkCheckProbeTest, ProbesAloneNameTheSenderButNoMaster) {
  uint8_t probe[kDatagramSize];
  for (uint32_t n = 1; n <= 3; ++n) {
    BuildProbeDatagram(probe, n);
    Hear(n - 1.0, 40000, probe, kDatagramSize);
  }
  Hear(2.5, 40001, probe, kDatagramSize); // a second probe run on the same PC
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(JudgeLink(&check, 3.0), (unsigned)kLinkNoMaster);
  int status = -1;
  std::string out = Verdict(3.0, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.substr(0, out.find('\n')), "verdict: PROBLEM: no master");
  EXPECT_EQ(CountOf(out, kProbeLine), 1) << out;
  EXPECT_EQ(CountOf(out, "unknown type"), 0) << out;
}

TEST_F(LinkCheckProbeTest, ProbesBesideAGoodMasterLeaveTheVerdictOk) {
  uint8_t position[kDatagramSize] = {kDatagramPosition};
  uint8_t probe[kDatagramSize];
  BuildProbeDatagram(probe, 1);
  for (int i = 0; i <= 300; ++i) {
    Hear(i * 0.01, 50000, position, kDatagramSize);
    if (i % 100 == 50) Hear(i * 0.01, 40000, probe, kDatagramSize);
  }
  EXPECT_EQ(firsts, 1);
  int status = -1;
  std::string out = Verdict(3.0, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.substr(0, out.find('\n')), "verdict: OK");
  EXPECT_EQ(CountOf(out, kProbeLine), 1) << out;
  EXPECT_EQ(CountOf(out, "  master 127.0.0.1:50000:"), 1) << out;
}

// A datagram of the probe's type without its mark stays one of an unknown type.
TEST_F(LinkCheckProbeTest, AnUnmarkedDatagramOfTheProbesTypeIsUnknown) {
  uint8_t d[kDatagramSize] = {(uint8_t)kProbeType};
  Hear(0.5, 40000, d, kDatagramSize);
  EXPECT_EQ(firsts, 0);
  EXPECT_EQ(JudgeLink(&check, 1.0), (unsigned)(kLinkNoMaster | kLinkUnknownType));
  int status = -1;
  EXPECT_EQ(CountOf(Verdict(1.0, &status), "probe from"), 0);
}

struct ConsoleWaitTest : ::testing::Test {
  FILE* in = NULL;
  FILE* out = NULL;
  void SetUp() override {
    InstallFakePlatform();
    in = tmpfile();
    out = tmpfile();
    ASSERT_TRUE(in && out);
  }
  void TearDown() override {
    fclose(in);
    fclose(out);
    RemoveFakePlatform();
  }
  void Input(const char* text) {
    fputs(text, in);
    rewind(in);
  }
  std::string Output() {
    rewind(out);
    char text[256] = {0};
    size_t n = fread(text, 1, sizeof text - 1, out);
    return std::string(text, n);
  }
};

TEST_F(ConsoleWaitTest, AConsoleOfItsOwnWaitsForEnter) {
  Input("abc\nrest");
  FakeScriptResult(kCallIsConsoleOwnedAlone, 1, 1, 0);
  EXPECT_EQ(WaitForEnterOnOwnConsole(in, out), 1);
  EXPECT_EQ(Output(), "Press Enter to close this window.\n");
  EXPECT_EQ(getc(in), 'r'); // the line up to Enter is taken, no more
}

TEST_F(ConsoleWaitTest, AnInputThatEndsEndsTheWait) {
  Input("");
  FakeScriptResult(kCallIsConsoleOwnedAlone, 1, 1, 0);
  EXPECT_EQ(WaitForEnterOnOwnConsole(in, out), 1);
}

// A console shared with a shell (or no answer: before Windows XP, and the stand-in) closes at
// once, as it always did.
TEST_F(ConsoleWaitTest, ASharedConsoleDoesNotWait) {
  Input("abc\n");
  EXPECT_EQ(WaitForEnterOnOwnConsole(in, out), 0);
  EXPECT_EQ(FakeCountCalls(kCallIsConsoleOwnedAlone), 1);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(getc(in), 'a');
}

} // namespace

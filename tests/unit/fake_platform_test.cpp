// The scripted fake itself: it records a call under the seam's own number and name, and a number
// it does not know, or a result it has no room for, fails the test that gave it instead of
// passing unseen. And the seam's table it stands in: filled before any code runs, every call
// numbered and named, and single entries overridden by name and put back, one or all.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string.h>
#include <string>
#include <time.h>

#include "platform/fake/fake_platform.h"

namespace {

class FakePlatformTest : public ::testing::Test {
protected:
  void SetUp() override { InstallFakePlatform(); }
  void TearDown() override { RemoveFakePlatform(); }
};

TEST_F(FakePlatformTest, RecordsEachCallUnderItsFieldName) {
  char folder[512];
  gPlatform.GetPrivateProfileIntA("Settings", "SocketID", 8000, "/nonexistent/tandemix.ini");
  gPlatform.GetCurrentDirectoryA(sizeof folder, folder);
  gPlatform.TimeBeginPeriod(1);
  gPlatform.TimeEndPeriod(1);
  gPlatform.MessageBoxA("text", "caption", kMessageBoxIconWarning);
  const struct {
    PlatformCallId call;
    const char* name;
  } expected[] = {{kCallGetPrivateProfileIntA, "GetPrivateProfileIntA"},
                  {kCallGetCurrentDirectoryA, "GetCurrentDirectoryA"},
                  {kCallTimeBeginPeriod, "TimeBeginPeriod"},
                  {kCallTimeEndPeriod, "TimeEndPeriod"},
                  {kCallMessageBoxA, "MessageBoxA"}};
  ASSERT_EQ(FakeCallCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(FakeCallAt(i)->call, expected[i].call) << "call " << i;
    EXPECT_STREQ(FakeCallAt(i)->name, expected[i].name) << "call " << i;
    EXPECT_STREQ(PlatformCallName(expected[i].call), expected[i].name);
    EXPECT_EQ(FakeCountCalls(expected[i].call), 1) << expected[i].name;
    EXPECT_EQ(FakeFindCall(expected[i].call, 1), FakeCallAt(i)) << expected[i].name;
  }
  EXPECT_STREQ(FakeCallAt(0)->text[1], "SocketID");
  EXPECT_EQ(FakeCallAt(2)->args[0], 1);
}

// The local time of this build's side comes through the fake, which records it; a scripted
// failure leaves the record as the caller filled it.
TEST_F(FakePlatformTest, TheLocalTimeIsThisPcsClock) {
  // The bounds read the clock the stand-in reads: time() comes from a coarse clock that can
  // lag it by a tick, and so once in a while named the second before the one read.
  timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  LocalTimeRecord t;
  memset(&t, 0xFF, sizeof t);
  gPlatform.GetLocalTime(&t);
  clock_gettime(CLOCK_REALTIME, &after);
  struct tm low, high;
  localtime_r(&before.tv_sec, &low);
  localtime_r(&after.tv_sec, &high);
  EXPECT_EQ(FakeCountCalls(kCallGetLocalTime), 1);
  EXPECT_TRUE(t.year == low.tm_year + 1900 || t.year == high.tm_year + 1900) << t.year;
  EXPECT_TRUE(t.month >= 1 && t.month <= 12) << t.month;
  EXPECT_TRUE(t.day >= 1 && t.day <= 31) << t.day;
  EXPECT_LE(t.dayOfWeek, 6);
  long seconds = t.hour * 3600L + t.minute * 60L + t.second;
  long from = low.tm_hour * 3600L + low.tm_min * 60L + low.tm_sec;
  long to = high.tm_hour * 3600L + high.tm_min * 60L + high.tm_sec;
  EXPECT_TRUE(from <= to ? (seconds >= from && seconds <= to) : (seconds >= from || seconds <= to))
      << seconds << " not within " << from << ".." << to;
  EXPECT_LT(t.milliseconds, 1000);
  FakeScriptResult(kCallGetLocalTime, 1, 0, 0);
  LocalTimeRecord kept = {2004, 12, 1, 20, 21, 4, 10, 0};
  gPlatform.GetLocalTime(&kept);
  EXPECT_EQ(kept.hour, 21);
  EXPECT_EQ(kept.second, 10);
}

// A call is named by its number, so a misspelt name no longer compiles; these names (the Win32
// functions without their A, and names of no call at all) are no call's. A number outside the
// list fails the test that gave it.
TEST_F(FakePlatformTest, AnUnknownCallFailsTheTestThatGaveIt) {
  const char* const unknownNames[] = {"GetPrivateProfileInt", "MessageBox", "GetVersionEx",
                                      "sendto", ""};
  for (const char* name : unknownNames)
    for (int id = 0; id < kPlatformCallCount; ++id)
      EXPECT_STRNE(PlatformCallName((PlatformCallId)id), name) << id;
  const PlatformCallId unknown[] = {kPlatformCallCount, (PlatformCallId)(kPlatformCallCount + 1),
                                    (PlatformCallId)-1, (PlatformCallId)1000};
  gPlatform.GetTickCount();
  for (PlatformCallId id : unknown) {
    EXPECT_EQ(PlatformCallName(id), nullptr) << (int)id;
    int count = -1;
    EXPECT_NONFATAL_FAILURE(count = FakeCountCalls(id), "no call numbered");
    EXPECT_EQ(count, 0) << (int)id;
    const FakeCall* call = FakeCallAt(0);
    EXPECT_NONFATAL_FAILURE(call = FakeFindCall(id, 1), "no call numbered");
    EXPECT_EQ(call, nullptr) << (int)id;
    EXPECT_NONFATAL_FAILURE(FakeScriptResult(id, 1, 0, 5), "no call numbered");
  }
  // Nothing was scripted: the next calls of the real names pass.
  gPlatform.GetTickCount();
  EXPECT_EQ(FakeCountCalls(kCallGetTickCount), 2);
}

// Each scripted result counts the calls of its call from the moment it was scripted.
TEST_F(FakePlatformTest, EachFailureFailsTheCallItWasScriptedFor) {
  FakeScriptResult(kCallKillTimer, 1, 7, 0);
  FakeScriptResult(kCallKillTimer, 3, 9, 0);
  FakeScriptResult(kCallKillTimer, 3, 11, 0); // the same call again: the first says how it fails
  const int expected[] = {7, 0, 9, 0, 0};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(gPlatform.KillTimer(12345), expected[i]) << "KillTimer #" << i + 1;
  gPlatform.KillTimer(12345);
  FakeScriptResult(kCallKillTimer, 2, 5, 0);
  EXPECT_EQ(gPlatform.KillTimer(12345), 0);
  EXPECT_EQ(gPlatform.KillTimer(12345), 5);
}

TEST_F(FakePlatformTest, AFailureBeyondTheScriptsRoomFailsTheTest) {
  const int room = 32;
  for (int i = 1; i <= room; ++i)
    FakeScriptResult(kCallKillTimer, i, 7, 0);
  EXPECT_NONFATAL_FAILURE(FakeScriptResult(kCallSetTimer, 1, 0, 8), "script is full");
  // The ones that fitted stand; the one that did not was not scripted.
  uintptr_t timer = gPlatform.SetTimer(100000, nullptr);
  EXPECT_NE(timer, 0u);
  for (int i = 1; i <= room; ++i)
    EXPECT_EQ(gPlatform.KillTimer(12345), 7) << "KillTimer #" << i;
  EXPECT_EQ(gPlatform.KillTimer(timer), 1);

  // A result that has been given frees its room.
  for (int i = 1; i <= room; ++i)
    FakeScriptResult(kCallKillTimer, i, 7, 0);
  EXPECT_EQ(gPlatform.KillTimer(12345), 7);
  FakeScriptResult(kCallSetTimer, 1, 0, 8);
  EXPECT_EQ(gPlatform.SetTimer(100000, nullptr), 0u);
}

// What an entry keeps of its call's arguments, each in its place: numbers and handles in args,
// texts in text (a fourth is not kept), nothing of a buffer the call fills, of a record it is
// given or of a routine. Each call is scripted, so none reaches this build's side; the scripted
// result comes back in the call's own type, with its error left as the last error.
TEST_F(FakePlatformTest, AnEntryKeepsTheNumbersHandlesAndTextsOfItsCall) {
  PlatformWindow window = (PlatformWindow)0x5150;
  PlatformHandle module = (PlatformHandle)0x4000;
  char buffer[16];
  LocalSubnet subnets[2];
  const intptr_t w = (intptr_t)window;
  const struct {
    PlatformCallId call;
    std::function<intptr_t()> make; // the call; what it returned
    intptr_t args[6];
    const char* texts[3];
  } cases[] = {
      {kCallCreateDialogParamA,
       [&] { return (intptr_t)gPlatform.CreateDialogParamA(module, 7, window, nullptr, -2); },
       {0x4000, 7, w, -2},
       {}},
      {kCallSendMessageA,
       [&] { return gPlatform.SendMessageA(window, kWmCommand, 7, -3); },
       {w, (intptr_t)kWmCommand, 7, -3},
       {}},
      {kCallSetDlgItemInt,
       [&] { return (intptr_t)gPlatform.SetDlgItemInt(window, 12, 300, 1); },
       {w, 12, 300, 1},
       {}},
      {kCallSetDlgItemText,
       [&] { return (intptr_t)gPlatform.SetDlgItemText(window, 12, "roll call"); },
       {w, 12},
       {"roll call"}},
      {kCallSetDlgItemCheck,
       [&] {
         gPlatform.SetDlgItemCheck(window, 9, 1);
         return (intptr_t)42;
       },
       {w, 9, 1},
       {}},
      {kCallWritePrivateProfileStringA,
       [&] {
         return (intptr_t)gPlatform.WritePrivateProfileStringA("Settings", "Port", "8000",
                                                               "/nonexistent/tandemix.ini");
       },
       {},
       {"Settings", "Port", "8000"}},
      {kCallGetPrivateProfileIntA,
       [&] {
         return (intptr_t)gPlatform.GetPrivateProfileIntA("Settings", "Port", 8000,
                                                          "/nonexistent/tandemix.ini");
       },
       {8000},
       {"Settings", "Port", "/nonexistent/tandemix.ini"}},
      {kCallGetFullPathNameA,
       [&] {
         return (intptr_t)gPlatform.GetFullPathNameA("\\tandemix.ini", sizeof buffer, buffer);
       },
       {(intptr_t)sizeof buffer},
       {"\\tandemix.ini"}},
      {kCallGetCurrentDirectoryA,
       [&] { return (intptr_t)gPlatform.GetCurrentDirectoryA(sizeof buffer, buffer); },
       {(intptr_t)sizeof buffer},
       {}},
      {kCallListLocalSubnets,
       [&] { return (intptr_t)gPlatform.ListLocalSubnets(subnets, 2); },
       {2},
       {}},
      {kCallSetTimer, [&] { return (intptr_t)gPlatform.SetTimer(250, nullptr); }, {250}, {}},
      {kCallKillWindowTimer,
       [&] { return (intptr_t)gPlatform.KillWindowTimer(window, 3); },
       {w, 3},
       {}},
  };
  int error = 1000;
  for (const auto& c : cases) {
    const char* name = PlatformCallName(c.call);
    FakeScriptResult(c.call, 1, 42, ++error);
    EXPECT_EQ(c.make(), 42) << name;
    EXPECT_EQ(gPlatform.GetLastError(), (uint32_t)error) << name;
    const FakeCall* made = FakeFindCall(c.call, 1);
    ASSERT_NE(made, nullptr) << name;
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(made->args[i], c.args[i]) << name << " args[" << i << "]";
    for (int i = 0; i < 3; ++i)
      EXPECT_STREQ(made->text[i], c.texts[i] ? c.texts[i] : "") << name << " text[" << i << "]";
    EXPECT_EQ(made->result, 42) << name;
    EXPECT_EQ(made->error, error) << name;
  }
}

// Unscripted, an entry records what it gave: this build's side's answer, or 1 from the calls
// that never reach the system.
TEST_F(FakePlatformTest, AnEntryRecordsTheResultItGave) {
  uint32_t ticks = gPlatform.GetTickCount();
  EXPECT_EQ(FakeFindCall(kCallGetTickCount, 1)->result, (intptr_t)ticks);
  EXPECT_EQ(gPlatform.ExitWindowsEx(kExitWindowsShutdown, 0), 1);
  EXPECT_EQ(gPlatform.EnableShutdownPrivilege(), 1);
  EXPECT_EQ(gPlatform.MessageBoxA("text", "caption", kMessageBoxIconError), 1);
  const PlatformCallId answered[] = {kCallExitWindowsEx, kCallEnableShutdownPrivilege,
                                     kCallMessageBoxA};
  for (PlatformCallId call : answered)
    EXPECT_EQ(FakeFindCall(call, 1)->result, 1) << PlatformCallName(call);
  EXPECT_EQ(FakeFindCall(kCallExitWindowsEx, 1)->args[0], (intptr_t)kExitWindowsShutdown);
  EXPECT_EQ(FakeFindCall(kCallMessageBoxA, 1)->args[0], (intptr_t)kMessageBoxIconError);
  EXPECT_STREQ(FakeFindCall(kCallMessageBoxA, 1)->text[1], "caption");
}

// Read while this file's own statics are made, at load: with a table copied by a constructor of
// another file, the entry could still be NULL here.
const bool kFilledAtLoad = gPlatform.GetTickCount != NULL &&
                           gPlatform.GetTickCount == kPlatformDefaultCalls.GetTickCount &&
                           memcmp(&gPlatform, &kPlatformDefaultCalls, sizeof gPlatform) == 0;

TEST(PlatformTable, IsFilledWithThisBuildsSideBeforeAnyConstructorRuns) {
  EXPECT_TRUE(kFilledAtLoad);
}

TEST(PlatformTable, EveryCallHasItsOwnName) {
  std::set<std::string> names;
  for (int id = 0; id < kPlatformCallCount; ++id) {
    const char* name = PlatformCallName((PlatformCallId)id);
    ASSERT_NE(name, nullptr) << id;
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
  }
  EXPECT_STREQ(PlatformCallName(kCallWsaStartup), "WsaStartup");
  EXPECT_STREQ(PlatformCallName(kCallSendTo), "SendTo");
  EXPECT_STREQ(PlatformCallName(kCallEnableDlgItem), "EnableDlgItem");
  EXPECT_EQ(PlatformCallName(kPlatformCallCount), nullptr);
  EXPECT_EQ(PlatformCallName((PlatformCallId)-1), nullptr);
  EXPECT_EQ(kPlatformCallCount * sizeof(void (*)(void)), sizeof(PlatformCalls));
}

uint32_t TickOne(void) { return 1; }
uint32_t TickTwo(void) { return 2; }
void NoSleep(uint32_t) {}

class PlatformOverrides : public ::testing::Test {
protected:
  void TearDown() override { RestorePlatformDefaults(); }
};

// Each entry comes back as it was before its first override, whatever came after.
TEST_F(PlatformOverrides, RestoringPutsBackWhatWasThereBeforeTheFirstOverride) {
  InstallFakePlatform();
  PlatformCalls fake = gPlatform;
  OVERRIDE_PLATFORM_CALL(GetTickCount, TickOne);
  OVERRIDE_PLATFORM_CALL(GetTickCount, TickTwo);
  OVERRIDE_PLATFORM_CALL(Sleep, NoSleep);
  EXPECT_EQ(gPlatform.GetTickCount(), 2u);
  EXPECT_EQ(gPlatform.Sleep, &NoSleep);

  RestorePlatformCall(kCallGetTickCount);
  EXPECT_EQ(gPlatform.GetTickCount, fake.GetTickCount) << "the fake's entry again";
  EXPECT_EQ(gPlatform.Sleep, &NoSleep) << "the other override stays";
  OVERRIDE_PLATFORM_CALL(GetTickCount, [] { return (uint32_t)3; });
  EXPECT_EQ(gPlatform.GetTickCount(), 3u);

  RestorePlatformOverrides();
  EXPECT_EQ(memcmp(&gPlatform, &fake, sizeof fake), 0) << "every entry the fake's again";
  RestorePlatformOverrides(); // nothing kept: nothing changes
  EXPECT_EQ(memcmp(&gPlatform, &fake, sizeof fake), 0);
  RemoveFakePlatform();
  EXPECT_EQ(memcmp(&gPlatform, &kPlatformDefaultCalls, sizeof gPlatform), 0);
}

// Filling the table whole forgets the overrides made before: a later restore does not bring
// back an entry of an earlier table.
TEST_F(PlatformOverrides, FillingTheTableForgetsTheOverridesBefore) {
  OVERRIDE_PLATFORM_CALL(GetTickCount, TickOne);
  InstallFakePlatform();
  PlatformCalls fake = gPlatform;
  OVERRIDE_PLATFORM_CALL(GetTickCount, TickTwo);
  RestorePlatformOverrides();
  EXPECT_EQ(gPlatform.GetTickCount, fake.GetTickCount);
  OVERRIDE_PLATFORM_CALL(Sleep, NoSleep);
  RestorePlatformDefaults();
  RestorePlatformOverrides();
  EXPECT_EQ(memcmp(&gPlatform, &kPlatformDefaultCalls, sizeof gPlatform), 0);
}

} // namespace

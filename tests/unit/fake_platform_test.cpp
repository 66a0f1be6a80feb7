// The scripted fake itself: it records a call under the seam's own name, and a name it does not
// know, or a failure it has no room for, fails the test that gave it instead of passing unseen.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string.h>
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
  const char* const expected[] = {"GetPrivateProfileIntA", "GetCurrentDirectoryA",
                                  "TimeBeginPeriod", "TimeEndPeriod", "MessageBoxA"};
  ASSERT_EQ(FakeCallCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(FakeCallAt(i)->name, expected[i]) << "call " << i;
    EXPECT_EQ(FakeCountCalls(expected[i]), 1) << expected[i];
    EXPECT_EQ(FakeFindCall(expected[i], 1), FakeCallAt(i)) << expected[i];
  }
  EXPECT_STREQ(FakeCallAt(0)->text[1], "SocketID");
  EXPECT_EQ(FakeCallAt(2)->args[0], 1);
}

// The local time of this build's side comes through the fake, which records it; a scripted
// failure leaves the record as the caller filled it.
TEST_F(FakePlatformTest, TheLocalTimeIsThisPcsClock) {
  time_t before = time(NULL);
  LocalTimeRecord t;
  memset(&t, 0xFF, sizeof t);
  gPlatform.GetLocalTime(&t);
  time_t after = time(NULL);
  struct tm low, high;
  localtime_r(&before, &low);
  localtime_r(&after, &high);
  EXPECT_EQ(FakeCountCalls("GetLocalTime"), 1);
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
  FakeFailCall("GetLocalTime", 1, 0, 0);
  LocalTimeRecord kept = {2004, 12, 1, 20, 21, 4, 10, 0};
  gPlatform.GetLocalTime(&kept);
  EXPECT_EQ(kept.hour, 21);
  EXPECT_EQ(kept.second, 10);
}

// The names of the Win32 functions without their A, and names of no call at all.
TEST_F(FakePlatformTest, AnUnknownNameFailsTheTestThatGaveIt) {
  const char* const unknown[] = {"GetPrivateProfileInt", "MessageBox", "GetVersionEx", "sendto",
                                 ""};
  gPlatform.GetTickCount();
  for (const char* name : unknown) {
    int count = -1;
    EXPECT_NONFATAL_FAILURE(count = FakeCountCalls(name), "no call named");
    EXPECT_EQ(count, 0) << name;
    const FakeCall* call = FakeCallAt(0);
    EXPECT_NONFATAL_FAILURE(call = FakeFindCall(name, 1), "no call named");
    EXPECT_EQ(call, nullptr) << name;
    EXPECT_NONFATAL_FAILURE(FakeFailCall(name, 1, 0, 5), "no call named");
  }
  // Nothing was scripted: the next calls of the real names pass.
  gPlatform.GetTickCount();
  EXPECT_EQ(FakeCountCalls("GetTickCount"), 2);
}

// Each scripted failure counts the calls of its name from the moment it was scripted.
TEST_F(FakePlatformTest, EachFailureFailsTheCallItWasScriptedFor) {
  FakeFailCall("KillTimer", 1, 7, 0);
  FakeFailCall("KillTimer", 3, 9, 0);
  FakeFailCall("KillTimer", 3, 11, 0); // the same call again: the first says how it fails
  const int expected[] = {7, 0, 9, 0, 0};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(gPlatform.KillTimer(12345), expected[i]) << "KillTimer #" << i + 1;
  gPlatform.KillTimer(12345);
  FakeFailCall("KillTimer", 2, 5, 0);
  EXPECT_EQ(gPlatform.KillTimer(12345), 0);
  EXPECT_EQ(gPlatform.KillTimer(12345), 5);
}

TEST_F(FakePlatformTest, AFailureBeyondTheScriptsRoomFailsTheTest) {
  const int room = 32;
  for (int i = 1; i <= room; ++i)
    FakeFailCall("KillTimer", i, 7, 0);
  EXPECT_NONFATAL_FAILURE(FakeFailCall("SetTimer", 1, 0, 8), "script is full");
  // The ones that fitted stand; the one that did not was not scripted.
  uintptr_t timer = gPlatform.SetTimer(100000, nullptr);
  EXPECT_NE(timer, 0u);
  for (int i = 1; i <= room; ++i)
    EXPECT_EQ(gPlatform.KillTimer(12345), 7) << "KillTimer #" << i;
  EXPECT_EQ(gPlatform.KillTimer(timer), 1);

  // A failure that has happened frees its room.
  for (int i = 1; i <= room; ++i)
    FakeFailCall("KillTimer", i, 7, 0);
  EXPECT_EQ(gPlatform.KillTimer(12345), 7);
  FakeFailCall("SetTimer", 1, 0, 8);
  EXPECT_EQ(gPlatform.SetTimer(100000, nullptr), 0u);
}

} // namespace

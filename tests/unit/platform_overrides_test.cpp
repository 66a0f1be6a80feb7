// The seam's table: filled before any code runs, every call numbered and named, and single
// entries overridden by name and put back, one or all.
#include <gtest/gtest.h>

#include <set>
#include <string.h>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace {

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

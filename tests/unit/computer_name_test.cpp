// GetComputerNameA on the POSIX stand-in (the name a test gives, else the host name, with
// Windows' answer to a buffer too small) and under the fake (a scripted name, a scripted failure).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace {

struct ComputerNameTest : ::testing::Test {
  void SetUp() override {
    const char* saved = getenv("TANDEMIX_COMPUTER_NAME");
    hadName_ = saved != NULL;
    if (saved) savedName_ = saved;
  }
  void TearDown() override {
    if (hadName_)
      setenv("TANDEMIX_COMPUTER_NAME", savedName_.c_str(), 1);
    else
      unsetenv("TANDEMIX_COMPUTER_NAME");
    RemoveFakePlatform();
  }
  bool hadName_ = false;
  std::string savedName_;
};

TEST_F(ComputerNameTest, TheStandInAnswersTheNameItIsGiven) {
  setenv("TANDEMIX_COMPUTER_NAME", "COCKPIT-2", 1);
  char buffer[32];
  memset(buffer, 'x', sizeof buffer);
  uint32_t size = sizeof buffer;
  ASSERT_EQ(kPlatformDefaultCalls.GetComputerNameA(buffer, &size), 1);
  EXPECT_STREQ(buffer, "COCKPIT-2");
  EXPECT_EQ(size, 9u);
}

TEST_F(ComputerNameTest, WithoutAGivenNameTheStandInAnswersTheHostName) {
  unsetenv("TANDEMIX_COMPUTER_NAME");
  char host[256] = {0};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  char buffer[256];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(kPlatformDefaultCalls.GetComputerNameA(buffer, &size), 1);
  EXPECT_STREQ(buffer, host);
  EXPECT_EQ(size, (uint32_t)strlen(host));
}

// As Windows: the buffer must hold the name and its NUL; too small, the call fails with
// ERROR_BUFFER_OVERFLOW and says how much it needs, and the buffer is left alone.
TEST_F(ComputerNameTest, ABufferTooSmallFailsWithTheSizeNeeded) {
  setenv("TANDEMIX_COMPUTER_NAME", "COCKPIT-2", 1);
  for (uint32_t given : {0u, 1u, 9u}) {
    SCOPED_TRACE(given);
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    uint32_t size = given;
    EXPECT_EQ(kPlatformDefaultCalls.GetComputerNameA(buffer, &size), 0);
    EXPECT_EQ(kPlatformDefaultCalls.GetLastError(), 111u);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buffer[0], 'x');
  }
  uint32_t size = 10;
  char buffer[10];
  EXPECT_EQ(kPlatformDefaultCalls.GetComputerNameA(buffer, &size), 1);
  EXPECT_STREQ(buffer, "COCKPIT-2");
}

TEST_F(ComputerNameTest, TheFakeAnswersAScriptedNameAndRecordsTheCall) {
  setenv("TANDEMIX_COMPUTER_NAME", "FROM-THE-SIDE", 1);
  InstallFakePlatform();
  char buffer[32];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(gPlatform.GetComputerNameA(buffer, &size), 1);
  EXPECT_STREQ(buffer, "FROM-THE-SIDE") << "unscripted, the side answers";
  FakeSetComputerName("LEFT-SEAT");
  size = sizeof buffer;
  ASSERT_EQ(gPlatform.GetComputerNameA(buffer, &size), 1);
  EXPECT_STREQ(buffer, "LEFT-SEAT");
  EXPECT_EQ(size, 9u);
  size = 4;
  EXPECT_EQ(gPlatform.GetComputerNameA(buffer, &size), 0);
  EXPECT_EQ(gPlatform.GetLastError(), 111u);
  EXPECT_EQ(size, 10u);
  FakeScriptResult(kCallGetComputerNameA, 1, 0, (int)kErrorAccessDenied);
  size = sizeof buffer;
  EXPECT_EQ(gPlatform.GetComputerNameA(buffer, &size), 0);
  EXPECT_EQ(gPlatform.GetLastError(), 5u);
  EXPECT_EQ(FakeCountCalls(kCallGetComputerNameA), 4);
  EXPECT_EQ(FakeFindCall(kCallGetComputerNameA, 2)->args[0], 32);
}

} // namespace

// The client module's settings on the Windows build: the shared tests against the platform's
// own profile functions, and the file at the root of the current drive.
#define SETTINGS_SUITE ClientSettingsOnWindows
#include "tests/common/settings_platform_tests.h"

namespace client_module {
namespace settings_tests {

TEST_F(ClientSettingsOnWindows, TheFileIsAtTheRootOfTheCurrentDrive) {
  std::string deep = cwd_ + "\\Flight Simulator 9";
  ASSERT_EQ(_mkdir(deep.c_str()), 0);
  ASSERT_EQ(_chdir(deep.c_str()), 0);
  ReadSettings();
  EXPECT_STREQ(SettingsPath, "\\tandemix.ini");
  ModuleSettings.Stutters.store(0);
  WriteSettings();
  EXPECT_FALSE(FileExists(deep + "\\tandemix.ini"));
  EXPECT_EQ(gPlatform.GetPrivateProfileIntA("Settings", "Stutters", 9, "C:\\tandemix.ini"), 0u);
  ASSERT_EQ(_chdir(cwd_.c_str()), 0);
  _rmdir(deep.c_str());
}

} // namespace settings_tests
} // namespace client_module

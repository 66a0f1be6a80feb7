// The server module's settings on the Windows build: the shared tests against the platform's
// own profile functions, and the path that follows the host's current directory.
#define SETTINGS_SUITE ServerSettingsOnWindows
#include "tests/common/settings_platform_tests.h"

namespace server_module {
namespace settings_tests {

TEST_F(ServerSettingsOnWindows, PathIsTheCurrentDirectorysFile) {
  ReadSettings();
  EXPECT_EQ(std::string(SettingsPath), cwd_ + "\\tandemix.ini");
  std::string other = base_ + "\\other";
  ASSERT_EQ(_mkdir(other.c_str()), 0);
  ASSERT_EQ(_chdir(other.c_str()), 0);
  WriteSettings(); // still the file read last
  EXPECT_TRUE(FileExists(cwd_ + "\\tandemix.ini"));
  EXPECT_FALSE(FileExists(other + "\\tandemix.ini"));
  ReadSettings();
  EXPECT_EQ(std::string(SettingsPath), other + "\\tandemix.ini");
  ASSERT_EQ(_chdir(cwd_.c_str()), 0);
  _rmdir(other.c_str());
}

TEST_F(ServerSettingsOnWindows, AWriteIntoAFolderThatIsGoneIsSaidAndCreatesNothing) {
  std::string gone = base_ + "\\gone";
  ASSERT_EQ(_mkdir(gone.c_str()), 0);
  ASSERT_EQ(_chdir(gone.c_str()), 0);
  ReadSettings();
  ASSERT_EQ(_chdir(cwd_.c_str()), 0);
  ASSERT_EQ(_rmdir(gone.c_str()), 0);
  ModuleSettings.SocketID = 4321;
  Held held = HeldNow();
  WriteSettings();
  EXPECT_EQ(HeldNow(), held);
  ASSERT_EQ(gShownBoxes.size(), 1u) << "the failure is said once";
  EXPECT_EQ(gShownBoxes[0].text, ExpectedWriteFailureText(gone + "\\tandemix.ini", 3));
  EXPECT_FALSE(FileExists(gone));
  EXPECT_FALSE(FileExists(cwd_ + "\\tandemix.ini"));
}

} // namespace settings_tests
} // namespace server_module

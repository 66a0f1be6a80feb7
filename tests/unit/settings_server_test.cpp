// The server module's settings: the tests both modules share, and the settings path that
// follows the host's current directory.
#define SETTINGS_SUITE ServerSettings
#include "tests/common/settings_side_tests.h"

namespace server_module {
namespace settings_tests {

// Makes (below `base`) and enters a folder whose full path is exactly `length` characters.
std::string EnterFolderOfLength(const std::string& base, size_t length) {
  if (mkdir(base.c_str(), 0755) != 0) return "";
  std::string path = base;
  while (path.size() < length) {
    size_t remaining = length - path.size(); // each step adds "/" and a name
    size_t step = remaining > 201 ? 101 : remaining;
    if (remaining - step == 1) --step; // never leave room for a "/" alone
    if (step < 2) return "";
    path += "/" + std::string(step - 1, 'd');
    if (mkdir(path.c_str(), 0755) != 0) return "";
  }
  if (path.size() != length || chdir(path.c_str()) != 0) return "";
  return path;
}

TEST_F(ServerSettings, PathFollowsTheCurrentDirectoryAtEachRead) {
  std::string other = folder_ + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  ReadSettings();
  EXPECT_EQ(std::string(SettingsPath), cwd_ + "\\tandemix.ini");
  ModuleSettings.SocketID = 1111;
  WriteSettings();
  EXPECT_TRUE(FileExists(cwd_ + "/tandemix.ini"));

  ASSERT_EQ(chdir(other.c_str()), 0);
  // Until the next read the path stays: the write goes to the file read last.
  ModuleSettings.SocketID = 2222;
  WriteSettings();
  EXPECT_FALSE(FileExists(other + "/tandemix.ini"));
  EXPECT_EQ(
      gPlatform.GetPrivateProfileIntA("Settings", "SocketID", 0, (cwd_ + "/tandemix.ini").c_str()),
      2222u);

  ReadSettings();
  EXPECT_EQ(std::string(SettingsPath), other + "\\tandemix.ini");
  EXPECT_EQ(ModuleSettings.SocketID, 8000) << "nothing in the new folder's file yet";
  EXPECT_FALSE(FileExists(root_ + "/tandemix.ini")) << "the drive root is not the server's";
}

TEST_F(ServerSettings, ADirectoryTooLongKeepsThePreviousDirectoryPart) {
  ReadSettings();
  std::string previous = SettingsPath;
  ASSERT_EQ(previous, cwd_ + "\\tandemix.ini");

  // 259 characters is the longest directory that fits, 260 is one too many.
  std::string fits = EnterFolderOfLength(folder_ + "/deep259", 259);
  ASSERT_EQ(fits.size(), 259u);
  ReadSettings();
  EXPECT_EQ(std::string(SettingsPath), fits + "\\tandemix.ini");
  ASSERT_EQ(chdir(cwd_.c_str()), 0);
  ReadSettings();
  std::string tooLong = EnterFolderOfLength(folder_ + "/deep260", 260);
  ASSERT_EQ(tooLong.size(), 260u);
  ReadSettings();
  EXPECT_EQ(std::string(SettingsPath), previous);
  std::string muchTooLong = EnterFolderOfLength(folder_ + "/deep999", 999);
  ASSERT_EQ(muchTooLong.size(), 999u);
  ReadSettings();
  EXPECT_EQ(std::string(SettingsPath), previous);
  WriteSettings();
  EXPECT_TRUE(FileExists(cwd_ + "/tandemix.ini")) << "the write goes to the previous folder";
}

TEST_F(ServerSettings, AFailedDirectoryLookupKeepsThePreviousDirectoryPart) {
  ReadSettings();
  std::string previous = SettingsPath;
  std::string other = folder_ + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  ASSERT_EQ(chdir(other.c_str()), 0);
  InstallFakePlatform();
  FakeScriptResult(kCallGetCurrentDirectoryA, 1, 0, (int)kErrorPathNotFound);
  ReadSettings();
  EXPECT_EQ(std::string(SettingsPath), previous);
  ReadSettings(); // the next look succeeds again
  EXPECT_EQ(std::string(SettingsPath), other + "\\tandemix.ini");
}

TEST_F(ServerSettings, AWriteIntoAFolderThatIsGoneCreatesNothing) {
  std::string gone = folder_ + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ReadSettings();
  ASSERT_EQ(chdir(cwd_.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  ModuleSettings.SocketID = 4321;
  Held held = HeldNow();
  WriteSettings();
  EXPECT_EQ(HeldNow(), held);
  EXPECT_FALSE(FileExists(gone));
  EXPECT_FALSE(FileExists(cwd_ + "/tandemix.ini"));
}

} // namespace settings_tests
} // namespace server_module

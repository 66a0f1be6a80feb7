// The client module's settings: the tests both modules share, and the settings file at the
// root of the current drive whatever the host's folder.
#define SETTINGS_SUITE ClientSettings
#include "tests/common/settings_side_tests.h"

namespace client_module {
namespace settings_tests {

TEST_F(ClientSettings, TheFileIsAtTheDriveRootWhateverTheFolder) {
  std::string deep = cwd_ + "/Games/Flight Simulator 9";
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  const std::string folders[] = {cwd_, deep, folder_};
  int value = 100;
  for (const std::string& folder : folders) {
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ReadSettings();
    EXPECT_STREQ(SettingsPath, "\\tandemix.ini");
    EXPECT_EQ(ModuleSettings.MaxQueuedPackets, value == 100 ? 100 : value - 1) << folder;
    ModuleSettings.MaxQueuedPackets = value++;
    WriteSettings();
    EXPECT_FALSE(FileExists(folder + "/tandemix.ini")) << folder;
  }
  EXPECT_EQ(gPlatform.GetPrivateProfileIntA("Settings", "MaxQueuedPackets", 0,
                                            (root_ + "/tandemix.ini").c_str()),
            102u);
}

TEST_F(ClientSettings, AWriteToADriveRootThatIsGoneCreatesNothing) {
  ReadSettings();
  std::string gone = folder_ + "/no-such-drive";
  PosixSetDriveRoot(gone.c_str());
  ModuleSettings.Autostart = 1;
  Held held = HeldNow();
  WriteSettings();
  EXPECT_EQ(HeldNow(), held);
  EXPECT_FALSE(FileExists(gone));
  ReadSettings();
  EXPECT_EQ(ModuleSettings.Autostart, 0) << "nothing there to read back";
}

} // namespace settings_tests
} // namespace client_module

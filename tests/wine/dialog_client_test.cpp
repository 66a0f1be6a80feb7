// The client's Parameters dialog as a real window from the .gau's template, driven by the
// messages of a user's clicks and typing. The client's file "\tandemix.ini" lies at the root of
// the current drive, which this Wine prefix shares with every other run: the test points the
// platform's profile entries at a file of its own, and Windows' profile functions do the rest.
#include "tests/wine/dialog_wine_support.h"

#include "tests/support/dialog_recorder.h"

#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"

using namespace client_module;
using namespace dialog_wine;
using namespace client_module::dialog_recorder;

namespace {

// Set during static initialisation, since Wine reads the setting when the first window opens;
// SetUp's cast merely counts as a use.
const bool gUnmanagedWindows = MakeWindowsUnmanaged();

// A global because the platform entries are plain function pointers and cannot carry the fixture
// with them. SetUp assigns it before it installs the overrides.
std::string gRedirectedFile; // where "\tandemix.ini" goes for the duration of a test

const char* Redirect(const char* path) {
  return strcmp(path, "\\tandemix.ini") == 0 ? gRedirectedFile.c_str() : path;
}
// Goes through kPlatformDefaultCalls, not gPlatform: the overridden entry would lead straight back
// here and recurse without end. The two functions below do the same.
uint32_t RedirectedReadInt(const char* section, const char* key, int fallback, const char* path) {
  return kPlatformDefaultCalls.GetPrivateProfileIntA(section, key, fallback, Redirect(path));
}
uint32_t RedirectedReadString(const char* section, const char* key, const char* fallback,
                              char* buffer, uint32_t size, const char* path) {
  return kPlatformDefaultCalls.GetPrivateProfileStringA(section, key, fallback, buffer, size,
                                                        Redirect(path));
}
int RedirectedWrite(const char* section, const char* key, const char* value, const char* path) {
  return kPlatformDefaultCalls.WritePrivateProfileStringA(section, key, value, Redirect(path));
}

class ClientDialog : public ::testing::Test {
protected:
  void SetUp() override {
    (void)gUnmanagedWindows;
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_NE(GauResources(true), nullptr) << "the .gau is not there: " << TANDEMIX_GAU_DIR;
    RestorePlatformDefaults();
    folder_.Enter();
    gRedirectedFile = folder_.File();
    OVERRIDE_PLATFORM_CALL(GetPrivateProfileIntA, RedirectedReadInt);
    OVERRIDE_PLATFORM_CALL(GetPrivateProfileStringA, RedirectedReadString);
    OVERRIDE_PLATFORM_CALL(WritePrivateProfileStringA, RedirectedWrite);
    recorder_.Install();
    RunState = 0.0;
    LoadDefaultSettings();
  }
  void TearDown() override {
    // Closed first, while the recorder and the redirection are still in place, so a dialog left by
    // a failed assertion cannot reach the next test.
    CloseOpenDialogs();
    recorder_.Remove();
    RestorePlatformDefaults();
    RunState = 0.0;
    folder_.Leave();
    LoadDefaultSettings();
  }
  // Reads the file anew at each opening; with no file yet, the boxes show the defaults.
  HWND Open() {
    ReadSettings();
    return (HWND)gPlatform.CreateDialogParamA(GauResources(true), IDD_PARAMETERS, NULL,
                                              ParametersDialog, 0);
  }

  SettingsFolder folder_;
  DialogRecorder recorder_;
};

TEST_F(ClientDialog, ShowsTheClientBoxesAndTheClientDefaults) {
  WriteWholeFile(folder_.File(), "[Settings]\r\nAutostart=2\r\nStutters=0\r\nInterval=30\r\n");
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  // Autostart=2 shows as checked, so the box does not need exactly 1.
  EXPECT_TRUE(Checked(dialog, IDC_AUTOSTART));
  EXPECT_FALSE(Checked(dialog, IDC_STUTTERS));
  EXPECT_EQ(Text(dialog, IDC_UPDATE_RATE), "30");
  Click(dialog, IDC_DEFAULT);
  EXPECT_FALSE(Checked(dialog, IDC_AUTOSTART));
  EXPECT_TRUE(Checked(dialog, IDC_STUTTERS));
  EXPECT_EQ(Text(dialog, IDC_UPDATE_RATE), "1");
  EXPECT_TRUE(Checked(dialog, IDC_PRIORITY_MAX));
  Click(dialog, IDC_CANCEL);
  EXPECT_FALSE(IsWindow(dialog));
  // Cancel brings back the file's values after Default changed the fields. The 2 also shows that
  // Autostart was not reduced to the box's 0 or 1.
  EXPECT_EQ(ModuleSettings.Autostart, 2);
  EXPECT_EQ(ModuleSettings.Interval.load(), 30);
}

TEST_F(ClientDialog, OkWritesTheSevenKeysAndRestartsARunningReceiver) {
  HWND dialog = Open();
  // Set after the dialog is open: a nonzero RunState is what makes OK stop and start the engine.
  RunState = 1.0;
  Click(dialog, IDC_AUTOSTART);
  Click(dialog, IDC_STUTTERS);
  Click(dialog, IDC_PRIORITY_HIGHEST);
  // The interval keeps 16 bits: 70000 - 65536 = 4464, the number expected in the file and at the
  // engine's start.
  Type(dialog, IDC_UPDATE_RATE, "70000");
  // The check boxes change ModuleSettings at the click, before OK is pressed.
  EXPECT_EQ(ModuleSettings.Autostart, 1);
  EXPECT_EQ(ModuleSettings.Stutters.load(), 0);
  Click(dialog, IDC_OK);
  EXPECT_FALSE(IsWindow(dialog));
  // Compares the whole file, so the order of the keys counts too. No file existed before, so
  // untouched settings such as SocketID are written with their defaults.
  EXPECT_EQ(Unix(ReadFileOrNoFile(folder_.File())),
            "[Settings]\nSocketID=8000\nMaxQueuedPackets=100\nPriority=4\nNonBlockingMode=0\n"
            "Interval=4464\nAutostart=1\nStutters=0\n");
  EXPECT_EQ(gEngine.stops, 1);
  EXPECT_EQ(gEngine.starts, 1);
  // The engine starts with the new values, so OK must take over the typed number before the
  // restart.
  EXPECT_EQ(gEngine.startedWithInterval, 4464u);
  EXPECT_EQ(gEngine.startedWithStutters, 0);
}

TEST_F(ClientDialog, DialogPictureShowsEveryControl) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  CheckAndSavePicture(dialog, kClientParametersLayout, "dialog_client_parameters");
  // Closes by the system menu's command instead of a button, which must destroy the window as
  // well.
  PressCloseBox(dialog);
  EXPECT_FALSE(IsWindow(dialog));
}

} // namespace

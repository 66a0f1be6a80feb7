// The client's Parameters dialog on the POSIX stand-in: its own boxes (Autostart, Stutters),
// its defaults, its file at the drive root, and the Receiver's restart.
#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_recorder.h"
#include "tests/unit/dialog_test_support.h"

using namespace client_module;
using namespace dialog_test;
using namespace client_module::dialog_recorder;

namespace {

// Drives the dialog the way a user would: a test writes the settings file, opens the dialog,
// clicks, and then looks at the controls, at ModuleSettings and at the file, which change at
// different moments.
class ClientParameters : public ::testing::Test {
protected:
  void SetUp() override {
    RestorePlatformDefaults();
    PosixResetDialogs();
    folder_.Enter();
    recorder_.Install();
    // 0 is a Receiver that isn't running, so OK has nothing to restart unless a test sets RunState
    // to 1.
    RunState = 0.0;
    LoadDefaultSettings();
  }
  void TearDown() override {
    recorder_.Remove();
    PosixResetDialogs();
    folder_.Leave();
    RunState = 0.0;
    LoadDefaultSettings();
  }
  // The settings are read first, so each opening shows the file as it is now, including what an
  // earlier OK stored. The dialog is modeless: the call returns at once and the test can work its
  // controls.
  PlatformWindow Open() {
    ReadSettings();
    return gPlatform.CreateDialogParamA(PosixModuleResources(1), IDD_PARAMETERS, NULL,
                                        ParametersDialog, 0);
  }
  void WriteFile(const std::string& content) { WriteWholeFile(folder_.File(), content); }
  std::string FileText() { return ReadFileOrNoFile(folder_.File()); }
  // Reads the key from the file, so a test can tell what OK stored from what a click only changed
  // in ModuleSettings.
  std::string Stored(const char* key) { return ProfileValue("\\tandemix.ini", "Settings", key); }
  int Checked(PlatformWindow dialog, int id) { return gPlatform.GetDlgItemCheck(dialog, id); }

  SettingsFolder folder_;
  DialogRecorder recorder_;
};

TEST_F(ClientParameters, ShowsTheClientBoxesFromTheFile) {
  struct Case {
    const char* file;
    int autostartChecked, stuttersChecked;
  };
  const Case cases[] = {
      {"", 0, 1}, // defaults: Autostart 0, Stutters 1
      {"[Settings]\nAutostart=1\nStutters=0\n", 1, 0},
      {"[Settings]\nAutostart=2\nStutters=-1\n", 1, 1}, // any non-zero value counts as on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(c.file);
    PlatformWindow dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Checked(dialog, IDC_AUTOSTART), c.autostartChecked);
    EXPECT_EQ(Checked(dialog, IDC_STUTTERS), c.stuttersChecked);
    // Closed before the next case writes its file and opens its own dialog.
    gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
  }
}

// The clients' roll call is the master's: the client's dialog has neither its line nor its timer.
TEST_F(ClientParameters, HasNoRollCallLineAndNoTimer) {
  // Compared with the count before opening and not with 0, so a timer pending from elsewhere
  // doesn't matter.
  int timersBefore = PosixPendingTimerCount();
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(PosixHasDialogItem(dialog, IDC_ROLL_CALL_LINE));
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore);
  // Sent by hand, since no such timer runs: even then the client's dialog must leave the message
  // unhandled and answer 0.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmTimer, kRollCallTimerId, 0), 0);
  gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
}

TEST_F(ClientParameters, AutostartKeepsItsValueUntilItsBoxIsClicked) {
  // 2 shows as checked, but OK must write the 2 back and not the 1 of a checked box. Only a click
  // replaces it: the first gives 0, the second 1, and the 2 is gone.
  WriteFile("[Settings]\nAutostart=2\n");
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_EQ(Stored("Autostart"), "2");
  dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_AUTOSTART)); // now unchecked
  EXPECT_EQ(ModuleSettings.Autostart, 0);
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_AUTOSTART)); // checked again
  EXPECT_EQ(ModuleSettings.Autostart, 1);
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_STUTTERS));
  // The file has no Stutters key, so it began at its default of 1 and one click turns it off.
  EXPECT_EQ(ModuleSettings.Stutters.load(), 0);
  EXPECT_EQ(Stored("Autostart"), "2"); // clicks don't write
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_EQ(Stored("Autostart"), "1");
  EXPECT_EQ(Stored("Stutters"), "0");
}

TEST_F(ClientParameters, DefaultUsesTheClientDefaults) {
  // All seven values differ from their defaults, so a control that Default fails to reset shows
  // up.
  WriteFile("[Settings]\nSocketID=1\nMaxQueuedPackets=2\nPriority=0\nNonBlockingMode=1\n"
            "Autostart=1\nInterval=40\nStutters=0\n");
  const std::string before = FileText();
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_DEFAULT));
  EXPECT_EQ(DialogText(dialog, IDC_SOCKET_ID), "8000");
  EXPECT_EQ(DialogText(dialog, IDC_BUFFERS), "100");
  EXPECT_EQ(DialogText(dialog, IDC_UPDATE_RATE), "1");
  EXPECT_TRUE(Checked(dialog, IDC_PRIORITY_MAX));
  EXPECT_FALSE(Checked(dialog, IDC_PRIORITY_LOW));
  EXPECT_TRUE(Checked(dialog, IDC_BLOCKING_MODE));
  EXPECT_FALSE(Checked(dialog, IDC_AUTOSTART));
  EXPECT_TRUE(Checked(dialog, IDC_STUTTERS));
  // Default changes ModuleSettings at once, like a click, but not the file.
  EXPECT_EQ(ModuleSettings.Autostart, 0);
  EXPECT_EQ(ModuleSettings.Stutters.load(), 1);
  EXPECT_EQ(FileText(), before);
  // Cancel must bring back the values from before Default, also in ModuleSettings, where they had
  // already been overwritten.
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_CANCEL));
  EXPECT_EQ(ModuleSettings.Autostart, 1);
  EXPECT_EQ(ModuleSettings.Stutters.load(), 0);
  EXPECT_EQ(ModuleSettings.Interval.load(), 40);
  EXPECT_EQ(FileText(), before);
}

TEST_F(ClientParameters, OkWritesTheSevenKeysAtTheDriveRootAndRestartsARunningReceiver) {
  PlatformWindow dialog = Open();
  // Set after the opening: the Receiver counts as running by the time OK is clicked, which is what
  // makes OK restart it.
  RunState = 1.0;
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_PRIORITY_HIGHEST));
  // The interval keeps 16 bits: 70000 - 65536 = 4464, and that is both stored and handed to the
  // restarted Receiver.
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_UPDATE_RATE, "70000"));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  // No file was there before, so the whole text is OK's work, and comparing all of it checks the
  // order of the keys as well as their values.
  EXPECT_EQ(Unix(FileText()), "[Settings]\nSocketID=8000\nMaxQueuedPackets=100\nPriority=4\n"
                              "NonBlockingMode=0\nInterval=4464\nAutostart=0\nStutters=1\n");
  // One stop and then one start; the reverse order or a second restart would give another string.
  EXPECT_STREQ(gEngine.order, "stop start ");
  EXPECT_EQ(gEngine.startedWithPriority, 4);
  EXPECT_EQ(gEngine.startedWithInterval, 4464u);
  // Reopened, the fourth radio button shows the stored code 4.
  RunState = 0.0;
  dialog = Open();
  EXPECT_TRUE(Checked(dialog, IDC_PRIORITY_HIGHEST));
  EXPECT_FALSE(Checked(dialog, IDC_PRIORITY_MAX));
}

TEST_F(ClientParameters, TheClientHasNoRemoteOptionsTemplate) {
  // The same resources hold the Parameters template, so the null comes from the missing template
  // and not from the module.
  EXPECT_EQ(gPlatform.CreateDialogParamA(PosixModuleResources(1), IDD_REMOTE_OPTIONS, NULL,
                                         ParametersDialog, 0),
            nullptr);
  EXPECT_EQ(PosixOpenDialogCount(), 0);
}

} // namespace

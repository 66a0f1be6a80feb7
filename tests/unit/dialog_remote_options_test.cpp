// The server's remote options dialog on the POSIX stand-in: the clock boxes kept in section
// "Options", the shutdown box that greys them, and the three request flags OK sets.
#include "config/dialogs.h"
#include "config/settings.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_recorder.h"
#include "tests/unit/dialog_test_support.h"

using namespace server_module;
using namespace dialog_test;
using namespace server_module::dialog_recorder;

namespace {

// The tests watch three places: the boxes themselves, section "Options" in the file, and
// gRequests, which records the flags that OK asked for.
class RemoteOptions : public ::testing::Test {
protected:
  void SetUp() override {
    RestorePlatformDefaults();
    PosixResetDialogs();
    folder_.Enter();
    recorder_.Install();
  }
  void TearDown() override {
    recorder_.Remove();
    PosixResetDialogs();
    folder_.Leave();
  }
  // The right click on the running server: ReadSettings, then template 102.
  PlatformWindow Open() {
    // Besides the values, this settles which file the box clicks will write to, so it has to run
    // before the dialog is used.
    ReadSettings();
    return gPlatform.CreateDialogParamA(PosixModuleResources(0), IDD_REMOTE_OPTIONS, NULL,
                                        RemoteOptionsDialog, 0);
  }
  void WriteFile(const std::string& content) { WriteWholeFile(folder_.File(), content); }
  // A key that was never stored gives "<missing>", which keeps it apart from a stored "0".
  std::string Option(const char* key) { return ProfileValue(SettingsPath, "Options", key); }
  int Checked(PlatformWindow dialog, int id) { return gPlatform.GetDlgItemCheck(dialog, id); }
  int Enabled(PlatformWindow dialog, int id) { return PosixIsDialogItemEnabled(dialog, id); }

  SettingsFolder folder_;
  DialogRecorder recorder_;
};

TEST_F(RemoteOptions, FirstOpeningWithoutOptionsAsksForTheSimulatorClockOnly) {
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(PosixIsDialogVisible(dialog));
  EXPECT_TRUE(PosixIsDialogTopmost(dialog));
  EXPECT_TRUE(Checked(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_FALSE(Checked(dialog, IDC_REMOTE_SYSTEM_TIME));
  EXPECT_FALSE(Checked(dialog, IDC_SHUTDOWN_REMOTES));
  for (int id : {IDC_REMOTE_FS_TIME, IDC_REMOTE_SYSTEM_TIME, IDC_SHUTDOWN_REMOTES})
    EXPECT_TRUE(Enabled(dialog, id)) << id;
  EXPECT_EQ(ReadFileOrNoFile(folder_.File()), "<no file>"); // opening writes nothing
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  // OK hands over all three flags in a single call. The count is what lets other tests show that
  // Cancel and the close box hand over none.
  EXPECT_EQ(gRequests.calls, 1);
  EXPECT_EQ(gRequests.shutdown, 0);
  EXPECT_EQ(gRequests.simClock, 1);
  EXPECT_EQ(gRequests.systemClock, 0);
}

TEST_F(RemoteOptions, OnlyAStoredOneChecksAClockBox) {
  struct Case {
    const char* options;
    int fsChecked, systemChecked;
  };
  // Only the value 1 checks a box, not any non-zero value: 2 and -1 leave it clear. The 11 also
  // rules out a test that looks at the first digit alone.
  const Case cases[] = {
      {"FSTime=1\nSystemTime=1\n", 1, 1}, {"FSTime=0\nSystemTime=0\n", 0, 0},
      {"FSTime=2\nSystemTime=2\n", 0, 0}, {"FSTime=-1\nSystemTime=11\n", 0, 0},
      {"SystemTime=1\n", 1, 1}, // FSTime missing: default 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The whole file is written anew in each pass. The last case depends on it, because an FSTime
    // left by an earlier pass would hide the default.
    WriteFile(std::string("[Settings]\nInterval=5\n[Options]\n") + c.options);
    PlatformWindow dialog = Open();
    EXPECT_EQ(Checked(dialog, IDC_REMOTE_FS_TIME), c.fsChecked);
    EXPECT_EQ(Checked(dialog, IDC_REMOTE_SYSTEM_TIME), c.systemChecked);
    // The shutdown box opens clear whatever the file holds.
    EXPECT_FALSE(Checked(dialog, IDC_SHUTDOWN_REMOTES));
    gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
  }
}

TEST_F(RemoteOptions, ClockBoxClicksAreStoredAtOnceAndCancelKeepsThemButNotTheFlags) {
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_REMOTE_SYSTEM_TIME));
  EXPECT_EQ(Option("SystemTime"), "1");
  // A click stores only the key of its own box. The other one stays absent, although its box is
  // shown checked by default.
  EXPECT_EQ(Option("FSTime"), "<missing>");
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_REMOTE_FS_TIME));
  // Without a stored key FSTime counts as 1 and its box opens checked, so the first click clears
  // it and stores 0.
  EXPECT_EQ(Option("FSTime"), "0");
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_CANCEL));
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  EXPECT_EQ(gRequests.calls, 0);
  // A file made by these clicks: the section Options, its keys in the order of first clicks.
  EXPECT_EQ(Unix(ReadFileOrNoFile(folder_.File())), "[Options]\nSystemTime=1\nFSTime=0\n");
  // The next opening shows the boxes as last clicked.
  dialog = Open();
  EXPECT_FALSE(Checked(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_TRUE(Checked(dialog, IDC_REMOTE_SYSTEM_TIME));
  // The close box: the flags stay as they are.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmClose, 0, 0), 1);
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  EXPECT_EQ(gRequests.calls, 0);
}

TEST_F(RemoteOptions, ShutdownGreysTheClockBoxesAndKeepsTheirMarks) {
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_SHUTDOWN_REMOTES));
  EXPECT_FALSE(Enabled(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_FALSE(Enabled(dialog, IDC_REMOTE_SYSTEM_TIME));
  // Greying changes only whether the boxes can be clicked. Their marks stay, so clearing the
  // shutdown box brings back the same choice.
  EXPECT_TRUE(Checked(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_FALSE(Checked(dialog, IDC_REMOTE_SYSTEM_TIME));
  // A greyed box can't be clicked.
  EXPECT_FALSE(PosixClickDialogButton(dialog, IDC_REMOTE_FS_TIME));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_SHUTDOWN_REMOTES));
  EXPECT_TRUE(Enabled(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_TRUE(Enabled(dialog, IDC_REMOTE_SYSTEM_TIME));
  EXPECT_TRUE(Checked(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_FALSE(Checked(dialog, IDC_REMOTE_SYSTEM_TIME));
  EXPECT_EQ(ReadFileOrNoFile(folder_.File()), "<no file>"); // box 4 keeps nothing
}

TEST_F(RemoteOptions, OkSetsEveryFlagFromItsBox) {
  struct Case {
    bool fs, system, shutdown;
  };
  const Case cases[] = {
      {false, false, false}, {true, true, true},   {false, true, false},
      {true, false, true},   {false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fs << c.system << c.shutdown);
    // The -1 values stand for "not set", so a flag that OK forgets fails against both 0 and 1. The
    // zero count makes each pass expect exactly one call.
    gRequests = RequestRecord{0, -1, -1, -1};
    PlatformWindow dialog = Open();
    // Clicks are stored at once, so each pass opens with the marks the previous one left and
    // clicks only where they differ. Going from {true, true, true} to {false, true, false}, for
    // example, only the FSTime box is clicked.
    if (Checked(dialog, IDC_REMOTE_FS_TIME) != c.fs) {
      ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_REMOTE_FS_TIME));
    }
    if (Checked(dialog, IDC_REMOTE_SYSTEM_TIME) != c.system) {
      ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_REMOTE_SYSTEM_TIME));
    }
    // This click comes last because it greys the clock boxes, and a click on a greyed box fails.
    // No unchecking is needed, since the box starts clear in each dialog.
    if (c.shutdown) {
      ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_SHUTDOWN_REMOTES));
    }
    ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
    EXPECT_EQ(gRequests.calls, 1);
    EXPECT_EQ(gRequests.shutdown, c.shutdown ? 1 : 0);
    // Greyed boxes still count: with all three marked, shutdown and both clock flags are 1.
    EXPECT_EQ(gRequests.simClock, c.fs ? 1 : 0);
    EXPECT_EQ(gRequests.systemClock, c.system ? 1 : 0);
  }
}

TEST_F(RemoteOptions, WritesGoToTheFileTheLastReadSettingsNamed) {
  PlatformWindow dialog = Open();
  const std::string first = folder_.File();
  const std::string other = test_support::MakeTempFolder("tandemix-dialog-other");
  ASSERT_FALSE(other.empty());
  ASSERT_EQ(chdir(other.c_str()), 0); // the host's current directory moves on
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_REMOTE_SYSTEM_TIME));
  // The click writes to the path fixed when the dialog was opened. Looking the name up again in
  // the current directory would have put the file into the other folder.
  EXPECT_EQ(Unix(ReadFileOrNoFile(first)), "[Options]\nSystemTime=1\n");
  EXPECT_EQ(ReadFileOrNoFile(other + "/tandemix.ini"), "<no file>");
  // Goes back before the other folder is removed, so the process is not left in a directory that
  // no longer exists.
  ASSERT_EQ(chdir(folder_.Folder().c_str()), 0);
  test_support::RemoveFolder(other);
}

TEST_F(RemoteOptions, OtherMessagesAndCommandsAreNotHandled) {
  PlatformWindow dialog = Open();
  // This id resets the values in the Parameters dialog, but here it has no action.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, IDC_DEFAULT, 0), 0);
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, 4242, 0), 0);
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmTimer, 1, 0), 0);
  EXPECT_TRUE(PosixIsDialogOpen(dialog));
  EXPECT_EQ(gRequests.calls, 0);
  EXPECT_EQ(ReadFileOrNoFile(folder_.File()), "<no file>");
  EXPECT_EQ(CountOpenDialogs(), 1);
  CloseOpenDialogs();
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  // Closing from outside works like the close box and sets no flags.
  EXPECT_EQ(gRequests.calls, 0);
}

} // namespace

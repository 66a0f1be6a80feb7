// The server's remote options dialog on the POSIX stand-in: the clock boxes kept in section
// "Options", the shutdown box that greys them, the three request flags OK sets, and the
// clients' roll call line under the controls.
#include <string.h>

#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/report.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_standin.h"
#include "resources/resource_ids.h"
#include "server/client_roster.h"
#include "server/roll_call_line.h"
#include "tests/common/following_report.h"
#include "tests/support/dialog_recorder.h"
#include "tests/unit/dialog_test_support.h"

using namespace server_module;
using namespace dialog_test;
using namespace server_module::dialog_recorder;

namespace {

class RemoteOptions : public ::testing::Test {
protected:
  void SetUp() override {
    RestorePlatformDefaults();
    PosixResetDialogs();
    folder_.Enter();
    recorder_.Install();
    DialogRollCall.form = NULL;
  }
  void TearDown() override {
    recorder_.Remove();
    PosixResetDialogs();
    RestorePlatformDefaults();
    folder_.Leave();
    DialogRollCall.form = NULL;
    RunState = 0.0;
  }
  // The right click on the running server: ReadSettings, then template 102.
  PlatformWindow Open() {
    ReadSettings();
    return gPlatform.CreateDialogParamA(PosixModuleResources(0), IDD_REMOTE_OPTIONS, NULL,
                                        RemoteOptionsDialog, 0);
  }
  void WriteFile(const std::string& content) { WriteWholeFile(folder_.File(), content); }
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
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, IDC_DEFAULT, 0), 0);
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, 4242, 0), 0);
  // A timer that is not the roll call line's: nothing, not even the line.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmTimer, kRollCallTimerId + 1, 0), 0);
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "");
  EXPECT_TRUE(PosixIsDialogOpen(dialog));
  EXPECT_EQ(gRequests.calls, 0);
  EXPECT_EQ(ReadFileOrNoFile(folder_.File()), "<no file>");
  EXPECT_EQ(CountOpenDialogs(), 1);
  CloseOpenDialogs();
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  EXPECT_EQ(gRequests.calls, 0);
}

// The clients' roll call: the line the Parameters dialog shows, here because a right click on a
// running server opens this dialog. Formed when it opens and on each tick of the dialog's own
// timer, until the dialog goes, whichever way it goes.
TEST_F(RemoteOptions, TheRollCallLineIsFormedWhenItOpensAndOnEachTickOfItsOwnTimer) {
  gLinesFormed = 0;
  DialogRollCall.form = FormNumberedLine;
  int timersBefore = PosixPendingTimerCount();
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  ExpectTheLineFormedOnOpenAndOnItsOwnTick(dialog, kRollCallTimerId, timersBefore);
  // The boxes' clicks and a command the dialog has no button for leave the line alone.
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_SHUTDOWN_REMOTES));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_SHUTDOWN_REMOTES));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_REMOTE_SYSTEM_TIME));
  gPlatform.SendMessageA(dialog, kWmCommand, IDC_DEFAULT, 0);
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "line 2");
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore + 1);
  PumpUntilTheLineIsNot(dialog, "line 2");
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "line 3");
  // A second dialog has a timer of its own.
  PlatformWindow second = Open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(DialogText(second, IDC_ROLL_CALL_LINE), "line 4");
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore + 2);
  gPlatform.SendMessageA(second, kWmClose, 0, 0);
  gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore);
  PosixPumpMessages(1200); // the timers went with the windows: nothing forms the line any more
  EXPECT_EQ(gLinesFormed, 4);
}

// Every way the dialog goes kills its timer, and OK and Cancel do what they did before the line.
TEST_F(RemoteOptions, EveryWayOfClosingKillsTheLinesTimerAndOkAndCancelAreAsBefore) {
  enum Way { kOk, kCancel, kCloseBox, kTeardown };
  struct Case {
    const char* what;
    Way way;
    int requestCalls;
  };
  const Case cases[] = {
      {"OK", kOk, 1},
      {"Cancel", kCancel, 0},
      {"close box", kCloseBox, 0},
      {"teardown", kTeardown, 0},
  };
  DialogRollCall.form = FormNumberedLine;
  int timersBefore = PosixPendingTimerCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gRequests = RequestRecord{0, -1, -1, -1};
    InstallFakePlatform();
    PlatformWindow dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(FakeCountCalls(kCallSetDlgItemText), 1);
    EXPECT_EQ(FakeFindCall(kCallSetDlgItemText, 1)->args[1], IDC_ROLL_CALL_LINE);
    ASSERT_EQ(FakeCountCalls(kCallSetWindowTimer), 1);
    const FakeCall* timer = FakeFindCall(kCallSetWindowTimer, 1);
    EXPECT_EQ(timer->args[0], (intptr_t)dialog);
    EXPECT_EQ(timer->args[1], (intptr_t)kRollCallTimerId);
    EXPECT_EQ(timer->args[2], (intptr_t)kRollCallRefreshMs);
    EXPECT_EQ(FakeCountCalls(kCallKillWindowTimer), 0);
    switch (c.way) {
    case kOk: ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK)); break;
    case kCancel: ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_CANCEL)); break;
    case kCloseBox: EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmClose, 0, 0), 1); break;
    case kTeardown: CloseOpenDialogs(); break;
    }
    EXPECT_FALSE(PosixIsDialogOpen(dialog));
    ASSERT_EQ(FakeCountCalls(kCallKillWindowTimer), 1);
    const FakeCall* killed = FakeFindCall(kCallKillWindowTimer, 1);
    EXPECT_EQ(killed->args[0], (intptr_t)dialog);
    EXPECT_EQ(killed->args[1], (intptr_t)kRollCallTimerId);
    EXPECT_EQ(FakeCountCalls(kCallSetDlgItemText), 1) << "no line formed after the opening";
    EXPECT_EQ(gRequests.calls, c.requestCalls);
    EXPECT_EQ(PosixPendingTimerCount(), timersBefore);
    EXPECT_EQ(CountOpenDialogs(), 0);
    RemoveFakePlatform();
  }
}

TEST_F(RemoteOptions, WithoutASourceTheRollCallLineStaysEmpty) {
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "");
  gPlatform.SendMessageA(dialog, kWmTimer, kRollCallTimerId, 0);
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "");
  gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
}

// With the server's own source, as the frame sets it: the roster the running server hears, read
// again on each tick, so a PC that starts reporting while the dialog is open shows at the next.
TEST_F(RemoteOptions, OnARunningServerTheLineIsTheRosterAsItStandsAtEachTick) {
  ClearRoster();
  LoadDefaultSettings();
  DialogRollCall.form = FormServerRollCallLine;
  RunState = 1.0;
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "no client reports");
  const char* names[] = {"LEFT-SEAT", "RIGHT-SEAT"};
  const char* lines[] = {"1 client follows: LEFT-SEAT", "2 clients follow: LEFT-SEAT, RIGHT-SEAT"};
  for (int i = 0; i < 2; i++) {
    ReportFields f = FollowingReport(10, 0, 0, 1, names[i]);
    const uint8_t address[4] = {10, 0, 0, (uint8_t)(2 + i)};
    NoteRosterReport(kReportTransportUdp, address, 4, &f, gPlatform.GetTickCount());
    EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), i == 0 ? "no client reports" : lines[0])
        << "not before the tick";
    gPlatform.SendMessageA(dialog, kWmTimer, kRollCallTimerId, 0);
    EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), lines[i]);
  }
  // Switched off while the dialog is open: the next tick says so.
  RunState = 0.0;
  gPlatform.SendMessageA(dialog, kWmTimer, kRollCallTimerId, 0);
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), kRollCallOffLine);
  gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
  ClearRoster();
}

} // namespace

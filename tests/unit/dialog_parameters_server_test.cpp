// The server's Parameters dialog on the POSIX stand-in: what it shows, what clicks and OK,
// Cancel, Default and the close box do to ModuleSettings, the settings file and the engine.
#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "platform/fake/fake_platform.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_recorder.h"
#include "tests/unit/dialog_test_support.h"

using namespace server_module;
using namespace dialog_test;
using namespace server_module::dialog_recorder;

namespace {

// The radio buttons from left to right and the Priority code each stands for.
struct RadioCase {
  int id;
  int32_t code;
};
// The codes don't follow the buttons' positions: the fourth button is 4 and the fifth is 3. The
// tests take both id and code from this table, so code that used the button's index as the
// Priority would fail on these last two rows.
const RadioCase kRadios[] = {{IDC_PRIORITY_LOW, 0},
                             {IDC_PRIORITY_NORM, 1},
                             {IDC_PRIORITY_HIGHER, 2},
                             {IDC_PRIORITY_HIGHEST, 4},
                             {IDC_PRIORITY_MAX, 3}};

// ModuleSettings, RunState and the dialogs outlive a test, so both SetUp and TearDown put them
// back. A test then starts from the defaults (socket 8000, 100 packets, Priority 3, blocking,
// interval 5) with no settings file in its folder.
class ServerParameters : public ::testing::Test {
protected:
  void SetUp() override {
    RestorePlatformDefaults();
    PosixResetDialogs();
    // The folder becomes the current directory, where ReadSettings looks for the settings file. It
    // has to be entered before the first Open, or a test would read and write a file elsewhere.
    folder_.Enter();
    recorder_.Install();
    RunState = 0.0;
    LoadDefaultSettings();
  }
  void TearDown() override {
    recorder_.Remove();
    // Several tests end with a dialog still open. Resetting here keeps such a dialog out of the
    // next test's dialog counts.
    PosixResetDialogs();
    RestorePlatformDefaults();
    folder_.Leave();
    RunState = 0.0;
    LoadDefaultSettings();
  }
  // The right click's steps: ReadSettings, then the dialog from template 101.
  PlatformWindow Open() {
    // This replaces whatever ModuleSettings held with the file's values, and with the defaults
    // where the file or a key is missing. A change that was not stored with OK is therefore gone
    // at the next Open.
    ReadSettings();
    return gPlatform.CreateDialogParamA(PosixModuleResources(0), IDD_PARAMETERS, NULL,
                                        ParametersDialog, 0);
  }
  void WriteFile(const std::string& content) { WriteWholeFile(folder_.File(), content); }
  std::string FileText() { return ReadFileOrNoFile(folder_.File()); }
  // Reads the file itself and not ModuleSettings, so it tells a stored value from one merely held
  // in memory. A missing key gives "<missing>".
  std::string Stored(const char* key) { return ProfileValue(SettingsPath, "Settings", key); }
  // Returns the checked button's id when exactly one is checked, and a value that matches no id
  // otherwise. With Low and Max both checked the count is 2 and the result is -2; with none
  // checked it is 0.
  int CheckedRadio(PlatformWindow dialog) {
    int checked = 0, count = 0;
    for (const RadioCase& r : kRadios)
      if (gPlatform.GetDlgItemCheck(dialog, r.id)) checked = r.id, count++;
    return count == 1 ? checked : -count; // -n: n radio buttons checked, not one
  }

  SettingsFolder folder_;
  DialogRecorder recorder_;
};

TEST_F(ServerParameters, ShowsTheFileValuesTopmostAndVisible) {
  // Apart from NonBlockingMode these values differ from the defaults, so a control filled from the
  // defaults fails. NonBlockingMode=0 means blocking, hence the checked box below.
  WriteFile("[Settings]\nSocketID=1234\nMaxQueuedPackets=77\nPriority=1\nNonBlockingMode=0\n"
            "Interval=9\n");
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(PosixIsDialogVisible(dialog));
  EXPECT_TRUE(PosixIsDialogTopmost(dialog));
  EXPECT_EQ(DialogText(dialog, IDC_SOCKET_ID), "1234");
  EXPECT_EQ(DialogText(dialog, IDC_BUFFERS), "77");
  EXPECT_EQ(DialogText(dialog, IDC_UPDATE_RATE), "9");
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_NORM);
  EXPECT_TRUE(gPlatform.GetDlgItemCheck(dialog, IDC_BLOCKING_MODE));
  // The server's template has no client boxes.
  EXPECT_FALSE(PosixHasDialogItem(dialog, IDC_AUTOSTART));
  EXPECT_FALSE(PosixHasDialogItem(dialog, IDC_STUTTERS));
}

TEST_F(ServerParameters, EachPriorityCodeChecksItsOneRadioButton) {
  for (const RadioCase& r : kRadios) {
    SCOPED_TRACE(r.code);
    WriteFile("[Settings]\nPriority=" + std::to_string(r.code) + "\n");
    PlatformWindow dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(CheckedRadio(dialog), r.id);
    // The close box writes nothing, so the next round's file alone decides which button is
    // checked.
    gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
  }
  // No file, or a file without Priority: the default 3 checks the fifth button (under "Max").
  unlink(folder_.File().c_str());
  PlatformWindow dialog = Open();
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_MAX);
  gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
  WriteFile("[Settings]\nSocketID=9000\n");
  dialog = Open();
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_MAX);
}

TEST_F(ServerParameters, RadioClickLeavesOnlyItselfCheckedAndSetsItsCodeWithoutWriting) {
  WriteFile("[Settings]\nPriority=0\n");
  PlatformWindow dialog = Open();
  // The whole text is kept, so a click that wrote any key, even with an unchanged value, into
  // another place would show at the end.
  const std::string before = FileText();
  for (const RadioCase& r : kRadios) {
    SCOPED_TRACE(r.id);
    // Marks put on by hand too: the procedure itself takes them off the others.
    for (const RadioCase& other : kRadios)
      gPlatform.SetDlgItemCheck(dialog, other.id, 1);
    ASSERT_TRUE(PosixClickDialogButton(dialog, r.id));
    EXPECT_EQ(CheckedRadio(dialog), r.id);
    // A radio click reaches ModuleSettings at once, unlike the edit fields, which wait for OK.
    // After the last round Priority is 3 in memory while the file still says 0.
    EXPECT_EQ(ModuleSettings.Priority, r.code);
  }
  EXPECT_EQ(FileText(), before);
}

TEST_F(ServerParameters, HighestButtonRoundTripsAsCodeFourThroughTheFile) {
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_PRIORITY_HIGHEST));
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_HIGHEST);
  EXPECT_EQ(ModuleSettings.Priority, 4);
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  EXPECT_EQ(Stored("Priority"), "4");
  // Puts Priority back to 3 in memory, so the 4 seen after the next Open can have come only from
  // the file.
  LoadDefaultSettings();
  dialog = Open();
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_HIGHEST);
}

TEST_F(ServerParameters, OkStoresTheEditFieldsAsReadUnsigned) {
  struct Case {
    int id;
    const char* typed;
    const char* key;
    const char* stored;
  };
  // Socket and interval keep their low 16 bits: 65537 - 65536 = 1 and 70000 - 65536 = 4464. The
  // packet count keeps 32 bits and is written signed: 4000000000 - 4294967296 = -294967296.
  // Reading stops at the first character that is no digit, so "12ms" gives 12, and text without a
  // leading number gives 0.
  const Case cases[] = {
      {IDC_SOCKET_ID, "", "SocketID", "0"},
      {IDC_SOCKET_ID, " 8001 ", "SocketID", "8001"},
      {IDC_SOCKET_ID, "65537", "SocketID", "1"},
      {IDC_SOCKET_ID, "socket", "SocketID", "0"},
      {IDC_UPDATE_RATE, "70000", "Interval", "4464"},
      {IDC_UPDATE_RATE, "12ms", "Interval", "12"},
      {IDC_BUFFERS, "4000000000", "MaxQueuedPackets", "-294967296"}, // all 32 bits, as %ld
      {IDC_BUFFERS, "-", "MaxQueuedPackets", "0"},
  };
  // The file is not cleared between cases: a round opens with what the previous OK stored. That is
  // harmless to the checks, since a case types its own field anew and looks at that key alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " typed \"" + c.typed + "\"");
    PlatformWindow dialog = Open();
    ASSERT_TRUE(PosixSetDialogText(dialog, c.id, c.typed));
    ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
    EXPECT_EQ(Stored(c.key), c.stored);
  }
}

TEST_F(ServerParameters, FirstOkWithoutFileWritesTheFiveKeysInOrder) {
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  // Comparing the complete text also catches an extra key, a lost one or a changed order. The
  // values are the defaults that ReadSettings supplies when there is no file.
  EXPECT_EQ(Unix(FileText()), "[Settings]\nSocketID=8000\nMaxQueuedPackets=100\nPriority=3\n"
                              "NonBlockingMode=0\nInterval=5\n");
}

TEST_F(ServerParameters, TypingChangesNoFieldBeforeOk) {
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_SOCKET_ID, "1234"));
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_BUFFERS, "5"));
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_UPDATE_RATE, "6"));
  // These are still the defaults: the typed numbers live in the controls until OK fetches them.
  EXPECT_EQ(ModuleSettings.SocketID, 8000);
  EXPECT_EQ(ModuleSettings.MaxQueuedPackets, 100);
  EXPECT_EQ(ModuleSettings.Interval.load(), 5);
  EXPECT_EQ(FileText(), "<no file>");
}

TEST_F(ServerParameters, BlockingModeBoxIsTheInverseOfNonBlockingMode) {
  // 5 stands for any non-zero value: it counts as non-blocking, so the box starts unchecked.
  WriteFile("[Settings]\nNonBlockingMode=5\n");
  PlatformWindow dialog = Open();
  EXPECT_FALSE(gPlatform.GetDlgItemCheck(dialog, IDC_BLOCKING_MODE));
  // The three clicks go checked, unchecked, checked, and the field follows at once as 0, 1, 0. The
  // last state is the one OK stores.
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_BLOCKING_MODE));
  EXPECT_EQ(ModuleSettings.NonBlockingMode, 0);
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_BLOCKING_MODE));
  EXPECT_EQ(ModuleSettings.NonBlockingMode, 1);
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_BLOCKING_MODE));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_EQ(Stored("NonBlockingMode"), "0");
  // Unchecked and stored: "1", whatever non-zero value the file held before.
  WriteFile("[Settings]\nNonBlockingMode=5\n");
  // No box is clicked this time, so opening and OK alone turn the 5 into 1.
  dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_EQ(Stored("NonBlockingMode"), "1");
}

TEST_F(ServerParameters, DefaultThenCancelBringsBackTheFileAndLeavesItAlone) {
  WriteFile("[Settings]\nSocketID=1234\nMaxQueuedPackets=77\nPriority=0\nNonBlockingMode=1\n"
            "Interval=9\n");
  const std::string before = FileText();
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_DEFAULT));
  // Default redoes the initialisation: the controls show the defaults at once.
  EXPECT_TRUE(PosixIsDialogOpen(dialog));
  EXPECT_EQ(DialogText(dialog, IDC_SOCKET_ID), "8000");
  EXPECT_EQ(DialogText(dialog, IDC_BUFFERS), "100");
  EXPECT_EQ(DialogText(dialog, IDC_UPDATE_RATE), "5");
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_MAX);
  EXPECT_TRUE(gPlatform.GetDlgItemCheck(dialog, IDC_BLOCKING_MODE));
  // Default changes ModuleSettings as well as the controls, although nothing has been confirmed
  // yet. That is why Cancel has work to do below.
  EXPECT_EQ(ModuleSettings.Priority, 3);
  EXPECT_EQ(ModuleSettings.NonBlockingMode, 0);
  EXPECT_EQ(FileText(), before);

  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_CANCEL));
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  // Cancel reads the file again. All five file values differ from the defaults just loaded, so a
  // field that Cancel failed to bring back would show here.
  EXPECT_EQ(ModuleSettings.SocketID, 1234);
  EXPECT_EQ(ModuleSettings.MaxQueuedPackets, 77);
  EXPECT_EQ(ModuleSettings.Priority, 0);
  EXPECT_EQ(ModuleSettings.NonBlockingMode, 1);
  EXPECT_EQ(ModuleSettings.Interval.load(), 9);
  EXPECT_EQ(FileText(), before);
  // Neither count can be negative, so a sum of 0 means no start and no stop.
  EXPECT_EQ(gEngine.starts + gEngine.stops, 0);
}

TEST_F(ServerParameters, DefaultThenCloseBoxKeepsTheDefaultsUntilTheNextRead) {
  WriteFile("[Settings]\nSocketID=1234\nPriority=0\nInterval=9\n");
  const std::string before = FileText();
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_DEFAULT));
  // 1 tells the caller that the message was handled; commands answer 0 instead.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmClose, 0, 0), 1);
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  // Unlike Cancel, the close box does not read the file again, so memory and file disagree from
  // here on: 8000 against 1234.
  EXPECT_EQ(ModuleSettings.SocketID, 8000);
  EXPECT_EQ(ModuleSettings.Priority, 3);
  EXPECT_EQ(ModuleSettings.Interval.load(), 5);
  EXPECT_EQ(FileText(), before);
  // The next engine start reads the file's values back.
  RecordStart();
  // Just before the start ModuleSettings held Priority 3 and Interval 5, so 0 and 9 prove that the
  // start read the file.
  EXPECT_EQ(gEngine.startedWithPriority, 0);
  EXPECT_EQ(gEngine.startedWithInterval, 9u);
  EXPECT_EQ(ModuleSettings.SocketID, 1234);
}

TEST_F(ServerParameters, OkWhileRunningRestartsOnceWithTheNewValues) {
  PlatformWindow dialog = Open();
  // Set after Open on purpose: OK has to look at RunState when it is clicked, not remember how
  // things stood at the opening.
  RunState = 1.0; // the engine was started while the dialog was open
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_PRIORITY_HIGHER));
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_UPDATE_RATE, "20"));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  // The recorder adds a word for each call, so this text checks the order and also that there was
  // a single restart.
  EXPECT_STREQ(gEngine.order, "stop start ");
  // A start reads the settings file again, so OK must write before it restarts. In the other order
  // the engine would come up with the old Priority 3 and Interval 5.
  EXPECT_EQ(gEngine.startedWithPriority, 2);
  EXPECT_EQ(gEngine.startedWithInterval, 20u);
  EXPECT_EQ(RunState, 1.0);
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
}

TEST_F(ServerParameters, OkWhileStoppedOnlyWrites) {
  PlatformWindow dialog = Open();
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_UPDATE_RATE, "20"));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  // OK does not start an engine that is off; the new interval waits in the file and in
  // ModuleSettings.
  EXPECT_EQ(gEngine.starts + gEngine.stops, 0);
  EXPECT_EQ(Stored("Interval"), "20");
  EXPECT_EQ(ModuleSettings.Interval.load(), 20);
  EXPECT_EQ(RunState, 0.0);
}

TEST_F(ServerParameters, MessagesAndCommandsAnswerAsWindowsExpects) {
  PlatformWindow dialog = Open();
  // Commands return FALSE, including ids the dialog doesn't know and any notification code.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, 4242, 0), 0);
  // The low word carries the control's id and the high word the notification code. A notification
  // from an edit field changes nothing here.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, (0x300u << 16) | IDC_SOCKET_ID, 0), 0);
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmTimer, 1, 0), 0);
  // On Windows, answering 0 to WM_INITDIALOG keeps the system from setting the keyboard focus
  // itself. Sending the message again must also leave the dialog open.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmInitDialog, 0, 0), 0);
  EXPECT_TRUE(PosixIsDialogOpen(dialog));
  // The notification code is not looked at: a command with any code in the high word acts.
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, (5u << 16) | IDC_PRIORITY_LOW, 0), 0);
  EXPECT_EQ(ModuleSettings.Priority, 0);
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, (7u << 16) | IDC_CANCEL, 0), 0);
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  // The window is already gone, so the procedure is called directly instead of through
  // SendMessageA.
  EXPECT_EQ(ParametersDialog(dialog, kWmDestroy, 0, 0), 1);
}

TEST_F(ServerParameters, InitialisationSetsEveryControlExplicitly) {
  InstallFakePlatform();
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  // Topmost, shown, three unsigned numbers, five radio marks, the blocking box; nothing more.
  const FakeCall* topmost = FakeFindCall(kCallSetWindowTopmost, 1);
  const FakeCall* shown = FakeFindCall(kCallShowWindow, 1);
  ASSERT_TRUE(topmost && shown);
  EXPECT_EQ(shown->args[1], kShowNormal);
  EXPECT_EQ(FakeCountCalls(kCallSetDlgItemInt), 3);
  // Recorded calls are numbered from 1 and their arguments from 0, the window first. The last
  // argument, 0, asks for an unsigned number, so a stored -294967296 is shown as 4000000000.
  for (int i = 1; i <= 3; i++)
    EXPECT_EQ(FakeFindCall(kCallSetDlgItemInt, i)->args[3], 0);
  EXPECT_EQ(FakeCountCalls(kCallSetDlgItemCheck), 6);
  int radiosUnchecked = 0;
  // The first five marks are the radio buttons: four are taken off explicitly and one is set. The
  // sixth call is the blocking box, so this order matters to the test.
  for (int i = 1; i <= 5; i++)
    radiosUnchecked += FakeFindCall(kCallSetDlgItemCheck, i)->args[2] == 0;
  EXPECT_EQ(radiosUnchecked, 4);
  EXPECT_EQ(FakeFindCall(kCallSetDlgItemCheck, 6)->args[1], IDC_BLOCKING_MODE);
  // Drops the calls made by the opening, so the counts below belong to OK alone.
  ClearFakeCalls();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_EQ(FakeCountCalls(kCallGetDlgItemInt), 3);
  for (int i = 1; i <= 3; i++)
    EXPECT_EQ(FakeFindCall(kCallGetDlgItemInt, i)->args[2], 0);
  EXPECT_EQ(FakeCountCalls(kCallDestroyWindow), 1);
  RemoveFakePlatform();
}

// The clients' roll call: one line under the controls, formed when the dialog opens and again on
// each tick of the dialog's own timer, on the simulator's thread, until the dialog goes.
TEST_F(ServerParameters, TheRollCallLineIsFormedWhenItOpensAndEverySecondWhileOpen) {
  gLinesFormed = 0;
  DialogRollCall.form = FormNumberedLine;
  int timersBefore = PosixPendingTimerCount();
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  ExpectTheLineFormedOnOpenAndOnItsOwnTick(dialog, kRollCallTimerId, timersBefore);
  // Default re-runs the initialisation: the line again, the same timer, not a second one.
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_DEFAULT));
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "line 3");
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore + 1);
  // Here the tick comes from the real timer through the message loop, not from a message sent by
  // hand. This shows that the timer still runs after Default.
  PumpUntilTheLineIsNot(dialog, "line 3");
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "line 4");
  // A second dialog has a timer of its own; each goes with its dialog.
  PlatformWindow second = Open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore + 2);
  // Cancelling one dialog must not stop the other's timer, although both use the same timer id.
  // The window tells them apart.
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_CANCEL));
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore + 1);
  gPlatform.SendMessageA(second, kWmClose, 0, 0);
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore);
  // DialogRollCall is global and the fixture does not reset it, so the former is taken out here
  // for the tests that follow.
  DialogRollCall.form = NULL;
}

TEST_F(ServerParameters, WithoutASourceTheRollCallLineStaysEmpty) {
  DialogRollCall.form = NULL;
  InstallFakePlatform();
  PlatformWindow dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "");
  // The control is written once even without a source, with an empty text. The timer is started
  // all the same, so a dialog's timer handling does not depend on the source.
  ASSERT_EQ(FakeCountCalls(kCallSetDlgItemText), 1);
  EXPECT_EQ(FakeFindCall(kCallSetDlgItemText, 1)->args[1], IDC_ROLL_CALL_LINE);
  ASSERT_EQ(FakeCountCalls(kCallSetWindowTimer), 1);
  const FakeCall* timer = FakeFindCall(kCallSetWindowTimer, 1);
  EXPECT_EQ(timer->args[1], (intptr_t)kRollCallTimerId);
  EXPECT_EQ(timer->args[2], (intptr_t)kRollCallRefreshMs);
  gPlatform.SendMessageA(dialog, kWmClose, 0, 0);
  ASSERT_EQ(FakeCountCalls(kCallKillWindowTimer), 1);
  EXPECT_EQ(FakeFindCall(kCallKillWindowTimer, 1)->args[1], (intptr_t)kRollCallTimerId);
  RemoveFakePlatform();
}

TEST_F(ServerParameters, SeveralDialogsShareTheSettingsAndTeardownClosesThemAll) {
  PlatformWindow first = Open();
  PlatformWindow second = Open();
  ASSERT_TRUE(first && second && first != second);
  ASSERT_TRUE(PosixClickDialogButton(first, IDC_PRIORITY_LOW));
  // The click was made in the first dialog and Default in the second, yet both act on the one
  // ModuleSettings: Priority goes from 3 to 0 and back to 3.
  EXPECT_EQ(ModuleSettings.Priority, 0);
  ASSERT_TRUE(PosixClickDialogButton(second, IDC_DEFAULT)); // re-sent WM_INITDIALOG: one entry
  EXPECT_EQ(ModuleSettings.Priority, 3);
  // Default ran the initialisation of the second dialog again. If that entered the window twice,
  // the count would be 3.
  EXPECT_EQ(CountOpenDialogs(), 2);
  CloseOpenDialogs();
  EXPECT_FALSE(PosixIsDialogOpen(first));
  EXPECT_FALSE(PosixIsDialogOpen(second));
  EXPECT_EQ(CountOpenDialogs(), 0);
  EXPECT_EQ(PosixOpenDialogCount(), 0);
  EXPECT_EQ(FileText(), "<no file>"); // closing is the close box: nothing is written
}

} // namespace

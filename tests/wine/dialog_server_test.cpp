// The server's two dialogs as real windows from the .gau's templates, driven by the messages a
// user's clicks and typing send: ModuleSettings, the settings file and the request flags.
#include "tests/wine/dialog_wine_support.h"

#include "tests/support/dialog_recorder.h"

#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/report.h"
#include "link/roll_call.h"
#include "tests/common/following_report.h"

using namespace server_module;
using namespace dialog_wine;
using namespace server_module::dialog_recorder;

namespace {

// Needs no redirected profile calls, unlike the client's fixture: the folder becomes the current
// directory, and the module's settings land in folder_.File() there.
class ServerDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(GauResources(false), nullptr) << "the .gau is not there: " << TANDEMIX_GAU_DIR;
    RestorePlatformDefaults();
    folder_.Enter();
    recorder_.Install();
    RunState = 0.0;
    LoadDefaultSettings();
  }
  void TearDown() override {
    // Comes before the folder and the recorder go, so that closing a leftover dialog still meets
    // the test's own surroundings.
    CloseOpenDialogs();
    recorder_.Remove();
    RunState = 0.0;
    folder_.Leave();
    LoadDefaultSettings();
  }
  // The right click's steps: ReadSettings, then the dialog from the module's template.
  HWND Open(int templateId) {
    ReadSettings();
    // Any id other than IDD_PARAMETERS gets the remote options procedure.
    return (HWND)gPlatform.CreateDialogParamA(
        GauResources(false), templateId, NULL,
        templateId == IDD_PARAMETERS ? ParametersDialog : RemoteOptionsDialog, 0);
  }
  // Asks Windows directly, past gPlatform, for what the file really holds. The fallback tells an
  // absent key from one stored empty or as 0.
  std::string Stored(const char* section, const char* key) {
    char value[64];
    GetPrivateProfileStringA(section, key, "<missing>", value, sizeof value,
                             folder_.File().c_str());
    return value;
  }
  // Returns the id of the one checked radio button. Otherwise it returns minus the number checked,
  // 0 for none or -2 for two, which matches no button's id and shows the count in the failure
  // message.
  int CheckedRadio(HWND dialog) {
    int found = 0, count = 0;
    // Relies on the priority ids being consecutive from LOW to MAX. The comma puts both the
    // assignment and the count under the if.
    for (int id = IDC_PRIORITY_LOW; id <= IDC_PRIORITY_MAX; id++)
      if (Checked(dialog, id)) found = id, count++;
    return count == 1 ? found : -count;
  }

  SettingsFolder folder_;
  DialogRecorder recorder_;
};

TEST_F(ServerDialogs, ParametersShowsTheFileTopmostAndVisible) {
  WriteWholeFile(folder_.File(), "[Settings]\r\nSocketID=70000\r\nMaxQueuedPackets=77\r\n"
                                 "NonBlockingMode=5\r\nInterval=9\r\n");
  HWND dialog = Open(IDD_PARAMETERS);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // The file's SocketID is cut to 16 bits on reading: 70000 - 65536 = 4464.
  EXPECT_EQ(Text(dialog, IDC_SOCKET_ID), "4464");
  EXPECT_EQ(Text(dialog, IDC_BUFFERS), "77");
  EXPECT_EQ(Text(dialog, IDC_UPDATE_RATE), "9");
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_MAX); // no Priority in the file: 3
  // The box shows the opposite of the key: NonBlockingMode=5 is nonzero, so blocking mode is
  // unchecked.
  EXPECT_FALSE(Checked(dialog, IDC_BLOCKING_MODE));
}

TEST_F(ServerDialogs, HighestRadioRoundTripsAsFourThroughTheFile) {
  HWND dialog = Open(IDD_PARAMETERS);
  Click(dialog, IDC_PRIORITY_HIGHEST);
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_HIGHEST);
  // The stored number does not follow the order of the buttons: HIGHEST is 4 while MAX, the
  // default, is 3. Code that computes one from the other by subtracting ids would break this.
  EXPECT_EQ(ModuleSettings.Priority, 4);
  Click(dialog, IDC_PRIORITY_LOW);
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_LOW);
  EXPECT_EQ(ModuleSettings.Priority, 0);
  Click(dialog, IDC_PRIORITY_HIGHEST);
  Click(dialog, IDC_OK);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(Stored("Settings", "Priority"), "4");
  // Wipes the 4 from memory, so the reopened dialog can get it only from the file.
  LoadDefaultSettings();
  dialog = Open(IDD_PARAMETERS);
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_HIGHEST);
}

TEST_F(ServerDialogs, OkReadsTheTypedNumbersUnsigned) {
  struct Case {
    int id;
    const char* typed;
    const char* key;
    const char* stored;
  };
  // An empty field counts as 0 and surrounding spaces are ignored. Socket and interval wrap at 16
  // bits: 65537 - 65536 = 1. The buffer count keeps 32 bits but is written signed: 4000000000 -
  // 4294967296 = -294967296.
  const Case cases[] = {
      {IDC_SOCKET_ID, "", "SocketID", "0"},
      {IDC_SOCKET_ID, "65537", "SocketID", "1"},
      {IDC_UPDATE_RATE, "70000", "Interval", "4464"},
      {IDC_UPDATE_RATE, " 12 ", "Interval", "12"},
      {IDC_BUFFERS, "4000000000", "MaxQueuedPackets", "-294967296"},
  };
  // The file carries over from case to case, so each case checks just the key it typed.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " typed \"" + c.typed + "\"");
    HWND dialog = Open(IDD_PARAMETERS);
    Type(dialog, c.id, c.typed);
    Click(dialog, IDC_OK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(Stored("Settings", c.key), c.stored);
  }
  // Blocking mode checked (the default): NonBlockingMode is written as "0".
  EXPECT_EQ(Stored("Settings", "NonBlockingMode"), "0");
}

TEST_F(ServerDialogs, DefaultThenCancelOrCloseBoxLeavesTheFileAlone) {
  WriteWholeFile(folder_.File(), "[Settings]\r\nSocketID=1234\r\nPriority=0\r\nInterval=9\r\n");
  const std::string before = ReadFileOrNoFile(folder_.File());
  HWND dialog = Open(IDD_PARAMETERS);
  Click(dialog, IDC_DEFAULT);
  EXPECT_TRUE(IsWindow(dialog));
  // Default fills the fields and leaves the dialog open; nothing is written yet.
  EXPECT_EQ(Text(dialog, IDC_SOCKET_ID), "8000");
  EXPECT_EQ(Text(dialog, IDC_UPDATE_RATE), "5");
  EXPECT_EQ(CheckedRadio(dialog), IDC_PRIORITY_MAX);
  Click(dialog, IDC_CANCEL);
  EXPECT_FALSE(IsWindow(dialog));
  // Cancel undoes Default in memory too, back to the file's values.
  EXPECT_EQ(ModuleSettings.SocketID, 1234);
  EXPECT_EQ(ModuleSettings.Priority, 0);
  EXPECT_EQ(ReadFileOrNoFile(folder_.File()), before);

  dialog = Open(IDD_PARAMETERS);
  Click(dialog, IDC_DEFAULT);
  PressCloseBox(dialog);
  EXPECT_FALSE(IsWindow(dialog));
  // The close box differs from Cancel: the defaults stay in ModuleSettings although the file still
  // says 1234 and 0. The next ReadSettings replaces them.
  EXPECT_EQ(ModuleSettings.SocketID, 8000);
  EXPECT_EQ(ModuleSettings.Priority, 3);
  EXPECT_EQ(ReadFileOrNoFile(folder_.File()), before);
  EXPECT_EQ(gEngine.starts + gEngine.stops, 0);
}

TEST_F(ServerDialogs, OkRestartsARunningEngineOnceAndOnlyWritesOtherwise) {
  HWND dialog = Open(IDD_PARAMETERS);
  Click(dialog, IDC_PRIORITY_HIGHER);
  Click(dialog, IDC_OK);
  // RunState is still 0 from SetUp, so OK writes the file without touching the engine.
  EXPECT_EQ(gEngine.starts + gEngine.stops, 0);
  EXPECT_EQ(Stored("Settings", "Priority"), "2");
  dialog = Open(IDD_PARAMETERS);
  // Raised after the opening, so OK must look at RunState when it is pressed, not when the dialog
  // was made.
  RunState = 1.0;
  Click(dialog, IDC_PRIORITY_NORM);
  Click(dialog, IDC_OK);
  EXPECT_EQ(gEngine.stops, 1);
  EXPECT_EQ(gEngine.starts, 1);
  EXPECT_EQ(gEngine.startedWithPriority, 1);
}

TEST_F(ServerDialogs, RemoteOptionsFirstOpeningAsksForTheSimulatorClockOnly) {
  HWND dialog = Open(IDD_REMOTE_OPTIONS);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  // With no stored options, the simulator clock starts checked and the system clock unchecked.
  EXPECT_TRUE(Checked(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_FALSE(Checked(dialog, IDC_REMOTE_SYSTEM_TIME));
  EXPECT_FALSE(Checked(dialog, IDC_SHUTDOWN_REMOTES));
  Click(dialog, IDC_OK);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(gRequests.calls, 1);
  EXPECT_EQ(gRequests.shutdown, 0);
  EXPECT_EQ(gRequests.simClock, 1);
  EXPECT_EQ(gRequests.systemClock, 0);
}

TEST_F(ServerDialogs, RemoteOptionsClockClicksAreKeptAndCancelRaisesNothing) {
  HWND dialog = Open(IDD_REMOTE_OPTIONS);
  Click(dialog, IDC_REMOTE_SYSTEM_TIME);
  // A clock click is written to the file at once, without waiting for OK, which is why Cancel
  // below does not take it back.
  EXPECT_EQ(Stored("Options", "SystemTime"), "1");
  Click(dialog, IDC_CANCEL);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(gRequests.calls, 0);
  dialog = Open(IDD_REMOTE_OPTIONS);
  EXPECT_TRUE(Checked(dialog, IDC_REMOTE_SYSTEM_TIME));
  PressCloseBox(dialog);
  EXPECT_FALSE(IsWindow(dialog));
  // Still 0 after both Cancel and the close box: neither raises a request.
  EXPECT_EQ(gRequests.calls, 0);
  // Only a stored 1 checks a box.
  WritePrivateProfileStringA("Options", "SystemTime", "2", folder_.File().c_str());
  WritePrivateProfileStringA("Options", "FSTime", "2", folder_.File().c_str());
  // Opened while the previous dialog is already gone, so the marks come from the file just
  // changed.
  dialog = Open(IDD_REMOTE_OPTIONS);
  EXPECT_FALSE(Checked(dialog, IDC_REMOTE_SYSTEM_TIME));
  EXPECT_FALSE(Checked(dialog, IDC_REMOTE_FS_TIME));
}

TEST_F(ServerDialogs, RemoteOptionsShutdownGreysTheClockBoxesAndOkCountsTheirMarks) {
  HWND dialog = Open(IDD_REMOTE_OPTIONS);
  // The simulator clock is checked by default, so this click leaves both clock boxes checked.
  Click(dialog, IDC_REMOTE_SYSTEM_TIME);
  Click(dialog, IDC_SHUTDOWN_REMOTES);
  EXPECT_FALSE(Enabled(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_FALSE(Enabled(dialog, IDC_REMOTE_SYSTEM_TIME));
  // Greying a box keeps its mark, and OK goes by the mark: both clock flags are raised below along
  // with the shutdown.
  EXPECT_TRUE(Checked(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_TRUE(Checked(dialog, IDC_REMOTE_SYSTEM_TIME));
  Click(dialog, IDC_SHUTDOWN_REMOTES);
  EXPECT_TRUE(Enabled(dialog, IDC_REMOTE_FS_TIME));
  EXPECT_TRUE(Enabled(dialog, IDC_REMOTE_SYSTEM_TIME));
  Click(dialog, IDC_SHUTDOWN_REMOTES);
  Click(dialog, IDC_OK);
  EXPECT_EQ(gRequests.calls, 1);
  EXPECT_EQ(gRequests.shutdown, 1);
  EXPECT_EQ(gRequests.simClock, 1);
  EXPECT_EQ(gRequests.systemClock, 1);
  // All three unchecked: every flag is lowered.
  dialog = Open(IDD_REMOTE_OPTIONS);
  // Both clock boxes open checked from the file, so one click each clears them. The shutdown box
  // needs no click, as its mark is not carried over from the last opening.
  Click(dialog, IDC_REMOTE_FS_TIME);
  Click(dialog, IDC_REMOTE_SYSTEM_TIME);
  Click(dialog, IDC_OK);
  // OK makes its one call even with nothing checked, which is how flags raised earlier get
  // lowered.
  EXPECT_EQ(gRequests.calls, 2);
  EXPECT_EQ(gRequests.shutdown + gRequests.simClock + gRequests.systemClock, 0);
}

TEST_F(ServerDialogs, TeardownClosesEveryOpenDialog) {
  HWND a = Open(IDD_PARAMETERS);
  HWND b = Open(IDD_REMOTE_OPTIONS);
  // The two dialogs can be open side by side; opening one does not close the other.
  ASSERT_TRUE(IsWindow(a) && IsWindow(b));
  EXPECT_EQ(CountOpenDialogs(), 2);
  // TearDown calls this again with no dialog left open, so it has to cope with an empty list.
  CloseOpenDialogs();
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(CountOpenDialogs(), 0);
}

// Three client PCs that follow, as their Reports tell the roll call.
RollCall gThreeFollow;
void FillThreeFollow(void) {
  StartRollCall(&gThreeFollow, 0.0, 8000, 0);
  const char* names[] = {"LEFT-SEAT", "RIGHT-SEAT", "INSTRUCTOR"};
  for (int i = 0; i < 3; ++i) {
    ReportFields f = FollowingReport(192, 168, 1, 10, names[i]);
    uint8_t bytes[kReportSize];
    BuildReport(&f, bytes);
    RollCallSender from;
    memset(&from, 0, sizeof from);
    from.transport = kRollCallUdp;
    from.address[0] = 192, from.address[1] = 168, from.address[2] = 1;
    from.address[3] = (uint8_t)(11 + i);
    LocalTimeRecord at;
    memset(&at, 0, sizeof at);
    NoteReportDatagram(&gThreeFollow, 1.0, &at, &from, bytes, kReportSize);
  }
}
void FormThreeFollow(char* out, int size) { FormRollCallLine(&gThreeFollow, 1.5, out, size); }

int gLinesFormed = 0;
void FormNumberedLine(char* out, int size) {
  snprintf(out, (size_t)size, "line %d", ++gLinesFormed);
}

// The line under the controls of both dialogs (Parameters on a stopped server, remote options on
// a running one): the source's words when the dialog opens, then again on each WM_TIMER of the
// dialog's own timer, which the thread's message loop brings once a second.
TEST_F(ServerDialogs, BothDialogsShowTheRollCallLineAndFormItAgainEverySecond) {
  for (int templateId : {IDD_PARAMETERS, IDD_REMOTE_OPTIONS}) {
    SCOPED_TRACE(templateId);
    gLinesFormed = 0;
    DialogRollCall.form = FormNumberedLine;
    HWND dialog = Open(templateId);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, IDC_ROLL_CALL_LINE), "line 1");
    DWORD start = GetTickCount();
    while (Text(dialog, IDC_ROLL_CALL_LINE) == "line 1" && GetTickCount() - start < 5000)
      PumpMessages(50);
    EXPECT_EQ(Text(dialog, IDC_ROLL_CALL_LINE), "line 2");
    EXPECT_GE(GetTickCount() - start, 900u) << "not before the second is over";
    PressCloseBox(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    PumpMessages(1200); // the timer went with the window: nothing forms the line any more
    EXPECT_EQ(gLinesFormed, 2);
    DialogRollCall.form = NULL;
  }
}

// The roll call line's place in a dialog's layout, or NULL.
const DialogControlLayout* RollCallLineOf(const DialogLayout& layout) {
  for (int i = 0; i < layout.controlCount; i++)
    if (layout.controls[i].id == IDC_ROLL_CALL_LINE) return &layout.controls[i];
  return NULL;
}

// The room a text needs in a static control that word-wraps it (SS_LEFT, SS_NOPREFIX), in the
// control's own font at the control's width: the rectangle Windows would draw it in.
RECT RoomForWrappedText(HWND control, const char* text) {
  RECT client, room = {0, 0, 0, 0};
  GetClientRect(control, &client);
  room.right = client.right;
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(control, WM_GETFONT, 0, 0));
  DrawTextA(dc, text, -1, &room,
            DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return room;
}

// A line of three clients is about 190 dialog units long: the Parameters dialog's 211 units show
// it in one row; the remote options dialog's 172 wrap it, and its control must be high enough
// for the second row, or the last name is cut away unseen. In each dialog the whole line fits.
TEST_F(ServerDialogs, BothDialogsShowAWholeLineOfThreeClients) {
  FillThreeFollow();
  DialogRollCall.form = FormThreeFollow;
  for (int templateId : {IDD_PARAMETERS, IDD_REMOTE_OPTIONS}) {
    SCOPED_TRACE(templateId);
    HWND dialog = Open(templateId);
    ASSERT_NE(dialog, nullptr);
    HWND line = GetDlgItem(dialog, IDC_ROLL_CALL_LINE);
    ASSERT_NE(line, nullptr);
    const std::string text = Text(dialog, IDC_ROLL_CALL_LINE);
    ASSERT_EQ(text, "3 clients follow: LEFT-SEAT, RIGHT-SEAT, INSTRUCTOR");
    RECT client;
    GetClientRect(line, &client);
    RECT room = RoomForWrappedText(line, text.c_str());
    EXPECT_GT(room.bottom, 0);
    EXPECT_LE(room.bottom, client.bottom) << "rows that do not fit the control's height";
    EXPECT_LE(room.right, client.right) << "a word wider than the control";
    PressCloseBox(dialog);
  }
  DialogRollCall.form = NULL;
}

// The dialogs as the user sees them, with the module's default settings and three clients
// following.
TEST_F(ServerDialogs, DialogPicturesShowEveryControl) {
  FillThreeFollow();
  DialogRollCall.form = FormThreeFollow;
  HWND parameters = Open(IDD_PARAMETERS);
  ASSERT_NE(parameters, nullptr);
  EXPECT_EQ(Text(parameters, IDC_ROLL_CALL_LINE),
            "3 clients follow: LEFT-SEAT, RIGHT-SEAT, INSTRUCTOR");
  CheckAndSavePicture(parameters, kServerParametersLayout, "dialog_server_parameters");
  ASSERT_NE(RollCallLineOf(kServerParametersLayout), nullptr);
  ASSERT_NE(RollCallLineOf(kServerRemoteOptionsLayout), nullptr);
  EXPECT_TRUE(DrawnInside(parameters, TakePicture(parameters, false),
                          *RollCallLineOf(kServerParametersLayout)));
  PressCloseBox(parameters);
  HWND options = Open(IDD_REMOTE_OPTIONS);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(Text(options, IDC_ROLL_CALL_LINE),
            "3 clients follow: LEFT-SEAT, RIGHT-SEAT, INSTRUCTOR");
  CheckAndSavePicture(options, kServerRemoteOptionsLayout, "dialog_server_remote_options");
  EXPECT_TRUE(DrawnInside(options, TakePicture(options, false),
                          *RollCallLineOf(kServerRemoteOptionsLayout)));
  PressCloseBox(options);
  DialogRollCall.form = NULL;
}

} // namespace

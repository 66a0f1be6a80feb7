// The POSIX stand-in's dialogs: controls built from the layout table, the messages a dialog
// procedure gets, clicks as Windows carries them out, and GetDlgItemInt's reading of numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "resources/dialog_layout.h"
#include "tests/unit/dialog_number_cases.h"

namespace {

// One message as the procedure received it. The tests read these records back in order of arrival.
struct Delivered {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
// A dialog procedure is a plain function and can't reach the fixture, so the records and the two
// switches are kept at file level.
std::vector<Delivered> gDelivered;
bool gDestroyOnCommand;
bool gDestroyOnInit;

intptr_t PLATFORM_CALLBACK RecordingProcedure(PlatformWindow dialog, uint32_t message,
                                              uintptr_t wParam, intptr_t lParam) {
  // The message is recorded before anything is destroyed. DestroyWindow calls this procedure again
  // with WM_DESTROY before it returns, and that record then follows the message that caused it.
  gDelivered.push_back(Delivered{message, wParam, lParam});
  if ((message == kWmCommand && gDestroyOnCommand) || (message == kWmInitDialog && gDestroyOnInit))
    gPlatform.DestroyWindow(dialog);
  return message == kWmDestroy ? 1 : 0;
}

class DialogStandIn : public ::testing::Test {
protected:
  void SetUp() override {
    RestorePlatformDefaults();
    PosixResetDialogs();
    // Cleared after PosixResetDialogs, because closing a dialog left open sends it WM_DESTROY,
    // which would land in this list.
    gDelivered.clear();
    gDestroyOnCommand = gDestroyOnInit = false;
  }
  void TearDown() override { PosixResetDialogs(); }
  // Client 0 selects the server's resources and 1 the client's. The parameter arrives as lParam of
  // WM_INITDIALOG.
  PlatformWindow Create(int client, int templateId, intptr_t parameter = 0) {
    return gPlatform.CreateDialogParamA(PosixModuleResources(client), templateId, NULL,
                                        RecordingProcedure, parameter);
  }
  int Count(uint32_t message) {
    int n = 0;
    for (const Delivered& d : gDelivered)
      n += d.message == message;
    return n;
  }
};

TEST_F(DialogStandIn, ReadsNumbersAsGetDlgItemIntDoes) {
  PlatformWindow dialog = Create(0, IDD_PARAMETERS);
  ASSERT_NE(dialog, nullptr);
  for (const DialogNumberCase& c : kDialogNumberCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    ASSERT_TRUE(PosixSetDialogText(dialog, IDC_SOCKET_ID, c.text));
    EXPECT_EQ(gPlatform.GetDlgItemInt(dialog, IDC_SOCKET_ID, 0), c.asUnsigned);
    // The call returns an unsigned number even when it reads a signed one, so -1 comes back as
    // 4294967295 and needs the cast.
    EXPECT_EQ((int32_t)gPlatform.GetDlgItemInt(dialog, IDC_SOCKET_ID, 1), c.asSigned);
  }
  // SetDlgItemInt writes the decimal text back, unsigned or signed.
  gPlatform.SetDlgItemInt(dialog, IDC_BUFFERS, 4294967295u, 0);
  char text[32];
  PosixGetDialogText(dialog, IDC_BUFFERS, text, sizeof text);
  EXPECT_STREQ(text, "4294967295");
  // The same 32 bits as above, written with the signed flag: 4294967295 becomes "-1".
  gPlatform.SetDlgItemInt(dialog, IDC_BUFFERS, 4294967295u, 1);
  PosixGetDialogText(dialog, IDC_BUFFERS, text, sizeof text);
  EXPECT_STREQ(text, "-1");
  EXPECT_EQ(gPlatform.GetDlgItemInt(dialog, 4242, 0), 0u); // no such control
}

TEST_F(DialogStandIn, BuildsEachModulesTemplatesFromTheLayoutTable) {
  struct Case {
    int client, templateId;
    const DialogLayout* layout;
  };
  const Case cases[] = {{0, IDD_PARAMETERS, &kServerParametersLayout},
                        {0, IDD_REMOTE_OPTIONS, &kServerRemoteOptionsLayout},
                        {1, IDD_PARAMETERS, &kClientParametersLayout}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "client " << c.client << " template " << c.templateId);
    PlatformWindow dialog = Create(c.client, c.templateId, 77);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(PosixDialogTemplate(dialog), c.templateId);
    // Creating a dialog delivers exactly one message, and it has arrived by the time the handle is
    // returned.
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].message, kWmInitDialog);
    EXPECT_EQ(gDelivered[0].lParam, 77);
    // Created hidden, as the templates are: only the procedure shows it.
    EXPECT_FALSE(PosixIsDialogVisible(dialog));
    EXPECT_FALSE(PosixIsDialogTopmost(dialog));
    for (int i = 0; i < c.layout->controlCount; i++) {
      const DialogControlLayout& control = c.layout->controls[i];
      // A control without an id of its own can't be asked for by id, so it is left out of the
      // checks.
      if (control.id == kNoControlId) continue;
      EXPECT_TRUE(PosixHasDialogItem(dialog, control.id)) << control.id;
      EXPECT_TRUE(PosixIsDialogItemEnabled(dialog, control.id)) << control.id;
      EXPECT_FALSE(gPlatform.GetDlgItemCheck(dialog, control.id)) << control.id;
      char text[64];
      PosixGetDialogText(dialog, control.id, text, sizeof text);
      EXPECT_STREQ(text, control.caption);
    }
    gPlatform.DestroyWindow(dialog);
    // DestroyWindow has just added a WM_DESTROY. Without this the next pass would find three
    // messages where it expects one.
    gDelivered.clear();
  }
  // Both modules use the same template number, so the module decides which controls the dialog
  // gets.
  EXPECT_FALSE(PosixHasDialogItem(Create(0, IDD_PARAMETERS), IDC_STUTTERS));
  EXPECT_TRUE(PosixHasDialogItem(Create(1, IDD_PARAMETERS), IDC_STUTTERS));
}

TEST_F(DialogStandIn, AModuleWithoutTheTemplateGivesNoDialog) {
  EXPECT_EQ(Create(1, IDD_REMOTE_OPTIONS), nullptr);
  EXPECT_EQ(Create(0, 999), nullptr);
  // Any address that belongs to neither module will do as an unknown handle.
  static char unknownModule;
  EXPECT_EQ(
      gPlatform.CreateDialogParamA(&unknownModule, IDD_PARAMETERS, NULL, RecordingProcedure, 0),
      nullptr);
  EXPECT_EQ(gPlatform.CreateDialogParamA(NULL, IDD_PARAMETERS, NULL, RecordingProcedure, 0),
            nullptr);
  // The lookup fails before a dialog exists, so the procedure is never called, not even to set up
  // or destroy.
  EXPECT_TRUE(gDelivered.empty());
  EXPECT_EQ(PosixOpenDialogCount(), 0);
}

TEST_F(DialogStandIn, ADialogThatDestroysItselfWhileSettingUpIsNone) {
  gDestroyOnInit = true;
  // The caller gets null instead of a handle that is already dead, and the procedure still sees
  // its one WM_DESTROY.
  EXPECT_EQ(Create(0, IDD_PARAMETERS), nullptr);
  EXPECT_EQ(Count(kWmDestroy), 1);
  EXPECT_EQ(PosixOpenDialogCount(), 0);
}

TEST_F(DialogStandIn, ClicksActAsWindowsAndThenNotifyTheProcedure) {
  PlatformWindow dialog = Create(0, IDD_PARAMETERS);
  // Drops the set-up message, so the counts below start with the first click.
  gDelivered.clear();
  // Automatic radio buttons: the clicked one takes the mark from the others of its group.
  gPlatform.SetDlgItemCheck(dialog, IDC_PRIORITY_LOW, 1);
  gPlatform.SetDlgItemCheck(dialog, IDC_PRIORITY_MAX, 1); // setting a mark takes none away
  EXPECT_TRUE(gPlatform.GetDlgItemCheck(dialog, IDC_PRIORITY_LOW));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_PRIORITY_HIGHER));
  EXPECT_FALSE(gPlatform.GetDlgItemCheck(dialog, IDC_PRIORITY_LOW));
  EXPECT_FALSE(gPlatform.GetDlgItemCheck(dialog, IDC_PRIORITY_MAX));
  EXPECT_TRUE(gPlatform.GetDlgItemCheck(dialog, IDC_PRIORITY_HIGHER));
  ASSERT_EQ(gDelivered.size(), 1u);
  EXPECT_EQ(gDelivered[0].message, kWmCommand);
  // The high word of wParam is the notification code. As it is 0 for a click, the whole value
  // equals the control's id.
  EXPECT_EQ(gDelivered[0].wParam, (uintptr_t)IDC_PRIORITY_HIGHER); // BN_CLICKED is 0
  // Automatic check boxes toggle; push buttons only notify.
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_BLOCKING_MODE));
  EXPECT_TRUE(gPlatform.GetDlgItemCheck(dialog, IDC_BLOCKING_MODE));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_BLOCKING_MODE));
  EXPECT_FALSE(gPlatform.GetDlgItemCheck(dialog, IDC_BLOCKING_MODE));
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_DEFAULT));
  EXPECT_FALSE(gPlatform.GetDlgItemCheck(dialog, IDC_DEFAULT));
  // One click on a radio button, two on the check box and one on the push button.
  EXPECT_EQ(Count(kWmCommand), 4);
  // No click on a greyed control, a text field or a missing one: no message either.
  EXPECT_EQ(gPlatform.EnableDlgItem(dialog, IDC_BLOCKING_MODE, 0), 0); // was enabled
  EXPECT_FALSE(PosixClickDialogButton(dialog, IDC_BLOCKING_MODE));
  EXPECT_FALSE(gPlatform.GetDlgItemCheck(dialog, IDC_BLOCKING_MODE));
  EXPECT_NE(gPlatform.EnableDlgItem(dialog, IDC_BLOCKING_MODE, 1), 0); // was disabled
  EXPECT_FALSE(PosixClickDialogButton(dialog, IDC_SOCKET_ID));
  EXPECT_FALSE(PosixClickDialogButton(dialog, 4242));
  EXPECT_EQ(Count(kWmCommand), 4);
  // Typing into an edit field notifies EN_CHANGE.
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_UPDATE_RATE, "12"));
  // Here the notification code is 0x300, so wParam is more than the bare id and a procedure has to
  // mask the low word to find the control.
  EXPECT_EQ(gDelivered.back().wParam, (uintptr_t)((0x300u << 16) | IDC_UPDATE_RATE));
  // Check marks belong to check boxes and radio buttons only.
  gPlatform.SetDlgItemCheck(dialog, IDC_SOCKET_ID, 1);
  EXPECT_FALSE(gPlatform.GetDlgItemCheck(dialog, IDC_SOCKET_ID));
}

TEST_F(DialogStandIn, DestructionSendsOneDestroyAndTheHandleIsDeadAfterwards) {
  PlatformWindow dialog = Create(0, IDD_REMOTE_OPTIONS);
  gDestroyOnCommand = true;
  // The dialog goes away in the middle of its own click, and the click must still return and
  // report success.
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK)); // the procedure destroys it here
  EXPECT_EQ(Count(kWmDestroy), 1);
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  // A second destruction reports 0 and sends nothing, so the count of WM_DESTROY stays at one
  // further down.
  EXPECT_EQ(gPlatform.DestroyWindow(dialog), 0);
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmCommand, IDC_OK, 0), 0);
  EXPECT_FALSE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_EQ(Count(kWmDestroy), 1);
  EXPECT_EQ(Count(kWmCommand), 1);
  // A new dialog does not take the closed one's handle at once.
  EXPECT_NE(Create(0, IDD_REMOTE_OPTIONS), dialog);
}

TEST_F(DialogStandIn, WindowStateIsRecorded) {
  PlatformWindow dialog = Create(0, IDD_PARAMETERS);
  // The result is the visibility before the call, not whether the call worked: zero for a hidden
  // window, non-zero for a visible one.
  EXPECT_EQ(gPlatform.ShowWindow(dialog, kShowNormal), 0); // was hidden
  EXPECT_TRUE(PosixIsDialogVisible(dialog));
  EXPECT_NE(gPlatform.ShowWindow(dialog, 0), 0); // SW_HIDE; was visible
  EXPECT_FALSE(PosixIsDialogVisible(dialog));
  EXPECT_EQ(gPlatform.SetWindowTopmost(dialog), 1);
  EXPECT_TRUE(PosixIsDialogTopmost(dialog));
  // A valid address that is no dialog: both calls have to answer 0 for it.
  static char notADialog;
  EXPECT_EQ(gPlatform.SetWindowTopmost(&notADialog), 0);
  EXPECT_EQ(gPlatform.ShowWindow(&notADialog, kShowNormal), 0);
}

TEST_F(DialogStandIn, TheMainWindowIsFoundOnlyOnceRegisteredAndOwnsItsDialogs) {
  EXPECT_EQ(gPlatform.FindWindowA("FS98MAIN"), nullptr);
  PlatformWindow main = PosixRegisterMainWindow("FS98MAIN");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(gPlatform.FindWindowA("FS98MAIN"), main);
  EXPECT_EQ(gPlatform.FindWindowA("Notepad"), nullptr);
  PlatformWindow dialog = gPlatform.CreateDialogParamA(PosixModuleResources(0), IDD_PARAMETERS,
                                                       main, RecordingProcedure, 0);
  // The third argument of CreateDialogParamA becomes the owner. The other tests pass NULL there.
  EXPECT_EQ(PosixDialogOwner(dialog), main);
  EXPECT_EQ(gPlatform.SendMessageA(main, kWmClose, 0, 0), 0); // no procedure behind it
  PosixRemoveMainWindow();
  EXPECT_EQ(gPlatform.FindWindowA("FS98MAIN"), nullptr);
}

TEST_F(DialogStandIn, OpenDialogsAreListedOldestFirstAndResetClosesThem) {
  PlatformWindow a = Create(0, IDD_PARAMETERS);
  PlatformWindow b = Create(1, IDD_PARAMETERS);
  PlatformWindow c = Create(0, IDD_REMOTE_OPTIONS);
  EXPECT_EQ(PosixOpenDialogCount(), 3);
  // Taking out the middle dialog shows that the list closes up: c moves from index 2 to 1, and
  // index 2 is then past the end and gives null.
  gPlatform.DestroyWindow(b);
  EXPECT_EQ(PosixOpenDialogAt(0), a);
  EXPECT_EQ(PosixOpenDialogAt(1), c);
  EXPECT_EQ(PosixOpenDialogAt(2), nullptr);
  PosixResetDialogs();
  EXPECT_EQ(PosixOpenDialogCount(), 0);
  // One for b, destroyed by hand, and one each for a and c, closed by the reset.
  EXPECT_EQ(Count(kWmDestroy), 3);
}

} // namespace

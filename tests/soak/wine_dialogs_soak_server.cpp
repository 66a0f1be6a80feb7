// The server's two dialogs opened and closed a thousand times each under Wine.
#include "tests/soak/wine_dialogs_soak.h"

#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"

using namespace server_module;

namespace {

// Without a window manager Wine waits two seconds whenever a shown window goes away; this
// program's windows go unmanaged instead (read when its first window opens).
const bool gUnmanagedWindows = dialog_wine::MakeWindowsUnmanaged();

void IgnoreRequests(int, int, int) {}

class ServerDialogSoak : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(dialog_wine::GauResources(false), nullptr) << TANDEMIX_GAU_DIR;
    RestorePlatformDefaults();
    folder_.Enter();
    savedEngine_ = DialogEngine;
    savedRequests_ = DialogRequests;
    DialogEngine.start = NULL; // the engine stays stopped: OK only writes the file
    DialogEngine.stop = NULL;
    DialogRequests.set = IgnoreRequests;
    RunState = 0.0;
  }
  void TearDown() override {
    CloseOpenDialogs();
    DialogEngine = savedEngine_;
    DialogRequests = savedRequests_;
    folder_.Leave();
    LoadDefaultSettings();
  }
  static HWND Open(int templateId, DialogRoutine routine) {
    ReadSettings(); // the right click's read
    return (HWND)gPlatform.CreateDialogParamA(dialog_wine::GauResources(false), templateId, NULL,
                                              routine, 0);
  }
  dialog_wine::SettingsFolder folder_;
  EngineControls savedEngine_;
  RequestFlags savedRequests_;
};

const dialogs_soak::CloseWay kAllWays[] = {dialogs_soak::kCloseOk, dialogs_soak::kCloseCancel,
                                           dialogs_soak::kCloseBox};

TEST_F(ServerDialogSoak, ParametersOpensAndClosesAThousandTimesLeavingNothing) {
  dialogs_soak::CycleDialog(
      "server-parameters", [] { return Open(IDD_PARAMETERS, ParametersDialog); },
      [] { return CountOpenDialogs(); }, kAllWays, 3);
}

TEST_F(ServerDialogSoak, RemoteOptionsOpensAndClosesAThousandTimesLeavingNothing) {
  dialogs_soak::CycleDialog(
      "server-remote-options", [] { return Open(IDD_REMOTE_OPTIONS, RemoteOptionsDialog); },
      [] { return CountOpenDialogs(); }, kAllWays, 3);
}

} // namespace

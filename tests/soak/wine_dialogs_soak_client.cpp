// The client's Parameters dialog opened and closed a thousand times under Wine. Its OK would
// write "\tandemix.ini" at the root of the drive, outside the test's folder: Cancel and the
// close box close it here (the server's soak closes with OK as well).
#include "tests/soak/wine_dialogs_soak.h"

#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"

using namespace client_module;

namespace {

class ClientDialogSoak : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(dialog_wine::GauResources(true), nullptr) << TANDEMIX_GAU_DIR;
    RestorePlatformDefaults();
    savedEngine_ = DialogEngine;
    DialogEngine.start = NULL;
    DialogEngine.stop = NULL;
    RunState = 0.0;
  }
  void TearDown() override {
    CloseOpenDialogs();
    DialogEngine = savedEngine_;
    LoadDefaultSettings();
  }
  EngineControls savedEngine_;
};

const dialogs_soak::CloseWay kWays[] = {dialogs_soak::kCloseCancel, dialogs_soak::kCloseBox};

TEST_F(ClientDialogSoak, ParametersOpensAndClosesAThousandTimesLeavingNothing) {
  dialogs_soak::CycleDialog(
      "client-parameters",
      [] {
        return (HWND)gPlatform.CreateDialogParamA(dialog_wine::GauResources(true), IDD_PARAMETERS,
                                                  NULL, ParametersDialog, 0);
      },
      [] { return CountOpenDialogs(); }, kWays, 2);
}

} // namespace

// The Parameters dialog (template 101): shows ModuleSettings, stores them on OK and restarts a
// running engine. Every value lives in ModuleSettings and in the controls.
#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "resources/resource_ids.h"

MODULE_BEGIN

EngineControls DialogEngine = {NULL, NULL};

// The radio buttons from left to right and the Priority code each stands for. The fourth and
// the fifth are crossed: the one under "Highest" gives time critical (4), the one under "Max"
// gives highest (3), as existing settings files expect.
typedef struct PriorityRadio {
  int id;
  int32_t code;
} PriorityRadio;
static const PriorityRadio kPriorityRadios[] = {
    {IDC_PRIORITY_LOW, 0},     {IDC_PRIORITY_NORM, 1}, {IDC_PRIORITY_HIGHER, 2},
    {IDC_PRIORITY_HIGHEST, 4}, {IDC_PRIORITY_MAX, 3},
};
static const int kPriorityRadioCount = (int)(sizeof kPriorityRadios / sizeof kPriorityRadios[0]);

static void ShowSettings(PlatformWindow dialog) {
  gPlatform.SetWindowTopmost(dialog);
  gPlatform.ShowWindow(dialog, kShowNormal);
  gPlatform.SetDlgItemInt(dialog, IDC_SOCKET_ID, ModuleSettings.SocketID, 0);
  gPlatform.SetDlgItemInt(dialog, IDC_BUFFERS, (uint32_t)ModuleSettings.MaxQueuedPackets, 0);
  gPlatform.SetDlgItemInt(dialog, IDC_UPDATE_RATE, ModuleSettings.Interval.load(), 0);
  for (int i = 0; i < kPriorityRadioCount; i++)
    gPlatform.SetDlgItemCheck(dialog, kPriorityRadios[i].id,
                              ModuleSettings.Priority == kPriorityRadios[i].code);
  gPlatform.SetDlgItemCheck(dialog, IDC_BLOCKING_MODE, ModuleSettings.NonBlockingMode == 0);
  if (kModuleIsClient) {
    gPlatform.SetDlgItemCheck(dialog, IDC_AUTOSTART, ModuleSettings.Autostart != 0);
    gPlatform.SetDlgItemCheck(dialog, IDC_STUTTERS, ModuleSettings.Stutters.load() != 0);
  }
}

// A click on radio button `chosen`: the others lose their mark, Priority takes its code.
static void ChoosePriority(PlatformWindow dialog, int chosen) {
  for (int i = 0; i < kPriorityRadioCount; i++) {
    if (i == chosen)
      ModuleSettings.Priority = kPriorityRadios[i].code;
    else
      gPlatform.SetDlgItemCheck(dialog, kPriorityRadios[i].id, 0);
  }
}

static void AcceptSettings(PlatformWindow dialog) {
  // No range is checked: what does not read as a number is 0, wider values lose their top bits.
  ModuleSettings.SocketID = (uint16_t)gPlatform.GetDlgItemInt(dialog, IDC_SOCKET_ID, 0);
  ModuleSettings.MaxQueuedPackets = (int32_t)gPlatform.GetDlgItemInt(dialog, IDC_BUFFERS, 0);
  ModuleSettings.Interval.store((uint16_t)gPlatform.GetDlgItemInt(dialog, IDC_UPDATE_RATE, 0));
  WriteSettings();
  // The restart's ReadSettings brings every stored value into effect.
  if (RunState != 0.0) {
    if (DialogEngine.stop) DialogEngine.stop();
    if (DialogEngine.start) DialogEngine.start();
  }
  gPlatform.DestroyWindow(dialog);
}

static void RunCommand(PlatformWindow dialog, int id) {
  for (int i = 0; i < kPriorityRadioCount; i++) {
    if (id == kPriorityRadios[i].id) {
      ChoosePriority(dialog, i);
      return;
    }
  }
  switch (id) {
  case IDC_BLOCKING_MODE:
    ModuleSettings.NonBlockingMode = gPlatform.GetDlgItemCheck(dialog, IDC_BLOCKING_MODE) ? 0 : 1;
    break;
  case IDC_OK: AcceptSettings(dialog); break;
  case IDC_CANCEL:
    ReadSettings();
    gPlatform.DestroyWindow(dialog);
    break;
  case IDC_DEFAULT:
    LoadDefaultSettings();
    gPlatform.SendMessageA(dialog, kWmInitDialog, 0, 0);
    break;
  default:
    if (kModuleIsClient && id == IDC_AUTOSTART)
      ModuleSettings.Autostart = gPlatform.GetDlgItemCheck(dialog, IDC_AUTOSTART) ? 1 : 0;
    else if (kModuleIsClient && id == IDC_STUTTERS)
      ModuleSettings.Stutters.store(gPlatform.GetDlgItemCheck(dialog, IDC_STUTTERS) ? 1 : 0);
    break; // the edit fields' notifications and anything else: nothing
  }
}

intptr_t PLATFORM_CALLBACK ParametersDialog(PlatformWindow dialog, uint32_t message,
                                            uintptr_t wParam, intptr_t lParam) {
  (void)lParam;
  switch (message) {
  case kWmInitDialog:
    NoteOpenDialog(dialog);
    ShowSettings(dialog);
    // Set anew by Default's re-run: the same timer, not a second one.
    if (!kModuleIsClient) StartRollCallLine(dialog);
    return 0;
  case kWmCommand: RunCommand(dialog, (int)(wParam & 0xFFFF)); return 0;
  case kWmTimer:
    if (!kModuleIsClient) TickRollCallLine(dialog, wParam);
    return 0;
  case kWmClose: gPlatform.DestroyWindow(dialog); return 1;
  case kWmDestroy:
    if (!kModuleIsClient) StopRollCallLine(dialog);
    ForgetOpenDialog(dialog);
    return 1;
  default: return 0;
  }
}

MODULE_END

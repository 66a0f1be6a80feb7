// The remote options dialog (template 102, server only): asks the running Broadcaster to send
// its clock and shutdown commands. OK sets the three request flags; the worker acts on them.
// Under its controls the clients' roll call, since this is the dialog a running server opens.
#include "config/dialogs.h"

#include <stdio.h>

#include "config/settings.h"
#include "resources/resource_ids.h"

MODULE_BEGIN

RequestFlags DialogRequests = {NULL};

static const char kOptionsSection[] = "Options";
static const char kFsTimeKey[] = "FSTime";
static const char kSystemTimeKey[] = "SystemTime";
static const int kFsTimeDefault = 1;
static const int kSystemTimeDefault = 0;

// Only a stored 1 checks a clock box; any other value leaves it unchecked.
static void ShowClockBox(PlatformWindow dialog, int id, const char* key, int defaultValue) {
  uint32_t value =
      gPlatform.GetPrivateProfileIntA(kOptionsSection, key, defaultValue, SettingsPath);
  gPlatform.SetDlgItemCheck(dialog, id, value == 1);
}

// The clock boxes keep their marks in the file at each click, so Cancel doesn't undo them.
static void StoreClockBox(PlatformWindow dialog, int id, const char* key) {
  char text[12];
  snprintf(text, sizeof text, "%d", gPlatform.GetDlgItemCheck(dialog, id) ? 1 : 0);
  WriteSettingsValue(kOptionsSection, key, text);
  EndSettingsWrite();
}

static void RunCommand(PlatformWindow dialog, int id) {
  switch (id) {
  case IDC_REMOTE_FS_TIME: StoreClockBox(dialog, IDC_REMOTE_FS_TIME, kFsTimeKey); break;
  case IDC_REMOTE_SYSTEM_TIME: StoreClockBox(dialog, IDC_REMOTE_SYSTEM_TIME, kSystemTimeKey); break;
  case IDC_SHUTDOWN_REMOTES: {
    // A shutdown makes the clock commands moot: grey the boxes, keep their marks.
    int enable = !gPlatform.GetDlgItemCheck(dialog, IDC_SHUTDOWN_REMOTES);
    gPlatform.EnableDlgItem(dialog, IDC_REMOTE_FS_TIME, enable);
    gPlatform.EnableDlgItem(dialog, IDC_REMOTE_SYSTEM_TIME, enable);
    break;
  }
  case IDC_OK: {
    // A greyed box counts with its mark; an unchecked box lowers its flag.
    int shutdown = gPlatform.GetDlgItemCheck(dialog, IDC_SHUTDOWN_REMOTES) ? 1 : 0;
    int simClock = gPlatform.GetDlgItemCheck(dialog, IDC_REMOTE_FS_TIME) ? 1 : 0;
    int systemClock = gPlatform.GetDlgItemCheck(dialog, IDC_REMOTE_SYSTEM_TIME) ? 1 : 0;
    if (DialogRequests.set) DialogRequests.set(shutdown, simClock, systemClock);
    gPlatform.DestroyWindow(dialog);
    break;
  }
  case IDC_CANCEL: gPlatform.DestroyWindow(dialog); break;
  default: break;
  }
}

intptr_t PLATFORM_CALLBACK RemoteOptionsDialog(PlatformWindow dialog, uint32_t message,
                                               uintptr_t wParam, intptr_t lParam) {
  (void)lParam;
  switch (message) {
  case kWmInitDialog:
    NoteOpenDialog(dialog);
    gPlatform.SetWindowTopmost(dialog);
    gPlatform.ShowWindow(dialog, kShowNormal);
    ShowClockBox(dialog, IDC_REMOTE_FS_TIME, kFsTimeKey, kFsTimeDefault);
    ShowClockBox(dialog, IDC_REMOTE_SYSTEM_TIME, kSystemTimeKey, kSystemTimeDefault);
    StartRollCallLine(dialog);
    return 0;
  case kWmCommand: RunCommand(dialog, (int)(wParam & 0xFFFF)); return 0;
  case kWmTimer: TickRollCallLine(dialog, wParam); return 0;
  case kWmClose: gPlatform.DestroyWindow(dialog); return 1;
  case kWmDestroy:
    StopRollCallLine(dialog);
    ForgetOpenDialog(dialog);
    return 1;
  default: return 0;
  }
}

MODULE_END

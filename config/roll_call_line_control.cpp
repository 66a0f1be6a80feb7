// The clients' roll call line that both of the server's dialogs show under their controls: the
// Parameters dialog on a stopped server, the remote options dialog on a running one. One place
// forms it, so both say the same; each dialog keeps its own timer for it.
#include "config/dialogs.h"
#include "resources/resource_ids.h"

MODULE_BEGIN

RollCallLineSource DialogRollCall = {NULL};

// Formed anew on the simulator's thread, where the dialogs' messages arrive.
static void ShowRollCallLine(PlatformWindow dialog) {
  char line[kRollCallLineSize] = "";
  if (DialogRollCall.form) DialogRollCall.form(line, sizeof line);
  gPlatform.SetDlgItemText(dialog, IDC_ROLL_CALL_LINE, line);
}

void StartRollCallLine(PlatformWindow dialog) {
  ShowRollCallLine(dialog);
  // Setting the same id again replaces the timer: a re-run of WM_INITDIALOG keeps one.
  gPlatform.SetWindowTimer(dialog, kRollCallTimerId, kRollCallRefreshMs);
}

void TickRollCallLine(PlatformWindow dialog, uintptr_t timerId) {
  if (timerId == kRollCallTimerId) ShowRollCallLine(dialog);
}

void StopRollCallLine(PlatformWindow dialog) {
  gPlatform.KillWindowTimer(dialog, kRollCallTimerId);
}

MODULE_END

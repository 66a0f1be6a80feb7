// PLACEHOLDER: replaced by the control-state stand-in for dialogs.
#include "platform/posix/posix_sides.h"
PlatformWindow PosixFindWindow(const char*) { return NULL; }
PlatformWindow PosixCreateDialogParam(PlatformHandle, int, PlatformWindow, DialogRoutine,
                                      intptr_t) {
  return NULL;
}
int PosixSetWindowTopmost(PlatformWindow) { return 0; }
int PosixShowWindow(PlatformWindow, int) { return 0; }
int PosixDestroyWindow(PlatformWindow) { return 0; }
intptr_t PosixSendMessage(PlatformWindow, uint32_t, uintptr_t, intptr_t) { return 0; }
int PosixSetDlgItemInt(PlatformWindow, int, uint32_t, int) { return 0; }
uint32_t PosixGetDlgItemInt(PlatformWindow, int, int) { return 0; }
void PosixSetDlgItemCheck(PlatformWindow, int, int) {}
int PosixGetDlgItemCheck(PlatformWindow, int) { return 0; }
int PosixEnableDlgItem(PlatformWindow, int, int) { return 0; }

// Dialogs: the main window lookup, modeless dialogs and their controls.
#include <windows.h>

#include "platform/win32/win32_sides.h"

// Hands the seam's dialog calls straight to user32 and keeps no state: the handles that the lookup
// and the creation return are cast back to HWND in the later calls.
PlatformWindow Win32FindWindowA(const char* className) { return FindWindowA(className, NULL); }
PlatformWindow Win32CreateDialogParamA(PlatformHandle module, int templateId, PlatformWindow owner,
                                       DialogRoutine routine, intptr_t parameter) {
  // The cast hides any mismatch from the compiler, so DialogRoutine must keep DLGPROC's signature
  // and calling convention.
  return CreateDialogParamA((HINSTANCE)module, MAKEINTRESOURCEA(templateId), (HWND)owner,
                            (DLGPROC)routine, parameter);
}
int Win32SetWindowTopmost(PlatformWindow window) {
  // The two flags make Windows ignore the zeros; without them the window would move to 0,0 and
  // shrink.
  return SetWindowPos((HWND)window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE) ? 1 : 0;
}
int Win32ShowWindow(PlatformWindow window, int command) {
  // 1 means the window was visible before the call, not that the call succeeded.
  return ShowWindow((HWND)window, command) ? 1 : 0;
}
int Win32DestroyWindow(PlatformWindow window) { return DestroyWindow((HWND)window) ? 1 : 0; }
intptr_t Win32SendMessageA(PlatformWindow window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) {
  return SendMessageA((HWND)window, message, wParam, lParam);
}
int Win32SetDlgItemInt(PlatformWindow dialog, int id, uint32_t value, int isSigned) {
  // 0xFFFFFFFF shows as -1 when signed, else as 4294967295.
  return SetDlgItemInt((HWND)dialog, id, value, isSigned) ? 1 : 0;
}
uint32_t Win32GetDlgItemInt(PlatformWindow dialog, int id, int isSigned) {
  // With NULL here, a result of 0 may be a real zero or unreadable text.
  return GetDlgItemInt((HWND)dialog, id, NULL, isSigned);
}
void Win32SetDlgItemCheck(PlatformWindow dialog, int id, int checked) {
  SendDlgItemMessageA((HWND)dialog, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
int Win32GetDlgItemCheck(PlatformWindow dialog, int id) {
  return SendDlgItemMessageA((HWND)dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}
int Win32EnableDlgItem(PlatformWindow dialog, int id, int enable) {
  // Nonzero means the control was disabled before.
  return EnableWindow(GetDlgItem((HWND)dialog, id), enable);
}
int Win32SetDlgItemText(PlatformWindow dialog, int id, const char* text) {
  return SendDlgItemMessageA((HWND)dialog, id, WM_SETTEXT, 0, (LPARAM)text) ? 1 : 0;
}

// System: version, errors, message boxes, the system clock and shutdown.
#include <windows.h>

#include "platform/win32/win32_sides.h"

static_assert(sizeof(VersionRecord) == sizeof(OSVERSIONINFOA), "VersionRecord is OSVERSIONINFOA");
static_assert(sizeof(LocalTimeRecord) == sizeof(SYSTEMTIME), "LocalTimeRecord is SYSTEMTIME");

int Win32GetVersionExA(VersionRecord* record) {
  return GetVersionExA((OSVERSIONINFOA*)record) ? 1 : 0;
}
uint32_t Win32GetLastError(void) { return GetLastError(); }
int Win32MessageBoxA(const char* text, const char* caption, uint32_t style) {
  return MessageBoxA(NULL, text, caption, style);
}
int Win32SetLocalTime(const LocalTimeRecord* time) {
  return SetLocalTime((const SYSTEMTIME*)time) ? 1 : 0;
}

// The NT family refuses ExitWindowsEx unless the caller has enabled the shutdown privilege,
// which an interactive user holds but which starts disabled.
int Win32EnableShutdownPrivilege(void) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return 0;
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  BOOL ok = LookupPrivilegeValueA(NULL, "SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL) &&
            GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok ? 1 : 0;
}
int Win32ExitWindowsEx(uint32_t flags, uint32_t reserved) {
  return ExitWindowsEx(flags, reserved) ? 1 : 0;
}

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
int Win32GetComputerNameA(char* buffer, uint32_t* size) {
  static_assert(sizeof(DWORD) == sizeof(uint32_t), "the size is a DWORD");
  return GetComputerNameA(buffer, (DWORD*)size) ? 1 : 0;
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

// The 95 family keeps no execute right apart from the read right: there any committed page that
// may be read holds code as far as the processor is concerned.
int Win32IsExecutableAddress(uintptr_t address) {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery((const void*)address, &region, sizeof region) != sizeof region) return 0;
  if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS))) return 0;
  const DWORD execute =
      PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (region.Protect & execute) return 1;
  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
}

// GetConsoleProcessList came with Windows XP: looked up once, so that the program still loads
// on 98 SE and 2000, where the answer is then always no.
typedef DWORD(WINAPI* ConsoleProcessListFunction)(LPDWORD list, DWORD count);
int Win32IsConsoleOwnedAlone(void) {
  static ConsoleProcessListFunction list;
  static int looked;
  if (!looked) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel)
      list = (ConsoleProcessListFunction)(void*)GetProcAddress(kernel, "GetConsoleProcessList");
    looked = 1;
  }
  if (!list) return 0;
  DWORD processes[2];
  return list(processes, 2) == 1 ? 1 : 0;
}

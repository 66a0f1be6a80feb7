// The seam's calls, one row each: PLATFORM_CALL(Result, Name, (parameters)).
//
// This list is the only place a call is written out. platform.h makes the fields of
// PlatformCalls from it; each side declares Win32<Name> or Posix<Name> from it and fills its
// table with them; the fake does the same with Fake<Name>, and records a call under Name. The
// includer defines PLATFORM_CALL before including this file, and undefines it after: there is
// no include guard on purpose. Each section below is one pair of files, one per side, named
// after it: win32_sockets.cpp and posix_sockets.cpp, and so on.

// ---- Sockets: Windows Sockets 1.1 ----
PLATFORM_CALL(int, WsaStartup, (uint16_t version))
PLATFORM_CALL(PlatformSocket, Socket, (int family, int type, int protocol))
PLATFORM_CALL(int, SetSockOpt,
              (PlatformSocket s, int level, int option, const void* value, int length))
PLATFORM_CALL(int, IoctlSocket, (PlatformSocket s, uint32_t command, uint32_t* argument))
PLATFORM_CALL(int, Bind, (PlatformSocket s, const void* address, int length))
PLATFORM_CALL(int, SendTo,
              (PlatformSocket s, const void* buffer, int length, int flags, const void* to,
               int toLength))
PLATFORM_CALL(int, RecvFrom,
              (PlatformSocket s, void* buffer, int length, int flags, void* from, int* fromLength))
// select() with `s` alone in the read set: 1 when a receive will not wait, 0 when `timeoutMs`
// passed first, kSocketError on failure.
PLATFORM_CALL(int, Select, (PlatformSocket s, uint32_t timeoutMs))
// select() with both sockets in the read set, one wait for a client that listens on two
// transports: bit 1 when a receive on `first` will not wait, bit 2 the same for `second`, 0 when
// `timeoutMs` passed first, kSocketError on failure.
PLATFORM_CALL(int, SelectEither, (PlatformSocket first, PlatformSocket second, uint32_t timeoutMs))
PLATFORM_CALL(int, CloseSocket, (PlatformSocket s))
PLATFORM_CALL(int, WsaCleanup, (void))
PLATFORM_CALL(int, WsaGetLastError, (void))
// 1 when a datagram may go to an address off the loopback range from here. The POSIX
// stand-in says yes only inside a network namespace of its own; Windows says yes except
// under Wine, where TANDEMIX_ALLOW_LAN=1 (set by tests that run it in a namespace) opens it.
PLATFORM_CALL(int, IsSendOffLoopbackAllowed, (void))

// ---- Subnets ----
// Makes room for the system's whole interface table, on the host's thread before a worker runs
// (an engine's opening, the monitor's start), so that the lists taken later, in the workers'
// loops, allocate nothing. Returns 1, or 0 when no room could be had.
PLATFORM_CALL(int, PrepareLocalSubnets, (void))
// The IPv4 subnets of this PC's interfaces, the first `capacity` of them; returns how many were
// stored, or -1 when the list could not be taken (a table grown past the room made for it):
// nothing is stored then, and the caller keeps the list it has.
PLATFORM_CALL(int, ListLocalSubnets, (LocalSubnet * subnets, int capacity))

// ---- System: version, errors, message boxes, the system clock and shutdown ----
PLATFORM_CALL(int, GetVersionExA, (VersionRecord * record))
PLATFORM_CALL(uint32_t, GetLastError, (void))
PLATFORM_CALL(int, MessageBoxA, (const char* text, const char* caption, uint32_t style))
PLATFORM_CALL(int, SetLocalTime, (const LocalTimeRecord* time))
// The PC's name into `buffer` of `*size` bytes, NUL-terminated; `*size` then holds its length.
// A buffer too small fails (ERROR_BUFFER_OVERFLOW) with the size needed in `*size`. The POSIX
// stand-in answers TANDEMIX_COMPUTER_NAME when that is set (each node of a namespace test its
// own name), else the host name.
PLATFORM_CALL(int, GetComputerNameA, (char* buffer, uint32_t* size))
PLATFORM_CALL(int, EnableShutdownPrivilege, (void))
PLATFORM_CALL(int, ExitWindowsEx, (uint32_t flags, uint32_t reserved))
// 1 when `address` lies in committed memory of this process that may be executed
// (VirtualQuery), else 0.
PLATFORM_CALL(int, IsExecutableAddress, (uintptr_t address))
// 1 when this process is the only one on its console: a console window of its own, as a
// double click gives (GetConsoleProcessList, looked up on first use; 0 where it is missing).
PLATFORM_CALL(int, IsConsoleOwnedAlone, (void))

// ---- Profile: the profile functions and the current directory ----
PLATFORM_CALL(uint32_t, GetPrivateProfileIntA,
              (const char* section, const char* key, int defaultValue, const char* path))
PLATFORM_CALL(uint32_t, GetPrivateProfileStringA,
              (const char* section, const char* key, const char* defaultValue, char* buffer,
               uint32_t size, const char* path))
PLATFORM_CALL(int, WritePrivateProfileStringA,
              (const char* section, const char* key, const char* value, const char* path))
PLATFORM_CALL(uint32_t, GetCurrentDirectoryA, (uint32_t size, char* buffer))
// The whole path, with its drive, that Windows makes of `path` ("\tandemix.ini" on the current
// drive's root): its length when it fits `size` with its NUL, the size needed when it does not,
// 0 on failure.
PLATFORM_CALL(uint32_t, GetFullPathNameA, (const char* path, uint32_t size, char* buffer))

// ---- Threads and sleeps ----
PLATFORM_CALL(PlatformHandle, CreateThread,
              (ThreadRoutine routine, void* argument, uint32_t* threadId))
PLATFORM_CALL(int, SetThreadPriority, (PlatformHandle thread, int priority))
PLATFORM_CALL(void, Sleep, (uint32_t milliseconds))
// Waits without a time limit.
PLATFORM_CALL(uint32_t, WaitForThread, (PlatformHandle thread))
PLATFORM_CALL(int, CloseHandle, (PlatformHandle handle))

// ---- Timers: thread timers without a window ----
PLATFORM_CALL(uintptr_t, SetTimer, (uint32_t milliseconds, TimerRoutine routine))
PLATFORM_CALL(int, KillTimer, (uintptr_t timerId))

// ---- Clock: the timer resolution, the tick count and the local time ----
PLATFORM_CALL(uint32_t, TimeBeginPeriod, (uint32_t milliseconds))
PLATFORM_CALL(uint32_t, TimeEndPeriod, (uint32_t milliseconds))
// Milliseconds since start-up; wraps after 49.7 days.
PLATFORM_CALL(uint32_t, GetTickCount, (void))
// The local time of day and date of this PC's clock, for what a person reads off a screen.
PLATFORM_CALL(void, GetLocalTime, (LocalTimeRecord * time))

// ---- Dialogs: the main window lookup, modeless dialogs and their controls ----
PLATFORM_CALL(PlatformWindow, FindWindowA, (const char* className))
PLATFORM_CALL(PlatformWindow, CreateDialogParamA,
              (PlatformHandle module, int templateId, PlatformWindow owner, DialogRoutine routine,
               intptr_t parameter))
// SetWindowPos with HWND_TOPMOST, no move, no size.
PLATFORM_CALL(int, SetWindowTopmost, (PlatformWindow window))
PLATFORM_CALL(int, ShowWindow, (PlatformWindow window, int command))
PLATFORM_CALL(int, DestroyWindow, (PlatformWindow window))
PLATFORM_CALL(intptr_t, SendMessageA,
              (PlatformWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam))
PLATFORM_CALL(int, SetDlgItemInt, (PlatformWindow dialog, int id, uint32_t value, int isSigned))
PLATFORM_CALL(uint32_t, GetDlgItemInt, (PlatformWindow dialog, int id, int isSigned))
// BM_SETCHECK and BM_GETCHECK.
PLATFORM_CALL(void, SetDlgItemCheck, (PlatformWindow dialog, int id, int checked))
PLATFORM_CALL(int, GetDlgItemCheck, (PlatformWindow dialog, int id))
PLATFORM_CALL(int, EnableDlgItem, (PlatformWindow dialog, int id, int enable))
// WM_SETTEXT to a control (SendDlgItemMessageA): a static text's words.
PLATFORM_CALL(int, SetDlgItemText, (PlatformWindow dialog, int id, const char* text))
// A timer of a window (SetTimer and KillTimer with the window): WM_TIMER with `timerId` comes
// to the window's procedure every `milliseconds`, served by the host's message loop, until it is
// killed or the window is destroyed.
PLATFORM_CALL(int, SetWindowTimer,
              (PlatformWindow window, uintptr_t timerId, uint32_t milliseconds))
PLATFORM_CALL(int, KillWindowTimer, (PlatformWindow window, uintptr_t timerId))

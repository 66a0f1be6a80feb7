// The seam's calls, one row each: PLATFORM_CALL(Result, Name, (parameters), (arguments)), the
// arguments being the parameters' names in their order, as a call that hands them on writes them.
//
// This list is the only place a call is written out. platform.h makes the fields of
// PlatformCalls from it; each side declares Win32<Name> or Posix<Name> from it and fills its
// table with them; the fake does the same with Fake<Name>, records a call under Name, and makes
// from the arguments the entries that record a call and hand it on to this build's side. The
// includer defines PLATFORM_CALL before including this file, and undefines it after: there is
// no include guard on purpose. Each section below is one pair of files, one per side, named
// after it: win32_sockets.cpp and posix_sockets.cpp, and so on. A row whose arguments are not
// its parameters' names, all and in order, does not compile (platform_overrides.cpp).

// ---- Sockets: Windows Sockets 1.1 ----
PLATFORM_CALL(int, WsaStartup, (uint16_t version), (version))
PLATFORM_CALL(PlatformSocket, Socket, (int family, int type, int protocol),
              (family, type, protocol))
PLATFORM_CALL(int, SetSockOpt,
              (PlatformSocket s, int level, int option, const void* value, int length),
              (s, level, option, value, length))
PLATFORM_CALL(int, IoctlSocket, (PlatformSocket s, uint32_t command, uint32_t* argument),
              (s, command, argument))
PLATFORM_CALL(int, Bind, (PlatformSocket s, const void* address, int length), (s, address, length))
PLATFORM_CALL(int, SendTo,
              (PlatformSocket s, const void* buffer, int length, int flags, const void* to,
               int toLength),
              (s, buffer, length, flags, to, toLength))
PLATFORM_CALL(int, RecvFrom,
              (PlatformSocket s, void* buffer, int length, int flags, void* from, int* fromLength),
              (s, buffer, length, flags, from, fromLength))
// select() with `s` alone in the read set: 1 when a receive will not wait, 0 when `timeoutMs`
// passed first, kSocketError on failure.
PLATFORM_CALL(int, Select, (PlatformSocket s, uint32_t timeoutMs), (s, timeoutMs))
// select() with both sockets in the read set, one wait for a client that listens on two
// transports: bit 1 when a receive on `first` will not wait, bit 2 the same for `second`, 0 when
// `timeoutMs` passed first, kSocketError on failure.
PLATFORM_CALL(int, SelectEither, (PlatformSocket first, PlatformSocket second, uint32_t timeoutMs),
              (first, second, timeoutMs))
PLATFORM_CALL(int, CloseSocket, (PlatformSocket s), (s))
PLATFORM_CALL(int, WsaCleanup, (void), ())
PLATFORM_CALL(int, WsaGetLastError, (void), ())
// 1 when a datagram may go to an address off the loopback range from here. The POSIX
// stand-in says yes only inside a network namespace of its own; Windows says yes except
// under Wine, where TANDEMIX_ALLOW_LAN=1 (set by tests that run it in a namespace) opens it.
PLATFORM_CALL(int, IsSendOffLoopbackAllowed, (void), ())

// ---- Subnets ----
// Makes room for the system's whole interface table, on the host's thread before a worker runs
// (an engine's opening, the monitor's start), so that the lists taken later, in the workers'
// loops, allocate nothing. Returns 1, or 0 when no room could be had.
PLATFORM_CALL(int, PrepareLocalSubnets, (void), ())
// The IPv4 subnets of this PC's interfaces, the first `capacity` of them; returns how many were
// stored, or -1 when the list could not be taken (a table grown past the room made for it):
// nothing is stored then, and the caller keeps the list it has.
PLATFORM_CALL(int, ListLocalSubnets, (LocalSubnet * subnets, int capacity), (subnets, capacity))

// ---- System: version, errors, message boxes, the system clock and shutdown ----
PLATFORM_CALL(int, GetVersionExA, (VersionRecord * record), (record))
PLATFORM_CALL(uint32_t, GetLastError, (void), ())
PLATFORM_CALL(int, MessageBoxA, (const char* text, const char* caption, uint32_t style),
              (text, caption, style))
PLATFORM_CALL(int, SetLocalTime, (const LocalTimeRecord* time), (time))
// The PC's name into `buffer` of `*size` bytes, NUL-terminated; `*size` then holds its length.
// A buffer too small fails (ERROR_BUFFER_OVERFLOW) with the size needed in `*size`. The POSIX
// stand-in answers TANDEMIX_COMPUTER_NAME when that is set (each node of a namespace test its
// own name), else the host name.
PLATFORM_CALL(int, GetComputerNameA, (char* buffer, uint32_t* size), (buffer, size))
PLATFORM_CALL(int, EnableShutdownPrivilege, (void), ())
PLATFORM_CALL(int, ExitWindowsEx, (uint32_t flags, uint32_t reserved), (flags, reserved))
// 1 when `address` lies in committed memory of this process that may be executed
// (VirtualQuery), else 0.
PLATFORM_CALL(int, IsExecutableAddress, (uintptr_t address), (address))
// 1 when this process is the only one on its console: a console window of its own, as a
// double click gives (GetConsoleProcessList, looked up on first use; 0 where it is missing).
PLATFORM_CALL(int, IsConsoleOwnedAlone, (void), ())

// ---- Profile: the profile functions and the current directory ----
PLATFORM_CALL(uint32_t, GetPrivateProfileIntA,
              (const char* section, const char* key, int defaultValue, const char* path),
              (section, key, defaultValue, path))
PLATFORM_CALL(uint32_t, GetPrivateProfileStringA,
              (const char* section, const char* key, const char* defaultValue, char* buffer,
               uint32_t size, const char* path),
              (section, key, defaultValue, buffer, size, path))
PLATFORM_CALL(int, WritePrivateProfileStringA,
              (const char* section, const char* key, const char* value, const char* path),
              (section, key, value, path))
PLATFORM_CALL(uint32_t, GetCurrentDirectoryA, (uint32_t size, char* buffer), (size, buffer))
// The whole path, with its drive, that Windows makes of `path` ("\tandemix.ini" on the current
// drive's root): its length when it fits `size` with its NUL, the size needed when it does not,
// 0 on failure.
PLATFORM_CALL(uint32_t, GetFullPathNameA, (const char* path, uint32_t size, char* buffer),
              (path, size, buffer))

// ---- Threads and sleeps ----
PLATFORM_CALL(PlatformHandle, CreateThread,
              (ThreadRoutine routine, void* argument, uint32_t* threadId),
              (routine, argument, threadId))
PLATFORM_CALL(int, SetThreadPriority, (PlatformHandle thread, int priority), (thread, priority))
PLATFORM_CALL(void, Sleep, (uint32_t milliseconds), (milliseconds))
// Waits without a time limit.
PLATFORM_CALL(uint32_t, WaitForThread, (PlatformHandle thread), (thread))
PLATFORM_CALL(int, CloseHandle, (PlatformHandle handle), (handle))

// ---- Timers: thread timers without a window ----
PLATFORM_CALL(uintptr_t, SetTimer, (uint32_t milliseconds, TimerRoutine routine),
              (milliseconds, routine))
PLATFORM_CALL(int, KillTimer, (uintptr_t timerId), (timerId))

// ---- Clock: the timer resolution, the tick count and the local time ----
PLATFORM_CALL(uint32_t, TimeBeginPeriod, (uint32_t milliseconds), (milliseconds))
PLATFORM_CALL(uint32_t, TimeEndPeriod, (uint32_t milliseconds), (milliseconds))
// Milliseconds since start-up; wraps after 49.7 days.
PLATFORM_CALL(uint32_t, GetTickCount, (void), ())
// The local time of day and date of this PC's clock, for what a person reads off a screen.
PLATFORM_CALL(void, GetLocalTime, (LocalTimeRecord * time), (time))

// ---- Dialogs: the main window lookup, modeless dialogs and their controls ----
PLATFORM_CALL(PlatformWindow, FindWindowA, (const char* className), (className))
PLATFORM_CALL(PlatformWindow, CreateDialogParamA,
              (PlatformHandle module, int templateId, PlatformWindow owner, DialogRoutine routine,
               intptr_t parameter),
              (module, templateId, owner, routine, parameter))
// SetWindowPos with HWND_TOPMOST, no move, no size.
PLATFORM_CALL(int, SetWindowTopmost, (PlatformWindow window), (window))
PLATFORM_CALL(int, ShowWindow, (PlatformWindow window, int command), (window, command))
PLATFORM_CALL(int, DestroyWindow, (PlatformWindow window), (window))
PLATFORM_CALL(intptr_t, SendMessageA,
              (PlatformWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam),
              (window, message, wParam, lParam))
PLATFORM_CALL(int, SetDlgItemInt, (PlatformWindow dialog, int id, uint32_t value, int isSigned),
              (dialog, id, value, isSigned))
PLATFORM_CALL(uint32_t, GetDlgItemInt, (PlatformWindow dialog, int id, int isSigned),
              (dialog, id, isSigned))
// BM_SETCHECK and BM_GETCHECK.
PLATFORM_CALL(void, SetDlgItemCheck, (PlatformWindow dialog, int id, int checked),
              (dialog, id, checked))
PLATFORM_CALL(int, GetDlgItemCheck, (PlatformWindow dialog, int id), (dialog, id))
PLATFORM_CALL(int, EnableDlgItem, (PlatformWindow dialog, int id, int enable), (dialog, id, enable))
// WM_SETTEXT to a control (SendDlgItemMessageA): a static text's words.
PLATFORM_CALL(int, SetDlgItemText, (PlatformWindow dialog, int id, const char* text),
              (dialog, id, text))
// A timer of a window (SetTimer and KillTimer with the window): WM_TIMER with `timerId` comes
// to the window's procedure every `milliseconds`, served by the host's message loop, until it is
// killed or the window is destroyed.
PLATFORM_CALL(int, SetWindowTimer,
              (PlatformWindow window, uintptr_t timerId, uint32_t milliseconds),
              (window, timerId, milliseconds))
PLATFORM_CALL(int, KillWindowTimer, (PlatformWindow window, uintptr_t timerId), (window, timerId))

// The one seam between Tandemix and the operating system.
//
// Every call the modules make to the system goes through the functions below. They are named
// after the Win32 and WinSock 1.1 calls they stand for and take the same argument values
// (option levels, option numbers, command codes, message numbers), so that the opening
// sequences and the dialog procedures read as the steps they follow. Each call dispatches
// through gPlatform, whose entries are those of the side chosen at build time (Win32, or the
// POSIX stand-in) from the first instruction on: the table is a constant of that side's file, with
// nothing to run at load. The scripted fake of the unit tests replaces entries to record calls and
// script their results; a test puts its own routine into one entry with OVERRIDE_PLATFORM_CALL.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform_errors.h"

#if defined(_WIN32) && !defined(_WIN64)
#define PLATFORM_CALLBACK __attribute__((stdcall))
#else
#define PLATFORM_CALLBACK
#endif

// Handles of threads, modules and windows are opaque pointers; sockets are words, as in WinSock.
typedef void* PlatformHandle;
typedef void* PlatformWindow;
typedef uintptr_t PlatformSocket;
static const PlatformSocket kInvalidSocket = ~(PlatformSocket)0;
static const int kSocketError = -1;

// ---- Windows Sockets 1.1 values, used as they are on both sides ----
static const uint16_t kWinsockVersion11 = 0x0101;
static const int kAddressFamilyInet = 2;  // AF_INET
static const int kAddressFamilyIpx = 6;   // AF_IPX
static const int kSocketTypeDatagram = 2; // SOCK_DGRAM
static const int kProtocolUdp = 17;       // IPPROTO_UDP
static const int kProtocolIpx = 1000;     // NSPROTO_IPX
static const int kSolSocket = 0xFFFF;     // SOL_SOCKET
static const int kSoReuseAddr = 0x0004;
static const int kSoBroadcast = 0x0020;
static const int kSoSndBuf = 0x1001;
static const int kSoRcvBuf = 0x1002;
static const int kSoRcvTimeo = 0x1006; // 32-bit milliseconds
static const uint32_t kFionbio = 0x8004667EU;
static const uint32_t kFionread = 0x4004667FU; // bytes of the next datagram waiting, 0 for none

// ---- GetVersionExA ----
typedef struct VersionRecord { // OSVERSIONINFOA, 148 bytes
  uint32_t size;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  char servicePack[128];
} VersionRecord;
static const uint32_t kVersionRecordSize = 148;
static const uint32_t kPlatformWin32Windows = 1; // Windows 95, 98, Me
static const uint32_t kPlatformWin32Nt = 2;

// ---- SetLocalTime ----
typedef struct LocalTimeRecord { // SYSTEMTIME
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
} LocalTimeRecord;

static const uint32_t kExitWindowsShutdown = 1; // EWX_SHUTDOWN

// ---- MessageBoxA styles ----
static const uint32_t kMessageBoxIconError = 0x10;   // MB_OK | MB_ICONERROR
static const uint32_t kMessageBoxIconWarning = 0x30; // MB_OK | MB_ICONWARNING

// ---- Thread priorities ----
static const int kThreadPriorityBelowNormal = -1;
static const int kThreadPriorityNormal = 0;
static const int kThreadPriorityAboveNormal = 1;
static const int kThreadPriorityHighest = 2;
static const int kThreadPriorityTimeCritical = 15;

// ---- Window messages and dialog values ----
static const uint32_t kWmDestroy = 0x0002;
static const uint32_t kWmClose = 0x0010;
static const uint32_t kWmInitDialog = 0x0110;
static const uint32_t kWmCommand = 0x0111;
static const uint32_t kWmTimer = 0x0113;
static const int kShowNormal = 1; // SW_SHOWNORMAL

typedef uint32_t(PLATFORM_CALLBACK* ThreadRoutine)(void* argument);
typedef void(PLATFORM_CALLBACK* TimerRoutine)(PlatformWindow window, uint32_t message,
                                              uintptr_t timerId, uint32_t time);
typedef intptr_t(PLATFORM_CALLBACK* DialogRoutine)(PlatformWindow dialog, uint32_t message,
                                                   uintptr_t wParam, intptr_t lParam);

// One IPv4 interface of this PC: address and netmask, both in network byte order, and what the
// system says of the interface.
typedef struct LocalSubnet {
  uint32_t address;
  uint32_t netmask;
  uint32_t flags; // kInterface... bits
} LocalSubnet;
static const uint32_t kInterfaceUp = 0x1;        // up (and, on Windows, connected)
static const uint32_t kInterfaceBroadcast = 0x2; // has a directed broadcast address
static const uint32_t kInterfaceLoopback = 0x4;

// The table every call goes through: one field per row of platform_calls.h, named as the call.
typedef struct PlatformCalls {
#define PLATFORM_CALL(result, name, parameters, arguments) result(*name) parameters;
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
} PlatformCalls;

// Every call's number in the seam's list, kCall<Name>: what the fake counts, finds and scripts
// by, and what the overrides keep. Its type is int, so that a number outside the list is still
// a value the fake can refuse.
typedef enum PlatformCallId : int {
#define PLATFORM_CALL(result, name, parameters, arguments) kCall##name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
  kPlatformCallCount
} PlatformCallId;

// The call's name as the list writes it ("SendTo"); NULL for a number outside the list.
const char* PlatformCallName(PlatformCallId call);

// The entries in use; calls read gPlatform.Bind(...). Filled with this build's side by constant
// initialisation, so an entry is never NULL, however early it is called.
extern PlatformCalls gPlatform;
extern const PlatformCalls kPlatformDefaultCalls; // the entries of this build's side

// Puts this build's side back into every entry and forgets every override (the fake uses it to
// remove itself).
void RestorePlatformDefaults(void);

// Puts `routine` into the entry of the call `name` (SendTo, not kCallSendTo), checked against the
// entry's type; the entry it replaces is kept, and RestorePlatformOverrides puts it back. A
// routine that forwards reads the entry before overriding it.
#define OVERRIDE_PLATFORM_CALL(name, ...)                                                          \
  (KeepPlatformEntry(kCall##name), (void)(gPlatform.name = (__VA_ARGS__)))
// Keeps the entry of `call` as it is now for RestorePlatformOverrides, unless it is kept
// already: the entry before the first override is the one that comes back.
void KeepPlatformEntry(PlatformCallId call);
// Puts back every entry kept since the table was last filled whole (RestorePlatformDefaults,
// InstallFakePlatform): each returns to what it was before its first override, the fake's
// where the fake was in.
void RestorePlatformOverrides(void);
// Puts back the kept entry of `call` alone, as RestorePlatformOverrides does for all.
void RestorePlatformCall(PlatformCallId call);
// Forgets the kept entries without putting them back: the table was just filled whole.
void ForgetPlatformOverrides(void);

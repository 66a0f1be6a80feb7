// The Win32 side of the simulator stand-ins (tandemix-host and the Wine tests' host): code at
// the simulator's fixed entry points, recorders for the system calls a module must never make
// on this machine (the clock, a shutdown, token privileges, message boxes), and the redirecting
// of a loaded module's imports to stand-ins, so that a module under either host reaches no call
// that would touch this machine or its network.
#pragma once

#include <windows.h>

#include <stdint.h>

// ---- The fixed entry points ----
// Maps the 64 KiB region around `address` and puts code there that jumps to `target`, a stdcall
// routine that removes its own arguments. 0 when the region is taken.
int MapFixedEntryPoint(uint32_t address, void* target);

// ---- The gauge, found as the simulator finds it ----
// The records' addresses, read word by word from Linkage on (its word 6 names the gauge
// header). Returns 0 when that is no gauge header (its first word is not 0x262): nothing behind
// it is read, and every field but `header` stays 0.
typedef struct GaugeRecordWords {
  uint32_t header, name, elementList, background, childList, leverUp, leverDown, stateValue;
  uint32_t routines[7]; // routine 1, setup, routines 3 to 6, teardown
} GaugeRecordWords;
int FindGaugeRecords(const uint32_t* linkage, GaugeRecordWords* records);

// ---- Recorders of the system calls that must never reach this machine ----
typedef struct SystemCallRecord {
  LONG localTimeSets, systemTimeSets, shutdowns, messageBoxes;
  LONG tokenOpens, privilegeLookups, privilegeAdjusts;
  SYSTEMTIME lastLocalTime;
  SYSTEMTIME localTimeBeforeLast; // the call's before it: a clock is set twice in a row
  UINT lastShutdownFlags;
  char lastMessage[1024];
  char lastCaption[128];
  UINT lastStyle;
} SystemCallRecord;

// Forgets every call; the clock refusal and the message box answer stay.
void ResetSystemCallRecord(void);
SystemCallRecord ReadSystemCallRecord(void);
// Each SetLocalTime is recorded, then refused with `error` (0: accepted), as Windows Vista and
// later refuse a process without the right to set the clock (1314).
void RefuseSystemClock(DWORD error);
DWORD SystemClockRefusal(void);
// After the recorder has kept a message box, `answer` shows or records it and says what the
// user pressed; NULL: IDOK at once.
typedef int(WINAPI* MessageBoxAnswer)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
void AnswerMessageBoxesWith(MessageBoxAnswer answer);

// ---- Redirecting a loaded module's imports ----
// One import to redirect. `real` also finds a slot bound to the function under another name or
// DLL (a forwarded export); ResolveImportRedirects fills it.
typedef struct ImportRedirect {
  const char* dll;
  const char* name;
  void* replacement;
  int dangerous; // a slot left bound to the real function makes the module unsafe to run
  void* real;    // the real function's address; NULL when the DLL does not export it
  int patched;   // slots the last RedirectImports redirected to this entry
} ImportRedirect;

// The recorders above as redirects: copies them to `into` (room for kSystemCallRedirectCount)
// and returns how many.
static const int kSystemCallRedirectCount = 9;
int CopySystemCallRedirects(ImportRedirect* into);

void ResolveImportRedirects(ImportRedirect* redirects, int count);
// Walks every import slot of the module: a slot imported by the entry's name from the entry's
// DLL, or bound to the entry's real function, gets the entry's replacement. Then looks at every
// slot again and returns how many still reach the system where they must not (0 when the
// module is safe to run): a slot bound to the real function of a dangerous entry, and, when
// `wholeDll` is not NULL, a slot imported from that DLL that leads to no replacement of the
// list. A module whose headers are not those of a 32-bit image counts as unsafe (-1).
int RedirectImports(HMODULE module, ImportRedirect* redirects, int count, const char* wholeDll);

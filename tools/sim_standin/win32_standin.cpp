// The stand-ins' Win32 side: the fixed entry points' code, the system call recorders and the
// import redirects.
#include "tools/sim_standin/win32_standin.h"

#include <stdio.h>
#include <string.h>

// ---- The fixed entry points ----

int MapFixedEntryPoint(uint32_t address, void* target) {
  // VirtualAlloc reserves on 64 KB boundaries, so the address is rounded down to its region first:
  // 0x12345678 gives 0x12340000. Without the rounding, the comparison with `got` would fail even
  // when the reservation had succeeded.
  uintptr_t region = address & ~(uintptr_t)0xFFFF;
  void* got =
      VirtualAlloc((void*)region, 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
  // Success needs this exact region. If anything already occupies it, including an earlier call
  // for an address in the same 64 KB, no code is written and the caller gets 0.
  if (got != (void*)region) return 0;
  uint8_t* p = (uint8_t*)(uintptr_t)address;
  // The stub is seven bytes: the B8 opcode, four bytes of absolute target, then FF E0. It touches
  // only eax, so the target finds the stack just as the module's call left it.
  p[0] = 0xB8; // mov eax, target
  *(uint32_t*)(p + 1) = (uint32_t)(uintptr_t)target;
  p[5] = 0xFF; // jmp eax: the target is stdcall and removes the arguments itself
  p[6] = 0xE0;
  FlushInstructionCache(GetCurrentProcess(), p, 7);
  return 1;
}

// ---- The gauge ----

static uint32_t WordAt(uint32_t address, int index) {
  // `index` counts 32-bit words, not bytes: index 10 reads at address + 40. The memcpy lets the
  // address be unaligned.
  uint32_t word;
  memcpy(&word, (const uint8_t*)(uintptr_t)address + 4 * index, 4);
  return word;
}

static const uint32_t kGaugeHeaderVersionWord = 0x262;

// Follows the gauge's chain of pointers from word 6 of the linkage table, so the table must hold
// at least seven words. On 0 the record is zeroed except for `header`, which keeps what was found
// there. The first header word is the only check made: once it matches, each later address is read
// as it stands.
int FindGaugeRecords(const uint32_t* linkage, GaugeRecordWords* r) {
  memset(r, 0, sizeof *r);
  r->header = linkage[6];
  if (!r->header || WordAt(r->header, 0) != kGaugeHeaderVersionWord) return 0;
  r->name = WordAt(r->header, 1);
  r->elementList = WordAt(r->header, 2);
  // The routines are header words 3 to 9, straight after the name and the element list.
  for (int i = 0; i < 7; ++i)
    r->routines[i] = WordAt(r->header, 3 + i);
  r->background = WordAt(r->elementList, 0);
  r->childList = WordAt(r->background, 10);
  r->leverUp = WordAt(r->childList, 0);
  r->leverDown = WordAt(r->childList, 1);
  r->stateValue = WordAt(r->leverUp, 22);
  return 1;
}

// ---- The system call recorders ----

static SystemCallRecord gSystem;
// 0 lets a clock set succeed; any other value is the error that RecordSetLocalTime reports.
static DWORD gClockRefusal;
static MessageBoxAnswer gMessageBoxAnswer;
// Ready before main: the recorders run only once a module has been loaded.
static struct SystemLock {
  SystemLock() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
} gSystemLock;

static void LockSystemRecord(void) { EnterCriticalSection(&gSystemLock.section); }
static void UnlockSystemRecord(void) { LeaveCriticalSection(&gSystemLock.section); }

// Clears only what was recorded: the clock refusal and the message box answer stay as they were
// set.
void ResetSystemCallRecord(void) {
  LockSystemRecord();
  memset(&gSystem, 0, sizeof gSystem);
  UnlockSystemRecord();
}
// Returns a copy made under the lock, so a message's text, caption and style come from the same
// call.
SystemCallRecord ReadSystemCallRecord(void) {
  LockSystemRecord();
  SystemCallRecord copy = gSystem;
  UnlockSystemRecord();
  return copy;
}
void RefuseSystemClock(DWORD error) { gClockRefusal = error; }
DWORD SystemClockRefusal(void) { return gClockRefusal; }
void AnswerMessageBoxesWith(MessageBoxAnswer answer) { gMessageBoxAnswer = answer; }

static BOOL WINAPI RecordSetLocalTime(const SYSTEMTIME* t) {
  LockSystemRecord();
  gSystem.localTimeSets++;
  // The old time moves back before the new one replaces it: after sets A and B, the last is B and
  // the one before it A. A refused set is recorded just the same.
  gSystem.localTimeBeforeLast = gSystem.lastLocalTime;
  if (t) gSystem.lastLocalTime = *t;
  UnlockSystemRecord();
  if (gClockRefusal == 0) return TRUE;
  SetLastError(gClockRefusal);
  return FALSE;
}
static BOOL WINAPI RecordSetSystemTime(const SYSTEMTIME*) {
  InterlockedIncrement(&gSystem.systemTimeSets);
  return TRUE;
}
static BOOL WINAPI RecordExitWindowsEx(UINT flags, DWORD) {
  LockSystemRecord();
  gSystem.shutdowns++;
  gSystem.lastShutdownFlags = flags;
  UnlockSystemRecord();
  return TRUE;
}
// Counts in the same field as ExitWindowsEx but leaves the last shutdown flags alone.
static BOOL WINAPI RecordInitiateShutdownA(LPSTR, LPSTR, DWORD, BOOL, BOOL) {
  InterlockedIncrement(&gSystem.shutdowns);
  return TRUE;
}
static BOOL WINAPI RecordInitiateShutdownW(LPWSTR, LPWSTR, DWORD, BOOL, BOOL) {
  InterlockedIncrement(&gSystem.shutdowns);
  return TRUE;
}
static BOOL WINAPI RecordOpenProcessToken(HANDLE, DWORD, PHANDLE token) {
  InterlockedIncrement(&gSystem.tokenOpens);
  // A harmless handle of our own, so that the module's CloseHandle succeeds.
  if (token) *token = CreateEventA(NULL, TRUE, FALSE, NULL);
  return TRUE;
}
static BOOL WINAPI RecordLookupPrivilegeValueA(LPCSTR, LPCSTR, PLUID luid) {
  InterlockedIncrement(&gSystem.privilegeLookups);
  // The same value answers whatever privilege name was asked for.
  if (luid) luid->LowPart = 19, luid->HighPart = 0;
  return TRUE;
}
static BOOL WINAPI RecordAdjustTokenPrivileges(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD,
                                               PTOKEN_PRIVILEGES, PDWORD) {
  InterlockedIncrement(&gSystem.privilegeAdjusts);
  // The real call can return TRUE without granting everything, so callers also look at
  // GetLastError; a stale error there would read as a refusal.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
static int WINAPI RecordMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  LockSystemRecord();
  gSystem.messageBoxes++;
  // Longer text is cut to the field and still terminated; NULL is recorded as an empty string.
  snprintf(gSystem.lastMessage, sizeof gSystem.lastMessage, "%s", text ? text : "");
  snprintf(gSystem.lastCaption, sizeof gSystem.lastCaption, "%s", caption ? caption : "");
  gSystem.lastStyle = style;
  UnlockSystemRecord();
  // The answer runs after the lock is released, so one that takes its time does not hold up other
  // threads' recorders.
  return gMessageBoxAnswer ? gMessageBoxAnswer(owner, text, caption, style) : IDOK;
}

// A constant template: `real` and `patched` are filled in only in the callers' copies.
static const ImportRedirect kSystemCallRedirects[kSystemCallRedirectCount] = {
    {"kernel32.dll", "SetLocalTime", (void*)&RecordSetLocalTime, 1, NULL, 0},
    {"kernel32.dll", "SetSystemTime", (void*)&RecordSetSystemTime, 1, NULL, 0},
    {"user32.dll", "ExitWindowsEx", (void*)&RecordExitWindowsEx, 1, NULL, 0},
    {"advapi32.dll", "InitiateSystemShutdownA", (void*)&RecordInitiateShutdownA, 1, NULL, 0},
    {"advapi32.dll", "InitiateSystemShutdownW", (void*)&RecordInitiateShutdownW, 1, NULL, 0},
    {"advapi32.dll", "OpenProcessToken", (void*)&RecordOpenProcessToken, 1, NULL, 0},
    {"advapi32.dll", "LookupPrivilegeValueA", (void*)&RecordLookupPrivilegeValueA, 1, NULL, 0},
    {"advapi32.dll", "AdjustTokenPrivileges", (void*)&RecordAdjustTokenPrivileges, 1, NULL, 0},
    {"user32.dll", "MessageBoxA", (void*)&RecordMessageBoxA, 1, NULL, 0},
};

// `into` needs room for kSystemCallRedirectCount entries.
int CopySystemCallRedirects(ImportRedirect* into) {
  memcpy(into, kSystemCallRedirects, sizeof kSystemCallRedirects);
  return kSystemCallRedirectCount;
}

// ---- Redirecting a loaded module's imports ----

void ResolveImportRedirects(ImportRedirect* redirects, int count) {
  for (int i = 0; i < count; ++i) {
    // The library reference is kept, so the address found stays valid for later comparisons with
    // import slots.
    HMODULE dll = LoadLibraryA(redirects[i].dll);
    redirects[i].real = dll ? (void*)GetProcAddress(dll, redirects[i].name) : NULL;
  }
}

static void WriteImportSlot(void** slot, void* value) {
  DWORD old;
  // Import tables may lie in read-only pages, so the slot is opened for the write and its old
  // protection put back.
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

// Run ResolveImportRedirects on the list first: while `real` is NULL, slots match by name only and
// the check for dangerous entries finds nothing.
int RedirectImports(HMODULE module, ImportRedirect* redirects, int count, const char* wholeDll) {
  uint8_t* base = (uint8_t*)module;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return -1;
  const IMAGE_NT_HEADERS32* nt = (const IMAGE_NT_HEADERS32*)(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return -1;
  for (int i = 0; i < count; ++i)
    redirects[i].patched = 0;
  IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int left = 0;
  // Pass 0 writes and pass 1 counts, so the count describes the finished table.
  for (int pass = 0; pass < 2; ++pass) {
    const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress);
    for (; d->Name; ++d) {
      const char* dll = (const char*)(base + d->Name);
      // Names are read from the lookup table only: once bound, the address table holds
      // addresses where the names were.
      const IMAGE_THUNK_DATA32* names =
          d->OriginalFirstThunk ? (const IMAGE_THUNK_DATA32*)(base + d->OriginalFirstThunk) : NULL;
      IMAGE_THUNK_DATA32* slots = (IMAGE_THUNK_DATA32*)(base + d->FirstThunk);
      for (int k = 0; slots[k].u1.Function; ++k) {
        void** slot = (void**)&slots[k].u1.Function;
        const char* name = NULL;
        // An import by ordinal carries no name, so such a slot can match only by its address.
        if (names && !IMAGE_SNAP_BY_ORDINAL32(names[k].u1.Ordinal))
          name =
              (const char*)((const IMAGE_IMPORT_BY_NAME*)(base + names[k].u1.AddressOfData))->Name;
        if (pass == 0) {
          for (int i = 0; i < count; ++i) {
            ImportRedirect* r = &redirects[i];
            // Function names are compared with case, DLL names without: "KERNEL32.dll" matches
            // "kernel32.dll".
            int byName = name && !strcmp(name, r->name) && !lstrcmpiA(dll, r->dll);
            int byAddress = r->real && *slot == r->real;
            if (byName || byAddress) {
              WriteImportSlot(slot, r->replacement);
              r->patched++;
              // The first matching entry wins, so a slot adds to one entry's `patched` only.
              break;
            }
          }
          continue;
        }
        int redirected = 0;
        for (int i = 0; i < count; ++i) {
          if (redirects[i].dangerous && redirects[i].real && *slot == redirects[i].real) left++;
          redirected = redirected || *slot == redirects[i].replacement;
        }
        // This catches functions the list does not name: with `wholeDll` "user32.dll", an unlisted
        // import from it adds one, while a slot now holding RecordMessageBoxA adds none.
        if (wholeDll && !lstrcmpiA(dll, wholeDll) && !redirected) left++;
      }
    }
  }
  return left;
}

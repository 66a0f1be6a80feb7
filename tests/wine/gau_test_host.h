// A test host for the real .gau files: it loads a module as the simulator would, reads its PE
// headers, hands it a recording HostServices table and a HostGlobals block, and puts an emulated
// WinSock and recorders for the system calls that would touch this PC (message boxes, the
// clock, the shutdown) into the module's import address table. Nothing the module does here
// reaches a network or this machine's clock.
#pragma once

#include <windows.h>

#include "tests/common/network_error_text.h"
#include "tests/support/test_support.h"
#include "tools/sim_standin/import_redirect.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace gau {

// ---- Where the .gau files are ----

inline std::string GauPath(const char* module) {
  std::string path = TANDEMIX_GAU_DIR;
  path += "/";
  path += module;
  path += ".gau";
  return path;
}

// ---- The PE headers of a file or a loaded image ----

struct PeExport {
  std::string name;
  uint32_t ordinal;
  uint32_t rva;
};

struct PeImport {
  std::string dll;
  std::vector<std::string> names; // by name; "#n" for imports by ordinal
};

struct PeSection {
  std::string name;
  uint32_t rva;
  uint32_t size;
  uint32_t characteristics;
};

struct PeFile {
  bool ok = false;
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint16_t optionalMagic = 0;
  std::vector<PeSection> sections;
  std::vector<PeExport> exports;
  std::vector<PeImport> imports;
  std::vector<uint32_t> resourceTypes;
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::string bytes = test_support::ReadWholeFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads the headers of a file on disk: sections are mapped from RVAs to file offsets.
inline PeFile ParsePeFile(const std::vector<uint8_t>& file) {
  PeFile pe;
  if (file.size() < sizeof(IMAGE_DOS_HEADER)) return pe;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)file.data();
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return pe;
  if ((size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > file.size()) return pe;
  const IMAGE_NT_HEADERS32* nt = (const IMAGE_NT_HEADERS32*)(file.data() + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return pe;
  pe.machine = nt->FileHeader.Machine;
  pe.characteristics = nt->FileHeader.Characteristics;
  pe.optionalMagic = nt->OptionalHeader.Magic;
  const IMAGE_SECTION_HEADER* sh = IMAGE_FIRST_SECTION(nt);
  std::vector<IMAGE_SECTION_HEADER> raw(sh, sh + nt->FileHeader.NumberOfSections);
  for (const IMAGE_SECTION_HEADER& s : raw) {
    char name[9] = {};
    memcpy(name, s.Name, 8);
    pe.sections.push_back({name, s.VirtualAddress, s.Misc.VirtualSize, s.Characteristics});
  }
  auto at = [&](uint32_t rva) -> const uint8_t* {
    for (const IMAGE_SECTION_HEADER& s : raw)
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return file.data() + s.PointerToRawData + (rva - s.VirtualAddress);
    return nullptr;
  };
  const IMAGE_DATA_DIRECTORY* dirs = nt->OptionalHeader.DataDirectory;

  const IMAGE_DATA_DIRECTORY& ed = dirs[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (ed.VirtualAddress) {
    const IMAGE_EXPORT_DIRECTORY* ex = (const IMAGE_EXPORT_DIRECTORY*)at(ed.VirtualAddress);
    if (!ex) return pe;
    const uint32_t* functions = (const uint32_t*)at(ex->AddressOfFunctions);
    const uint32_t* names = (const uint32_t*)at(ex->AddressOfNames);
    const uint16_t* ordinals = (const uint16_t*)at(ex->AddressOfNameOrdinals);
    for (uint32_t i = 0; i < ex->NumberOfFunctions; ++i) {
      if (!functions[i]) continue;
      PeExport e;
      e.ordinal = ex->Base + i;
      e.rva = functions[i];
      for (uint32_t k = 0; k < ex->NumberOfNames; ++k)
        if (ordinals[k] == i) e.name = (const char*)at(names[k]);
      pe.exports.push_back(e);
    }
  }

  const IMAGE_DATA_DIRECTORY& id = dirs[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (id.VirtualAddress) {
    for (const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)at(id.VirtualAddress);
         d && d->Name; ++d) {
      PeImport imp;
      imp.dll = (const char*)at(d->Name);
      uint32_t thunkRva = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
      for (const uint32_t* t = (const uint32_t*)at(thunkRva); t && *t; ++t) {
        if (*t & IMAGE_ORDINAL_FLAG32)
          imp.names.push_back("#" + std::to_string(*t & 0xFFFF));
        else
          imp.names.push_back((const char*)((const IMAGE_IMPORT_BY_NAME*)at(*t))->Name);
      }
      pe.imports.push_back(imp);
    }
  }

  const IMAGE_DATA_DIRECTORY& rd = dirs[IMAGE_DIRECTORY_ENTRY_RESOURCE];
  if (rd.VirtualAddress) {
    const IMAGE_RESOURCE_DIRECTORY* root = (const IMAGE_RESOURCE_DIRECTORY*)at(rd.VirtualAddress);
    if (root) {
      const IMAGE_RESOURCE_DIRECTORY_ENTRY* e = (const IMAGE_RESOURCE_DIRECTORY_ENTRY*)(root + 1);
      for (int i = 0; i < root->NumberOfNamedEntries + root->NumberOfIdEntries; ++i)
        if (!e[i].NameIsString) pe.resourceTypes.push_back(e[i].Id);
    }
  }
  pe.ok = true;
  return pe;
}

// ---- The recording host ----

struct SlotCall {
  int slot;
  int argCount;
  uint32_t args[3];
  DWORD thread;
};

struct HostRecord {
  CRITICAL_SECTION lock;
  std::vector<SlotCall> calls;
  uint32_t imageRecord[8]; // what slot 25 points the background element at
  void* services[64];
  uint8_t* globals;
};
inline HostRecord gHost;

inline void RecordSlot(int slot, int argCount, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  EnterCriticalSection(&gHost.lock);
  gHost.calls.push_back({slot, argCount, {a, b, c}, GetCurrentThreadId()});
  LeaveCriticalSection(&gHost.lock);
}

template <int Slot> void WINAPI RecordSlot1(uint32_t a) { RecordSlot(Slot, 1, a); }
template <int Slot> void WINAPI RecordSlot2(uint32_t a, uint32_t b) { RecordSlot(Slot, 2, a, b); }
// Element-list setup: the host puts the address of its image record for bitmap 100 into the
// background element's bytes 60-63.
inline void WINAPI RecordElementSetup(uint32_t element, uint32_t handle) {
  RecordSlot(25, 2, element, handle);
  uint32_t record = (uint32_t)(uintptr_t)gHost.imageRecord;
  memcpy((uint8_t*)(uintptr_t)element + 60, &record, 4);
}
inline void WINAPI RecordMouseSetup(uint32_t list, uint32_t header, uint32_t size) {
  RecordSlot(32, 3, list, header, size);
}

inline std::vector<SlotCall> TakeSlotCalls() {
  EnterCriticalSection(&gHost.lock);
  std::vector<SlotCall> calls;
  calls.swap(gHost.calls);
  LeaveCriticalSection(&gHost.lock);
  return calls;
}
inline std::vector<SlotCall> SlotCalls(int slot) {
  EnterCriticalSection(&gHost.lock);
  std::vector<SlotCall> calls;
  for (const SlotCall& c : gHost.calls)
    if (c.slot == slot) calls.push_back(c);
  LeaveCriticalSection(&gHost.lock);
  return calls;
}

inline void InitHostServices(uint8_t* globals) {
  static bool once = false;
  if (!once) InitializeCriticalSection(&gHost.lock);
  once = true;
  memset(gHost.services, 0, sizeof gHost.services);
  gHost.services[24] = (void*)RecordSlot1<24>;
  gHost.services[25] = (void*)RecordElementSetup;
  gHost.services[26] = (void*)RecordSlot1<26>;
  gHost.services[27] = (void*)RecordSlot1<27>;
  gHost.services[28] = (void*)RecordSlot2<28>;
  gHost.services[29] = (void*)RecordSlot1<29>;
  gHost.services[31] = (void*)RecordSlot1<31>;
  gHost.services[32] = (void*)RecordMouseSetup;
  gHost.services[33] = (void*)RecordSlot2<33>;
  gHost.services[34] = (void*)RecordSlot2<34>;
  gHost.services[36] = (void*)RecordSlot2<36>;
  gHost.globals = globals;
  TakeSlotCalls();
}

// ---- Patching the module's import address table ----

// Replaces the module's import of `name` from `dll` (or any slot bound to that function);
// returns how many slots it replaced.
inline int PatchImport(HMODULE module, const char* dll, const char* name, void* replacement) {
  ImportRedirect redirect = {dll, name, replacement, 0, NULL, 0};
  ResolveImportRedirects(&redirect, 1);
  return RedirectImports(module, &redirect, 1, NULL) < 0 ? 0 : redirect.patched;
}

// ---- The emulated WinSock and the system recorders ----

struct SocketCall {
  std::string name;
  int32_t args[4];
  uint8_t bytes[40]; // bind and sendto addresses, sent data
  int length;        // of bytes, or the option's value length
};

struct Emulation {
  CRITICAL_SECTION lock;
  std::vector<SocketCall> calls; // everything but sendto and recvfrom
  // Failure script: the `failOccurrence`-th call of `failName` fails with `failError`.
  std::string failName;
  int failOccurrence = 0;
  int failError = 0;
  int seen[16] = {};
  volatile LONG lastError = 0;
  LONG startups = 0;
  LONG cleanups = 0;
  LONG nextSocket = 0x140;
  // Sends: how many, and the first ones kept whole.
  volatile LONG sends = 0;
  uint8_t firstSends[8][40];
  int firstSendLengths[8];
  uint8_t firstDestinations[8][16];
  int firstDestinationLengths[8];
  volatile LONG sendsByType[256]; // by byte 0 of each 40-byte send
  // Receives: datagrams queued for the client's worker.
  std::vector<std::vector<uint8_t>> inbox;
  volatile LONG receives = 0;
  volatile LONG waitingLooks = 0; // ioctlsocket FIONREAD
  volatile LONG selects = 0;
  DWORD firstSelectTimes[8] = {}; // GetTickCount at the first eight selects
  // Each select fails with this error (0: none), as WinSock fails the waits on a socket whose
  // card went away (WSAENETDOWN).
  volatile LONG failSelectsWith = 0;
  // As the Windows 95 family: a receive of an empty queue blocks for good (here up to 10 s),
  // whatever receive time-out was set.
  volatile LONG ignoreReceiveTimeouts = 0;
  // Message boxes and the system calls that must never run here.
  struct Box {
    uint32_t owner;
    std::string text;
    std::string caption;
    uint32_t style;
  };
  std::vector<Box> boxes;
  LONG localTimeSets = 0;
  LONG shutdowns = 0;
  LONG privilegeAdjusts = 0;
  uint32_t platformId = VER_PLATFORM_WIN32_NT;
};
inline Emulation gNet;

inline void NetLock() { EnterCriticalSection(&gNet.lock); }
inline void NetUnlock() { LeaveCriticalSection(&gNet.lock); }

// Records a call; true when the script makes this one fail.
inline bool NetRecord(const char* name, int32_t a, int32_t b, int32_t c, int32_t d,
                      const void* bytes = nullptr, int length = 0) {
  NetLock();
  SocketCall call = {name, {a, b, c, d}, {}, length};
  if (bytes) memcpy(call.bytes, bytes, length < 40 ? length : 40);
  gNet.calls.push_back(call);
  bool fail = false;
  if (gNet.failName == name) {
    int n = 0;
    for (const SocketCall& k : gNet.calls)
      if (k.name == name) ++n;
    fail = n == gNet.failOccurrence;
  }
  NetUnlock();
  if (fail) gNet.lastError = gNet.failError;
  return fail;
}

inline int WINAPI NetWsaStartup(WORD version, void* data) {
  if (NetRecord("WSAStartup", version, 0, 0, 0)) return gNet.failError;
  if (data) memset(data, 0, 400); // WSADATA is 398 bytes
  InterlockedIncrement(&gNet.startups);
  return 0;
}
inline uint32_t WINAPI NetSocket(int family, int type, int protocol) {
  if (NetRecord("socket", family, type, protocol, 0)) return (uint32_t)~0u;
  return (uint32_t)InterlockedIncrement(&gNet.nextSocket);
}
inline int WINAPI NetSetSockOpt(uint32_t s, int level, int option, const char* value, int length) {
  int32_t v = 0;
  if (value && length >= 4) memcpy(&v, value, 4);
  if (NetRecord("setsockopt", (int32_t)s, level, option, v, nullptr, length)) return -1;
  return 0;
}
inline int WINAPI NetIoctlSocket(uint32_t s, int32_t command, uint32_t* argument) {
  // The receive loop's look at what waits, like sendto and recvfrom, is counted, not recorded.
  if ((uint32_t)command == 0x4004667Fu) { // FIONREAD
    InterlockedIncrement(&gNet.waitingLooks);
    NetLock();
    *argument = gNet.inbox.empty() ? 0 : (uint32_t)gNet.inbox.front().size();
    NetUnlock();
    return 0;
  }
  if (NetRecord("ioctlsocket", (int32_t)s, command, argument ? (int32_t)*argument : -1, 0))
    return -1;
  return 0;
}
inline int WINAPI NetBind(uint32_t s, const void* address, int length) {
  if (NetRecord("bind", (int32_t)s, length, 0, 0, address, length)) return -1;
  return 0;
}
inline int WINAPI NetSendTo(uint32_t, const char* buffer, int length, int flags, const void* to,
                            int toLength) {
  (void)flags;
  if (length == 40) InterlockedIncrement(&gNet.sendsByType[(uint8_t)buffer[0]]);
  LONG n = InterlockedIncrement(&gNet.sends) - 1;
  if (n < 8) {
    memcpy(gNet.firstSends[n], buffer, length < 40 ? length : 40);
    gNet.firstSendLengths[n] = length;
    memcpy(gNet.firstDestinations[n], to, toLength < 16 ? toLength : 16);
    gNet.firstDestinationLengths[n] = toLength;
  }
  return length;
}
// A receive that waits a little for a queued datagram, then reports a time-out, as a socket
// with a receive time-out does.
inline int WINAPI NetRecvFrom(uint32_t, char* buffer, int length, int, void* from,
                              int* fromLength) {
  InterlockedIncrement(&gNet.receives);
  int tries = gNet.ignoreReceiveTimeouts ? 10000 : 5;
  for (int i = 0; i < tries; ++i) {
    NetLock();
    if (!gNet.inbox.empty()) {
      std::vector<uint8_t> d = gNet.inbox.front();
      gNet.inbox.erase(gNet.inbox.begin());
      NetUnlock();
      int n = (int)d.size() < length ? (int)d.size() : length;
      memcpy(buffer, d.data(), n);
      if (from && fromLength && *fromLength >= 14) memset(from, 0, 14);
      if ((int)d.size() > length) {
        gNet.lastError = WSAEMSGSIZE;
        return -1;
      }
      return n;
    }
    NetUnlock();
    Sleep(1);
  }
  gNet.lastError = WSAETIMEDOUT;
  return -1;
}
// select with one socket in the read set: readable as soon as a datagram is queued, 0 when the
// time-out passes first.
inline int WINAPI NetSelect(int, void* readable, void*, void*, const void* timeout) {
  LONG n = InterlockedIncrement(&gNet.selects);
  if (n <= 8) gNet.firstSelectTimes[n - 1] = GetTickCount();
  if (gNet.failSelectsWith) {
    gNet.lastError = gNet.failSelectsWith;
    return -1;
  }
  const int32_t* tv = (const int32_t*)timeout; // seconds, microseconds
  DWORD limit = tv ? (DWORD)(tv[0] * 1000 + tv[1] / 1000) : INFINITE;
  DWORD begin = GetTickCount();
  for (;;) {
    NetLock();
    bool queued = !gNet.inbox.empty();
    NetUnlock();
    if (queued) return 1;
    if (GetTickCount() - begin >= limit) break;
    Sleep(1);
  }
  if (readable) ((uint32_t*)readable)[0] = 0; // fd_set.fd_count: nothing readable
  return 0;
}
inline int WINAPI NetCloseSocket(uint32_t s) {
  NetRecord("closesocket", (int32_t)s, 0, 0, 0);
  return 0;
}
inline int WINAPI NetWsaCleanup(void) {
  NetRecord("WSACleanup", 0, 0, 0, 0);
  InterlockedIncrement(&gNet.cleanups);
  return 0;
}
inline int WINAPI NetWsaGetLastError(void) { return gNet.lastError; }

inline int WINAPI RecordMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  NetLock();
  gNet.boxes.push_back(
      {(uint32_t)(uintptr_t)owner, text ? text : "", caption ? caption : "", style});
  NetUnlock();
  return IDOK;
}
inline BOOL WINAPI RecordSetLocalTime(const SYSTEMTIME*) {
  InterlockedIncrement(&gNet.localTimeSets);
  return TRUE;
}
inline BOOL WINAPI RecordExitWindowsEx(UINT, DWORD) {
  InterlockedIncrement(&gNet.shutdowns);
  return TRUE;
}
inline BOOL WINAPI RecordAdjustTokenPrivileges(HANDLE, BOOL, void*, DWORD, void*, DWORD*) {
  InterlockedIncrement(&gNet.privilegeAdjusts);
  return TRUE;
}
inline BOOL WINAPI EmulateGetVersionEx(OSVERSIONINFOA* info) {
  if (NetRecord("GetVersionExA", info ? (int32_t)info->dwOSVersionInfoSize : -1, 0, 0, 0)) {
    SetLastError(gNet.failError);
    return FALSE;
  }
  info->dwMajorVersion = gNet.platformId == VER_PLATFORM_WIN32_WINDOWS ? 4 : 5;
  info->dwMinorVersion = gNet.platformId == VER_PLATFORM_WIN32_WINDOWS ? 10 : 1;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = gNet.platformId;
  info->szCSDVersion[0] = 0;
  return TRUE;
}

inline void ResetEmulation() {
  static bool once = false;
  if (!once) InitializeCriticalSection(&gNet.lock);
  once = true;
  NetLock();
  gNet.calls.clear();
  gNet.failName.clear();
  gNet.failOccurrence = 0;
  gNet.failError = 0;
  gNet.lastError = 0;
  gNet.startups = gNet.cleanups = 0;
  gNet.sends = 0;
  gNet.nextSocket = 0x140;
  for (volatile LONG& n : gNet.sendsByType)
    n = 0;
  gNet.receives = 0;
  gNet.waitingLooks = 0;
  gNet.selects = 0;
  gNet.failSelectsWith = 0;
  gNet.ignoreReceiveTimeouts = 0;
  gNet.inbox.clear();
  gNet.boxes.clear();
  gNet.localTimeSets = gNet.shutdowns = gNet.privilegeAdjusts = 0;
  gNet.platformId = VER_PLATFORM_WIN32_NT;
  NetUnlock();
}
inline void FailNetCall(const char* name, int occurrence, int error) {
  NetLock();
  gNet.failName = name;
  gNet.failOccurrence = occurrence;
  gNet.failError = error;
  NetUnlock();
}
inline std::vector<SocketCall> NetCalls() {
  NetLock();
  std::vector<SocketCall> calls = gNet.calls;
  NetUnlock();
  return calls;
}
inline std::vector<Emulation::Box> MessageBoxes() {
  NetLock();
  std::vector<Emulation::Box> boxes = gNet.boxes;
  NetUnlock();
  return boxes;
}

// Puts the emulation into every import of the module that would reach the network, the clock or
// the shutdown; returns false when a WinSock import, or a slot bound to one of the real
// functions, is left.
inline bool InterceptSystemCalls(HMODULE module) {
  ImportRedirect redirects[] = {
      {"wsock32.dll", "WSAStartup", (void*)NetWsaStartup, 1, NULL, 0},
      {"wsock32.dll", "socket", (void*)NetSocket, 1, NULL, 0},
      {"wsock32.dll", "setsockopt", (void*)NetSetSockOpt, 1, NULL, 0},
      {"wsock32.dll", "ioctlsocket", (void*)NetIoctlSocket, 1, NULL, 0},
      {"wsock32.dll", "bind", (void*)NetBind, 1, NULL, 0},
      {"wsock32.dll", "sendto", (void*)NetSendTo, 1, NULL, 0},
      {"wsock32.dll", "recvfrom", (void*)NetRecvFrom, 1, NULL, 0},
      {"wsock32.dll", "select", (void*)NetSelect, 1, NULL, 0},
      {"wsock32.dll", "closesocket", (void*)NetCloseSocket, 1, NULL, 0},
      {"wsock32.dll", "WSACleanup", (void*)NetWsaCleanup, 1, NULL, 0},
      {"wsock32.dll", "WSAGetLastError", (void*)NetWsaGetLastError, 1, NULL, 0},
      {"user32.dll", "MessageBoxA", (void*)RecordMessageBox, 1, NULL, 0},
      {"user32.dll", "ExitWindowsEx", (void*)RecordExitWindowsEx, 1, NULL, 0},
      {"kernel32.dll", "SetLocalTime", (void*)RecordSetLocalTime, 1, NULL, 0},
      {"kernel32.dll", "GetVersionExA", (void*)EmulateGetVersionEx, 1, NULL, 0},
      {"advapi32.dll", "AdjustTokenPrivileges", (void*)RecordAdjustTokenPrivileges, 1, NULL, 0},
  };
  const int count = sizeof redirects / sizeof redirects[0];
  ResolveImportRedirects(redirects, count);
  return RedirectImports(module, redirects, count, "wsock32.dll") == 0;
}

// ---- One loaded module ----

struct LoadedGau {
  HMODULE module = nullptr;
  uint32_t base = 0;
  uint32_t size = 0;
  PeFile image; // sections of the loaded image (RVAs)
  uint32_t* importTable = nullptr;
  uint32_t* linkage = nullptr;
};

inline bool InSection(const LoadedGau& g, uint32_t address, const char* section) {
  for (const PeSection& s : g.image.sections)
    if (s.name == section && address >= g.base + s.rva && address < g.base + s.rva + s.size)
      return true;
  return false;
}

// Loads a module, patches its system imports and fills its import table.
inline bool MapFixedHostEntries();

// The client looks for code at the host's fixed entry points before it opens anything, as it
// finds it in the simulator: they are mapped before any module is loaded.
inline bool LoadGau(const char* name, uint8_t* globals, LoadedGau* out) {
  MapFixedHostEntries();
  std::string path = GauPath(name);
  HMODULE m = LoadLibraryA(path.c_str());
  if (!m) return false;
  out->module = m;
  out->base = (uint32_t)(uintptr_t)m;
  IMAGE_NT_HEADERS32* nt = (IMAGE_NT_HEADERS32*)((uint8_t*)m + ((IMAGE_DOS_HEADER*)m)->e_lfanew);
  out->size = nt->OptionalHeader.SizeOfImage;
  out->image = ParsePeFile(ReadWholeFile(path));
  out->importTable = (uint32_t*)(void*)GetProcAddress(m, "ImportTable");
  out->linkage = (uint32_t*)(void*)GetProcAddress(m, "Linkage");
  if (!out->importTable || !out->linkage) return false;
  if (!InterceptSystemCalls(m)) return false;
  InitHostServices(globals);
  out->importTable[1] = (uint32_t)(uintptr_t)gHost.services;
  out->importTable[3] = (uint32_t)(uintptr_t)globals;
  return true;
}

// ---- Calling the module's routines as the host does ----

typedef void(WINAPI* Routine0)(void);
typedef void(WINAPI* Routine1)(uint32_t);
typedef double(WINAPI* StateRoutine)(uint32_t);
typedef uint32_t(WINAPI* MouseRoutine)(uint32_t, uint32_t);

inline uint32_t Word(uint32_t address, int index) {
  uint32_t w;
  memcpy(&w, (const uint8_t*)(uintptr_t)address + 4 * index, 4);
  return w;
}

// The records, found as the host finds them: from Linkage on.
struct GaugeRecords {
  uint32_t header, name, elementList, background, childList, leverUp, leverDown, stateValue;
  uint32_t routines[7];
};
inline GaugeRecords FindRecords(const LoadedGau& g) {
  GaugeRecords r = {};
  r.header = g.linkage[6];
  r.name = Word(r.header, 1);
  r.elementList = Word(r.header, 2);
  for (int i = 0; i < 7; ++i)
    r.routines[i] = Word(r.header, 3 + i);
  r.background = Word(r.elementList, 0);
  r.childList = Word(r.background, 10);
  r.leverUp = Word(r.childList, 0);
  r.leverDown = Word(r.childList, 1);
  r.stateValue = Word(r.leverUp, 22);
  return r;
}

inline void CallRoutine(uint32_t address) { ((Routine0)(uintptr_t)address)(); }
inline void CallRoutine(uint32_t address, uint32_t value) { ((Routine1)(uintptr_t)address)(value); }
inline double CallStateValue(uint32_t address, uint32_t ignored) {
  return ((StateRoutine)(uintptr_t)address)(ignored);
}
inline uint32_t CallMouse(uint32_t address, uint32_t ignored, uint32_t flags) {
  return ((MouseRoutine)(uintptr_t)address)(ignored, flags);
}

// ---- Windows: the host main window and the module's dialogs ----

inline HWND CreateHostMainWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "FS98MAIN";
    RegisterClassA(&wc);
    registered = true;
  }
  return CreateWindowA("FS98MAIN", "stand-in host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                       nullptr, GetModuleHandleA(nullptr), nullptr);
}

inline BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof cls);
  if (strcmp(cls, "#32770") == 0) ((std::vector<HWND>*)list)->push_back(window);
  return TRUE;
}
// The dialogs that this thread owns now.
inline std::vector<HWND> OpenDialogs() {
  std::vector<HWND> list;
  EnumThreadWindows(GetCurrentThreadId(), CollectDialog, (LPARAM)&list);
  return list;
}
inline void PumpMessages(int milliseconds) {
  DWORD end = GetTickCount() + milliseconds;
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(1);
  } while ((int32_t)(GetTickCount() - end) < 0);
}

} // namespace gau

namespace gau {

// ---- Stack discipline: what a routine leaves on the stack (0 when it removes its arguments) ----

inline uint32_t StackLeftBy(uint32_t routine, int argCount, const uint32_t* args) {
  uint32_t left;
  __asm__ __volatile__("movl %%esp, %%esi\n\t"
                       "1: testl %%ecx, %%ecx\n\t"
                       "jz 2f\n\t"
                       "pushl -4(%%edi,%%ecx,4)\n\t"
                       "decl %%ecx\n\t"
                       "jmp 1b\n\t"
                       "2: call *%%ebx\n\t"
                       "movl %%esi, %%eax\n\t"
                       "subl %%esp, %%eax\n\t"
                       "movl %%esi, %%esp\n\t"
                       : "=a"(left), "+c"(argCount)
                       : "b"(routine), "D"(args)
                       : "esi", "edx", "memory", "cc");
  return left;
}

// ---- The host's fixed entry points, which the client calls after each Position record ----

struct FixedEntries {
  bool mapped = false;
  volatile LONG* fetches = nullptr;
  volatile LONG* updates = nullptr;
  uint32_t* updateArgs = nullptr; // the five arguments of the latest update call
};
inline FixedEntries gFixed;

// Maps small stand-ins at the host's two fixed addresses: the first counts its calls and returns
// 0x12345678; the second keeps its five arguments, counts, and removes them from the stack.
inline bool MapFixedHostEntries() {
  if (gFixed.mapped) return true;
  const uint32_t start = 0x20CE0000, end = 0x20E80000;
  uint8_t* area = (uint8_t*)VirtualAlloc((void*)(uintptr_t)start, end - start,
                                         MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
  if ((uint32_t)(uintptr_t)area != start) return false;
  uint32_t data = start + 0x100; // counters and arguments, away from both entries
  gFixed.fetches = (volatile LONG*)(uintptr_t)data;
  gFixed.updates = (volatile LONG*)(uintptr_t)(data + 4);
  gFixed.updateArgs = (uint32_t*)(uintptr_t)(data + 8);
  auto put32 = [](uint8_t*& p, uint32_t v) {
    memcpy(p, &v, 4);
    p += 4;
  };
  uint8_t* p = (uint8_t*)(uintptr_t)0x20E77F00;
  *p++ = 0xFF;
  *p++ = 0x05;
  put32(p, data); // inc dword [fetches]
  *p++ = 0xB8;
  put32(p, 0x12345678); // mov eax, 0x12345678
  *p++ = 0xC3;          // ret
  p = (uint8_t*)(uintptr_t)0x20E37070;
  for (int i = 0; i < 5; ++i) {
    *p++ = 0x8B;
    *p++ = 0x44;
    *p++ = 0x24;
    *p++ = (uint8_t)(4 + 4 * i); // mov eax, [esp+4+4i]
    *p++ = 0xA3;
    put32(p, data + 8 + 4 * i); // mov [arg i], eax
  }
  *p++ = 0xFF;
  *p++ = 0x05;
  put32(p, data + 4); // inc dword [updates]
  *p++ = 0xC2;
  *p++ = 0x14;
  *p++ = 0x00; // ret 20
  FlushInstructionCache(GetCurrentProcess(), area, end - start);
  gFixed.mapped = true;
  return true;
}

// ---- The network error message, as the module formats it ----

// The module's settings path as Windows resolves it in the test folder: the server's in the
// current directory, the client's at the root of its drive.
inline std::string WholeSettingsPath(bool isClient) {
  char directory[MAX_PATH];
  GetCurrentDirectoryA(sizeof directory, directory);
  std::string here = directory;
  return (isClient ? here.substr(0, 2) : here) + "\\tandemix.ini";
}

inline std::string NetworkErrorText(int error, const char* function, const char* step,
                                    const std::string& advice = kExpectedAdvice) {
  return ExpectedNetworkError(step, function, error, advice);
}

// ---- One module under test ----

struct ModuleCase {
  const char* file;  // without .gau
  const char* title; // the gauge name and message box caption
  bool isClient;
};
inline const ModuleCase kServerCase = {"tandemix_server", "Tandemix 2004 Server", false};
inline const ModuleCase kClientCase = {"tandemix_client", "Tandemix 2004 Client", true};

// The folder the tests run in: the server's settings file lies here (only the remote options
// dialog's OK writes it), the client's at the root of its drive (never written here).
inline void EnterTestFolder() {
  std::string folder = std::string(TANDEMIX_GAU_DIR) + "/gau_test_folder";
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());
  DeleteFileA("tandemix.ini"); // what a dialog's OK wrote in an earlier test
}

inline bool WaitFor(bool (*condition)(), int milliseconds) {
  DWORD end = GetTickCount() + milliseconds;
  while (!condition()) {
    if ((int32_t)(GetTickCount() - end) >= 0) return false;
    PumpMessages(5);
  }
  return true;
}

} // namespace gau

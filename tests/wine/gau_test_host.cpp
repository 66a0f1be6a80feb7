// The Wine tests' host for the real .gau files: PE headers, the recording services, the
// emulated WinSock, loading a module and calling its routines as the simulator does.
#include "tests/wine/gau_test_host.h"

#include "tests/support/test_support.h"

#include <stdio.h>
#include <string.h>

namespace gau {

// ---- Where the .gau files are ----

std::string GauPath(const char* module) {
  std::string path = TANDEMIX_GAU_DIR;
  path += "/";
  path += module;
  path += ".gau";
  return path;
}

// ---- The PE headers of a file or a loaded image ----

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::string bytes = test_support::ReadWholeFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads the headers of a file on disk: sections are mapped from RVAs to file offsets.
PeFile ParsePeFile(const std::vector<uint8_t>& file) {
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

HostRecord gHost;
static CRITICAL_SECTION gSlotLock;
static std::vector<SlotCall> gSlotCalls;

static void RecordSlot(int slot, int argCount, uint32_t a, uint32_t b, uint32_t c) {
  EnterCriticalSection(&gSlotLock);
  gSlotCalls.push_back({slot, argCount, {a, b, c}, GetCurrentThreadId()});
  LeaveCriticalSection(&gSlotLock);
}
static void RecordServiceCall(int, const HostServiceCall* call) {
  const uintptr_t* a = call->arguments;
  RecordSlot(call->slot, call->argumentCount, (uint32_t)a[0], (uint32_t)a[1], (uint32_t)a[2]);
}
static void RecordKeyEvent(int, uint32_t event, uint32_t parameter) {
  RecordSlot(kSlotKeyEvent, 2, event, parameter, 0);
}

// The fixed entry points: the fetch answers 0x12345678; the update keeps its arguments, then
// counts, so that a count seen means the arguments are there.
static volatile LONG gFetches, gUpdates;
static uint32_t gUpdateArgs[5];
FixedEntries gFixed;
static const uint32_t kFetchAnswer = 0x12345678u;

static uint32_t RecordFetch(int) {
  InterlockedIncrement(&gFetches);
  return kFetchAnswer;
}
static void RecordUpdate(int, uint32_t value, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
  const uint32_t args[5] = {value, a2, a3, a4, a5};
  memcpy(gUpdateArgs, args, sizeof args);
  InterlockedIncrement(&gUpdates);
}

// Every named slot recorded; the element-list setup puts the address of the host's image record
// for bitmap 100 into the background element's bytes 60-63.
static const HostServicesHooks kTestHostHooks = {
    RecordServiceCall,           RecordKeyEvent, NULL, RecordFetch, RecordUpdate, gHost.imageRecord,
    kBackgroundImageRecordOffset};

static void ServeTestHost() {
  static bool once = false;
  if (!once) InitializeCriticalSection(&gSlotLock);
  once = true;
  FillHostServices(0, gHost.services, &kTestHostHooks);
}

std::vector<SlotCall> TakeSlotCalls() {
  EnterCriticalSection(&gSlotLock);
  std::vector<SlotCall> calls;
  calls.swap(gSlotCalls);
  LeaveCriticalSection(&gSlotLock);
  return calls;
}
std::vector<SlotCall> SlotCalls(int slot) {
  EnterCriticalSection(&gSlotLock);
  std::vector<SlotCall> calls;
  for (const SlotCall& c : gSlotCalls)
    if (c.slot == slot) calls.push_back(c);
  LeaveCriticalSection(&gSlotLock);
  return calls;
}

static void InitHostServices(uint8_t* globals) {
  ServeTestHost();
  gHost.globals = globals;
  TakeSlotCalls();
}

// ---- Patching the module's import address table ----

// Replaces the module's import of `name` from `dll` (or any slot bound to that function);
// returns how many slots it replaced.
int PatchImport(HMODULE module, const char* dll, const char* name, void* replacement) {
  ImportRedirect redirect = {dll, name, replacement, 0, NULL, 0};
  ResolveImportRedirects(&redirect, 1);
  return RedirectImports(module, &redirect, 1, NULL) < 0 ? 0 : redirect.patched;
}

// ---- The emulated WinSock and the system recorders ----

Emulation gNet;

void NetLock() { EnterCriticalSection(&gNet.lock); }
void NetUnlock() { LeaveCriticalSection(&gNet.lock); }

// Records a call; true when the script makes this one fail.
static bool NetRecord(const char* name, int32_t a, int32_t b, int32_t c, int32_t d,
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

static int WINAPI NetWsaStartup(WORD version, void* data) {
  if (NetRecord("WSAStartup", version, 0, 0, 0)) return gNet.failError;
  if (data) memset(data, 0, 400); // WSADATA is 398 bytes
  InterlockedIncrement(&gNet.startups);
  return 0;
}
static uint32_t WINAPI NetSocket(int family, int type, int protocol) {
  if (NetRecord("socket", family, type, protocol, 0)) return (uint32_t)~0u;
  uint32_t s = (uint32_t)InterlockedIncrement(&gNet.nextSocket);
  if (s - 0x141 < 64) gNet.socketFamilies[s - 0x141] = family;
  return s;
}
// The queue a socket receives from: its UDP one for a UDP socket while the client has both
// (the IPX socket was made first), the plain one otherwise. Called with the lock held.
static std::vector<std::vector<uint8_t>>& InboxOf(uint32_t s) {
  bool udp = s - 0x141 < 64 && gNet.socketFamilies[s - 0x141] == 2;
  bool ipxToo = false;
  for (int i = 0; i < 64; ++i)
    ipxToo = ipxToo || gNet.socketFamilies[i] == 6;
  return udp && ipxToo ? gNet.udpInbox : gNet.inbox;
}
static bool IsUdpSocket(uint32_t s) {
  return s - 0x141 < 64 && gNet.socketFamilies[s - 0x141] == 2;
}
static int WINAPI NetSetSockOpt(uint32_t s, int level, int option, const char* value, int length) {
  int32_t v = 0;
  if (value && length >= 4) memcpy(&v, value, 4);
  if (NetRecord("setsockopt", (int32_t)s, level, option, v, nullptr, length)) return -1;
  return 0;
}
static int WINAPI NetIoctlSocket(uint32_t s, int32_t command, uint32_t* argument) {
  // The receive loop's look at what waits, like sendto and recvfrom, is counted, not recorded.
  if ((uint32_t)command == 0x4004667Fu) { // FIONREAD
    InterlockedIncrement(&gNet.waitingLooks);
    NetLock();
    std::vector<std::vector<uint8_t>>& inbox = InboxOf(s);
    *argument = inbox.empty() ? 0 : (uint32_t)inbox.front().size();
    NetUnlock();
    return 0;
  }
  if (NetRecord("ioctlsocket", (int32_t)s, command, argument ? (int32_t)*argument : -1, 0))
    return -1;
  if ((uint32_t)command == 0x8004667Eu && argument && s - 0x141 < 64) // FIONBIO
    gNet.nonBlocking[s - 0x141] = *argument != 0;
  return 0;
}
static int WINAPI NetBind(uint32_t s, const void* address, int length) {
  if (NetRecord("bind", (int32_t)s, length, 0, 0, address, length)) return -1;
  return 0;
}
static int WINAPI NetSendTo(uint32_t, const char* buffer, int length, int flags, const void* to,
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
static int WINAPI NetRecvFrom(uint32_t s, char* buffer, int length, int, void* from,
                              int* fromLength) {
  InterlockedIncrement(&gNet.receives);
  for (LONG left = gNet.failReceives; left > 0; left = gNet.failReceives) {
    if (InterlockedCompareExchange(&gNet.failReceives, left - 1, left) == left) {
      gNet.lastError = gNet.failReceivesWith;
      return -1;
    }
  }
  bool nonBlocking = s - 0x141 < 64 && gNet.nonBlocking[s - 0x141];
  int tries = nonBlocking ? 1 : gNet.ignoreReceiveTimeouts ? 10000 : 5;
  for (int i = 0; i < tries; ++i) {
    NetLock();
    std::vector<std::vector<uint8_t>>& inbox = InboxOf(s);
    if (!inbox.empty()) {
      std::vector<uint8_t> d = inbox.front();
      inbox.erase(inbox.begin());
      NetUnlock();
      int n = (int)d.size() < length ? (int)d.size() : length;
      memcpy(buffer, d.data(), n);
      if (from && fromLength && *fromLength >= 14) memset(from, 0, 14);
      if (from && fromLength && *fromLength >= 16 && IsUdpSocket(s)) {
        const uint8_t loopback[8] = {2, 0, 0x1F, 0x40, 127, 0, 0, 1};
        memset(from, 0, 16);
        memcpy(from, loopback, 8);
        *fromLength = 16;
      } else if (from && fromLength && *fromLength >= 14) {
        *(uint8_t*)from = 6;
        *fromLength = 14;
      }
      if ((int)d.size() > length) {
        gNet.lastError = WSAEMSGSIZE;
        return -1;
      }
      return n;
    }
    NetUnlock();
    if (nonBlocking) break;
    Sleep(1);
  }
  gNet.lastError = nonBlocking ? WSAEWOULDBLOCK : WSAETIMEDOUT;
  return -1;
}
// select with one socket in the read set, or both of a client with two: readable as soon as a
// datagram is queued for it (the set then holds the readable ones), 0 when the time-out passes
// first.
static int WINAPI NetSelect(int, void* readable, void*, void*, const void* timeout) {
  LONG n = InterlockedIncrement(&gNet.selects);
  if (n <= 8) gNet.firstSelectTimes[n - 1] = GetTickCount();
  if (gNet.failSelectsWith) {
    gNet.lastError = gNet.failSelectsWith;
    return -1;
  }
  const int32_t* tv = (const int32_t*)timeout; // seconds, microseconds
  DWORD limit = tv ? (DWORD)(tv[0] * 1000 + tv[1] / 1000) : INFINITE;
  DWORD begin = GetTickCount();
  uint32_t* set = (uint32_t*)readable; // fd_set: a count, then the sockets
  uint32_t asked = set ? set[0] : 0;
  uint32_t sockets[2] = {asked > 0 ? set[1] : 0, asked > 1 ? set[2] : 0};
  for (;;) {
    NetLock();
    uint32_t ready[2];
    uint32_t count = 0;
    for (uint32_t i = 0; i < asked && i < 2; ++i)
      if (!InboxOf(sockets[i]).empty()) ready[count++] = sockets[i];
    NetUnlock();
    if (count > 0) {
      set[0] = count;
      for (uint32_t i = 0; i < count; ++i)
        set[1 + i] = ready[i];
      return (int)count;
    }
    if (GetTickCount() - begin >= limit) break;
    Sleep(1);
  }
  if (readable) ((uint32_t*)readable)[0] = 0; // fd_set.fd_count: nothing readable
  return 0;
}
static int WINAPI NetCloseSocket(uint32_t s) {
  NetRecord("closesocket", (int32_t)s, 0, 0, 0);
  return 0;
}
static int WINAPI NetWsaCleanup(void) {
  NetRecord("WSACleanup", 0, 0, 0, 0);
  InterlockedIncrement(&gNet.cleanups);
  return 0;
}
static int WINAPI NetWsaGetLastError(void) { return gNet.lastError; }

// Message boxes, after the system call recorder has seen them: kept whole, answered OK.
static int WINAPI KeepMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  NetLock();
  gNet.boxes.push_back(
      {(uint32_t)(uintptr_t)owner, text ? text : "", caption ? caption : "", style});
  NetUnlock();
  return IDOK;
}
static BOOL WINAPI EmulateGetVersionEx(OSVERSIONINFOA* info) {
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

void ResetEmulation() {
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
  gNet.failReceives = 0;
  gNet.failReceivesWith = 0;
  gNet.ignoreReceiveTimeouts = 0;
  gNet.inbox.clear();
  gNet.udpInbox.clear();
  for (int& family : gNet.socketFamilies)
    family = 0;
  for (int& mode : gNet.nonBlocking)
    mode = 0;
  gNet.boxes.clear();
  gNet.platformId = VER_PLATFORM_WIN32_NT;
  NetUnlock();
  ResetSystemCallRecord();
}
void FailNetCall(const char* name, int occurrence, int error) {
  NetLock();
  gNet.failName = name;
  gNet.failOccurrence = occurrence;
  gNet.failError = error;
  NetUnlock();
}
std::vector<SocketCall> NetCalls() {
  NetLock();
  std::vector<SocketCall> calls = gNet.calls;
  NetUnlock();
  return calls;
}
std::vector<Emulation::Box> MessageBoxes() {
  NetLock();
  std::vector<Emulation::Box> boxes = gNet.boxes;
  NetUnlock();
  return boxes;
}

// Puts the emulation into every import of the module that would reach the network, the clock or
// the shutdown; returns false when a WinSock import, or a slot bound to one of the real
// functions, is left.
static bool InterceptSystemCalls(HMODULE module) {
  static const ImportRedirect kWinSockRedirects[] = {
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
      {"kernel32.dll", "GetVersionExA", (void*)EmulateGetVersionEx, 1, NULL, 0},
  };
  const int own = sizeof kWinSockRedirects / sizeof kWinSockRedirects[0];
  ImportRedirect redirects[kSystemCallRedirectCount + own];
  int count = CopySystemCallRedirects(redirects);
  memcpy(redirects + count, kWinSockRedirects, sizeof kWinSockRedirects);
  count += own;
  AnswerMessageBoxesWith(KeepMessageBox);
  ResolveImportRedirects(redirects, count);
  return RedirectImports(module, redirects, count, "wsock32.dll") == 0;
}

// ---- One loaded module ----

bool InSection(const LoadedGau& g, uint32_t address, const char* section) {
  for (const PeSection& s : g.image.sections)
    if (s.name == section && address >= g.base + s.rva && address < g.base + s.rva + s.size)
      return true;
  return false;
}

bool LoadGau(const char* name, uint8_t* globals, LoadedGau* out) {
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
  ImportTableRecord* table = (ImportTableRecord*)out->importTable;
  table->services.address = gHost.services;
  table->globals.address = globals;
  return true;
}

// ---- Calling the module's routines as the host does ----

typedef void(WINAPI* Routine0)(void);
typedef void(WINAPI* Routine1)(uint32_t);
typedef double(WINAPI* StateRoutine)(uint32_t);
typedef uint32_t(WINAPI* MouseRoutine)(uint32_t, uint32_t);

uint32_t Word(uint32_t address, int index) {
  uint32_t w;
  memcpy(&w, (const uint8_t*)(uintptr_t)address + 4 * index, 4);
  return w;
}

GaugeRecords FindRecords(const LoadedGau& g) {
  GaugeRecords r;
  FindGaugeRecords(g.linkage, &r);
  return r;
}

void CallRoutine(uint32_t address) { ((Routine0)(uintptr_t)address)(); }
void CallRoutine(uint32_t address, uint32_t value) { ((Routine1)(uintptr_t)address)(value); }
double CallStateValue(uint32_t address, uint32_t ignored) {
  return ((StateRoutine)(uintptr_t)address)(ignored);
}
uint32_t CallMouse(uint32_t address, uint32_t ignored, uint32_t flags) {
  return ((MouseRoutine)(uintptr_t)address)(ignored, flags);
}

// ---- Windows: the host main window and the module's dialogs ----

HWND CreateHostMainWindow() {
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

static BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof cls);
  if (strcmp(cls, "#32770") == 0) ((std::vector<HWND>*)list)->push_back(window);
  return TRUE;
}
// The dialogs that this thread owns now.
std::vector<HWND> OpenDialogs() {
  std::vector<HWND> list;
  EnumThreadWindows(GetCurrentThreadId(), CollectDialog, (LPARAM)&list);
  return list;
}
void PumpMessages(int milliseconds) {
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

// ---- Stack discipline: what a routine leaves on the stack (0 when it removes its arguments) ----

uint32_t StackLeftBy(uint32_t routine, int argCount, const uint32_t* args) {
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

bool MapFixedHostEntries() {
  if (gFixed.mapped) return true;
  ServeTestHost();
  if (!MapFixedEntryPoint(kHostEntryFetch, (void*)HostFetchEntryOf(0)) ||
      !MapFixedEntryPoint(kHostEntryUpdate, (void*)HostUpdateEntryOf(0)))
    return false;
  gFixed.fetches = &gFetches;
  gFixed.updates = &gUpdates;
  gFixed.updateArgs = gUpdateArgs;
  gFixed.mapped = true;
  return true;
}

// ---- The network error message, as the module formats it ----

// The module's settings path as Windows resolves it in the test folder: the server's in the
// current directory, the client's at the root of its drive.
std::string WholeSettingsPath(bool isClient) {
  char directory[MAX_PATH];
  GetCurrentDirectoryA(sizeof directory, directory);
  std::string here = directory;
  return (isClient ? here.substr(0, 2) : here) + "\\tandemix.ini";
}

std::string NetworkErrorText(int error, const char* function, const char* step,
                             const std::string& advice) {
  return ExpectedNetworkError(step, function, error, advice);
}

// ---- One module under test ----

// The folder the tests run in: the server's settings file lies here (only the remote options
// dialog's OK writes it), the client's at the root of its drive (never written here).
void EnterTestFolder() {
  std::string folder = std::string(TANDEMIX_GAU_DIR) + "/gau_test_folder";
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());
  DeleteFileA("tandemix.ini"); // what a dialog's OK wrote in an earlier test
}

bool WaitFor(bool (*condition)(), int milliseconds) {
  DWORD end = GetTickCount() + milliseconds;
  while (!condition()) {
    if ((int32_t)(GetTickCount() - end) >= 0) return false;
    PumpMessages(5);
  }
  return true;
}

} // namespace gau

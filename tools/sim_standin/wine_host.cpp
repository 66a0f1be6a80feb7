// tandemix-host: a stand-in for the simulator that loads one real gauge module (.gau) the way
// the simulator does and drives it from standard input, printing its state as JSON lines.
//
// The main thread owns the "FS98MAIN" window and runs the message loop; it calls every gauge
// routine, the state value routine, the mouse callback, and serves the module's timers and
// dialogs. A reader thread turns lines of standard input into messages for that window.
// Calls of the module that would touch this machine (the system clock, a shutdown, token
// privileges) are redirected to recorders before the module's setup routine runs.
#define _WIN32_WINNT 0x0602
#include <windows.h>
#include <psapi.h>
#include <winsock.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_interface.h"
#include "tools/sim_standin/host_common.h"
#include "tools/sim_standin/host_services.h"
#include "tools/sim_standin/win32_standin.h"

#define WINAPI_STD __attribute__((stdcall))

static HostRecord gHost;
static HWND gMainWindow;
static HMODULE gModule;
static const char* gModulePath;
static int gEntryPointsFixed;
static int gOwnDesktop;
static char gLastError[160];
static long gReportMs;
static int gQuitting;
static int gReportResources; // --resources: handles and memory in every state line

// ---- Clock shared by every host on this machine: the wall clock in microseconds ----
static uint64_t NowMicros(void) {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  uint64_t t = ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
  return (t - 116444736000000000ULL) / 10;
}

// ---- The records the module hands the host ----
typedef uint32_t(WINAPI_STD* Routine0)(void);
typedef uint32_t(WINAPI_STD* Routine1)(uint32_t);
typedef double(WINAPI_STD* StateValueRoutine)(uint32_t);
typedef int(WINAPI_STD* MouseCallback)(uint32_t, uint32_t);

typedef struct GaugeRecord {
  ImportTableRecord* importTable;
  uint32_t* linkage;
  uint8_t* header;
  uint8_t* background;
  uint8_t* leverUp;
  Routine1 setup;
  Routine0 teardown;
  Routine0 routine1, routine3, routine4, routine6;
  Routine1 routine5;
  StateValueRoutine stateValue;
  char name[64];
} GaugeRecord;
static GaugeRecord gGauge;
static int gLastMouseReturn = -1;
static uint32_t gFrames;

static uint32_t Word(const uint8_t* p, int offset) { return *(const uint32_t*)(p + offset); }

// The host's image record for bitmap 100: an id, then the image size the mouse setup takes.
static struct {
  uint32_t bitmap;
  uint32_t width, height;
  uint32_t reserved[5];
} gImageRecord = {100, 22, 38, {0, 0, 0, 0, 0}};

// A slot this host does not serve: the argument count is unknown, so going on would corrupt
// the stack. Stop with a clear word instead.
static void StopAtUnnamedSlot(int, int slot) {
  fprintf(stderr, "tandemix-host: the module called host service slot %d, which is not served\n",
          slot);
  fflush(stderr);
  ExitProcess(4);
}
static void* gServices[kHostServicesTableSize];

// ---- Message boxes: recorded, and shown only when asked for ----
typedef int(WINAPI* MessageBoxAFunction)(HWND, LPCSTR, LPCSTR, UINT);
static MessageBoxAFunction gRealMessageBoxA;
static int WINAPI ShowRealMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  return gRealMessageBoxA(owner, text, caption, style);
}

// The datagrams that leave and arrive, counted by type.
typedef struct DatagramCounts {
  LONG sent[256], received[256], sentOther, receivedOther;
} DatagramCounts;
static DatagramCounts gDatagrams;

// Dialogs the module creates, newest last, with their template numbers.
typedef HWND(WINAPI* CreateDialogParamAFunction)(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM);
static CreateDialogParamAFunction gRealCreateDialogParamA;
static const int kMostDialogs = 64;
static struct {
  HWND window;
  int templateId;
} gDialogs[kMostDialogs];
static int gDialogCount;
static HWND WINAPI RecordCreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner,
                                            DLGPROC procedure, LPARAM parameter) {
  HWND dialog = gRealCreateDialogParamA(instance, name, owner, procedure, parameter);
  if (dialog) {
    if (gDialogCount == kMostDialogs) { // forget the oldest
      memmove(gDialogs, gDialogs + 1, sizeof gDialogs[0] * (kMostDialogs - 1));
      gDialogCount--;
    }
    gDialogs[gDialogCount].window = dialog;
    gDialogs[gDialogCount].templateId = IS_INTRESOURCE(name) ? (int)(uintptr_t)name : -1;
    gDialogCount++;
  }
  return dialog;
}

// The datagrams that leave and arrive, counted by type; passed on unchanged.
typedef int(WINAPI* SendToFunction)(SOCKET, const char*, int, int, const struct sockaddr*, int);
typedef int(WINAPI* RecvFromFunction)(SOCKET, char*, int, int, struct sockaddr*, int*);
static SendToFunction gRealSendTo;
static RecvFromFunction gRealRecvFrom;
// Nothing leaves this machine: a destination outside the loopback range is refused unless the
// caller has put this host in a network of its own (TANDEMIX_ALLOW_LAN=1, set by the tests that
// run hosts inside network namespaces).
static int gAllowLan;
static LONG gBlockedSends;
static int DestinationAllowed(const struct sockaddr* to, int toLength) {
  if (gAllowLan) return 1;
  if (!to || toLength < 8 || to->sa_family != AF_INET) return 0;
  const uint8_t* address = (const uint8_t*)&((const struct sockaddr_in*)to)->sin_addr;
  return address[0] == 127;
}
static int WINAPI CountSendTo(SOCKET s, const char* buffer, int length, int flags,
                              const struct sockaddr* to, int toLength) {
  if (!DestinationAllowed(to, toLength)) {
    InterlockedIncrement(&gBlockedSends);
    WSASetLastError(WSAENETUNREACH);
    return SOCKET_ERROR;
  }
  int n = gRealSendTo(s, buffer, length, flags, to, toLength);
  if (n == 40)
    InterlockedIncrement(&gDatagrams.sent[(uint8_t)buffer[0]]);
  else
    InterlockedIncrement(&gDatagrams.sentOther);
  return n;
}
// Sockets the module created: a client that refuses to start opens none.
typedef SOCKET(WINAPI* SocketFunction)(int, int, int);
static SocketFunction gRealSocket;
static LONG gSocketsOpened;
static SOCKET WINAPI CountSocket(int family, int type, int protocol) {
  SOCKET s = gRealSocket(family, type, protocol);
  if (s != INVALID_SOCKET) InterlockedIncrement(&gSocketsOpened);
  return s;
}
static int WINAPI CountRecvFrom(SOCKET s, char* buffer, int length, int flags,
                                struct sockaddr* from, int* fromLength) {
  int n = gRealRecvFrom(s, buffer, length, flags, from, fromLength);
  if (n == 40)
    InterlockedIncrement(&gDatagrams.received[(uint8_t)buffer[0]]);
  else if (n >= 0)
    InterlockedIncrement(&gDatagrams.receivedOther);
  return n;
}

// Several stand-in PCs of one Wine prefix share its computer name: TANDEMIX_COMPUTER_NAME gives
// each one of its own (as the native node's stand-in reads it), else the prefix's own answers.
static BOOL WINAPI NameComputerA(LPSTR buffer, LPDWORD size) {
  const char* given = getenv("TANDEMIX_COMPUTER_NAME");
  if (!given || !given[0]) return GetComputerNameA(buffer, size);
  DWORD length = (DWORD)strlen(given);
  if (!buffer || !size || *size <= length) {
    if (size) *size = length + 1;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  memcpy(buffer, given, length + 1);
  *size = length;
  return TRUE;
}

// ---- Redirecting the module's imports ----
// A module that looks a function up by name gets the recorder too.
static FARPROC WINAPI RedirectGetProcAddress(HMODULE module, LPCSTR name);
static const ImportRedirect kHostRedirects[] = {
    {"user32.dll", "CreateDialogParamA", (void*)&RecordCreateDialogParamA, 0, NULL, 0},
    {"wsock32.dll", "socket", (void*)&CountSocket, 0, NULL, 0},
    {"wsock32.dll", "sendto", (void*)&CountSendTo, 0, NULL, 0},
    {"wsock32.dll", "recvfrom", (void*)&CountRecvFrom, 0, NULL, 0},
    {"ws2_32.dll", "sendto", (void*)&CountSendTo, 0, NULL, 0},
    {"ws2_32.dll", "recvfrom", (void*)&CountRecvFrom, 0, NULL, 0},
    {"kernel32.dll", "GetProcAddress", (void*)&RedirectGetProcAddress, 0, NULL, 0},
    {"kernel32.dll", "GetComputerNameA", (void*)&NameComputerA, 0, NULL, 0},
};
static const int kHostRedirectCount = sizeof kHostRedirects / sizeof kHostRedirects[0];
// The system call recorders first, then this host's own.
static const int kRedirectCount = kSystemCallRedirectCount + kHostRedirectCount;
static ImportRedirect gRedirects[kRedirectCount];

typedef FARPROC(WINAPI* GetProcAddressFunction)(HMODULE, LPCSTR);
static GetProcAddressFunction gRealGetProcAddress;
static FARPROC WINAPI RedirectGetProcAddress(HMODULE module, LPCSTR name) {
  FARPROC real = gRealGetProcAddress(module, name);
  for (int i = 0; i < kRedirectCount; ++i) {
    ImportRedirect* r = &gRedirects[i];
    if (real && r->real && (void*)real == r->real) return (FARPROC)r->replacement;
    if (!IS_INTRESOURCE(name) && r->dangerous && !_stricmp(name, r->name))
      return (FARPROC)r->replacement;
  }
  return real;
}

// An exported function as an untyped address, for the typed pointers above.
static void* Lookup(const char* dll, const char* name) {
  return (void*)GetProcAddress(LoadLibraryA(dll), name);
}

static void ResolveRedirects(void) {
  int n = CopySystemCallRedirects(gRedirects);
  memcpy(gRedirects + n, kHostRedirects, sizeof kHostRedirects);
  ResolveImportRedirects(gRedirects, kRedirectCount);
  gRealMessageBoxA = (MessageBoxAFunction)Lookup("user32.dll", "MessageBoxA");
  gRealCreateDialogParamA = (CreateDialogParamAFunction)Lookup("user32.dll", "CreateDialogParamA");
  gRealSendTo = (SendToFunction)Lookup("wsock32.dll", "sendto");
  gRealSocket = (SocketFunction)Lookup("wsock32.dll", "socket");
  gRealRecvFrom = (RecvFromFunction)Lookup("wsock32.dll", "recvfrom");
  gRealGetProcAddress = (GetProcAddressFunction)Lookup("kernel32.dll", "GetProcAddress");
}

// ---- Finding the gauge ----
static int FindGauge(HMODULE module) {
  GaugeRecord* g = &gGauge;
  g->importTable = (ImportTableRecord*)(void*)GetProcAddress(module, (LPCSTR)1);
  g->linkage = (uint32_t*)GetProcAddress(module, (LPCSTR)2);
  if (!g->importTable)
    g->importTable = (ImportTableRecord*)(void*)GetProcAddress(module, "ImportTable");
  if (!g->linkage) g->linkage = (uint32_t*)GetProcAddress(module, "Linkage");
  if (!g->importTable || !g->linkage) {
    snprintf(gLastError, sizeof gLastError, "the module exports no ImportTable or Linkage");
    return 0;
  }
  GaugeRecordWords r;
  if (!FindGaugeRecords(g->linkage, &r)) {
    snprintf(gLastError, sizeof gLastError, "Linkage names no gauge header");
    return 0;
  }
  g->header = (uint8_t*)(uintptr_t)r.header;
  snprintf(g->name, sizeof g->name, "%s", (const char*)(uintptr_t)r.name);
  g->routine1 = (Routine0)(uintptr_t)r.routines[0];
  g->setup = (Routine1)(uintptr_t)r.routines[1];
  g->routine3 = (Routine0)(uintptr_t)r.routines[2];
  g->routine4 = (Routine0)(uintptr_t)r.routines[3];
  g->routine5 = (Routine1)(uintptr_t)r.routines[4];
  g->routine6 = (Routine0)(uintptr_t)r.routines[5];
  g->teardown = (Routine0)(uintptr_t)r.routines[6];
  g->background = (uint8_t*)(uintptr_t)r.background;
  g->leverUp = (uint8_t*)(uintptr_t)r.leverUp;
  g->stateValue = (StateValueRoutine)(uintptr_t)r.stateValue;
  if (!g->setup || !g->teardown || !g->stateValue || !g->routine1 || !g->routine3 || !g->routine4 ||
      !g->routine5 || !g->routine6) {
    snprintf(gLastError, sizeof gLastError, "the gauge header lacks a routine");
    return 0;
  }
  return 1;
}

// The clickable area is the second record of the gauge's mouse-area list (the first opens the
// outer rectangle); its callback is the word at 36 of its 44 bytes.
static const uint32_t kMouseAreaRecordSize = 44;
static const uint32_t kMouseAreaCallbackOffset = 36;

static MouseCallback FindMouseCallback(void) {
  if (!gHost.mouseAreas) return NULL;
  return (MouseCallback)(uintptr_t)Word((const uint8_t*)gHost.mouseAreas,
                                        kMouseAreaRecordSize + kMouseAreaCallbackOffset);
}

// ---- Dialog commands ----
static HWND FindDialog(int templateId) {
  for (int i = gDialogCount - 1; i >= 0; --i)
    if (IsWindow(gDialogs[i].window) && (templateId == 0 || gDialogs[i].templateId == templateId))
      return gDialogs[i].window;
  return NULL;
}

static void PressButton(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

typedef struct DialogItems {
  JsonBuffer* json;
} DialogItems;
static BOOL CALLBACK ReportItem(HWND item, LPARAM context) {
  JsonBuffer* j = ((DialogItems*)context)->json;
  char cls[32];
  GetClassNameA(item, cls, sizeof cls);
  int id = GetDlgCtrlID(item);
  LONG style = GetWindowLongA(item, GWL_STYLE);
  if (!_stricmp(cls, "Button")) {
    int type = style & BS_TYPEMASK;
    if (type != BS_CHECKBOX && type != BS_AUTOCHECKBOX && type != BS_RADIOBUTTON &&
        type != BS_AUTORADIOBUTTON)
      return TRUE;
    JsonOpen(j, NULL, '{');
    JsonInt(j, "id", id);
    JsonInt(j, "checked", SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED);
    JsonInt(j, "enabled", IsWindowEnabled(item) ? 1 : 0);
    JsonCloseObject(j);
  } else if (!_stricmp(cls, "Edit")) {
    char text[32];
    GetWindowTextA(item, text, sizeof text);
    JsonOpen(j, NULL, '{');
    JsonInt(j, "id", id);
    JsonString(j, "text", text);
    JsonInt(j, "enabled", IsWindowEnabled(item) ? 1 : 0);
    JsonCloseObject(j);
  }
  return TRUE;
}

static void ReportDialogs(JsonBuffer* j) {
  JsonOpen(j, "dialogs", '[');
  for (int i = 0; i < gDialogCount; ++i) {
    HWND d = gDialogs[i].window;
    if (!IsWindow(d)) continue;
    JsonOpen(j, NULL, '{');
    JsonInt(j, "template", gDialogs[i].templateId);
    char title[64];
    GetWindowTextA(d, title, sizeof title);
    JsonString(j, "title", title);
    JsonInt(j, "visible", IsWindowVisible(d) ? 1 : 0);
    JsonInt(j, "owner_is_main", GetWindow(d, GW_OWNER) == gMainWindow);
    JsonOpen(j, "items", '[');
    DialogItems context = {j};
    EnumChildWindows(d, ReportItem, (LPARAM)&context);
    JsonCloseArray(j);
    JsonCloseObject(j);
  }
  JsonCloseArray(j);
}

// ---- What the process holds, for the long-flight tests ----
// Wine answers GetProcessHandleCount with 0, so the handles are counted one by one. Handle
// values are given out lowest first, four apart: the count stops after a long run of free ones.
static unsigned long CountOpenHandles(void) {
  unsigned long open = 0, freeRun = 0;
  for (ULONG_PTR value = 4; freeRun < 1024; value += 4) {
    DWORD flags;
    if (GetHandleInformation((HANDLE)value, &flags)) {
      ++open;
      freeRun = 0;
    } else {
      ++freeRun;
    }
  }
  return open;
}

typedef BOOL(WINAPI* MemoryInfoCall)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);

static void ReportResources(JsonBuffer* j) {
  PROCESS_MEMORY_COUNTERS memory;
  memset(&memory, 0, sizeof memory);
  // Looked up, not imported: kernel32 has it from Windows 7 on (psapi.dll before).
  MemoryInfoCall info = (MemoryInfoCall)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                              "K32GetProcessMemoryInfo");
  if (info) info(GetCurrentProcess(), &memory, sizeof memory);
  JsonOpen(j, "resources", '{');
  JsonUnsigned(j, "handles", CountOpenHandles());
  JsonUnsigned(j, "working_set_kb", (unsigned long)(memory.WorkingSetSize / 1024));
  JsonUnsigned(j, "private_kb", (unsigned long)(memory.PagefileUsage / 1024));
  JsonCloseObject(j);
}

// ---- The JSON state line ----
static void PrintState(void) {
  static char text[32768];
  // The state value is the gauge's look: 0 off, 1 on, 2 on with a dead link. run_state says
  // whether the engine runs, as before the third look; gauge_look says which image shows.
  double look = gGauge.stateValue ? gGauge.stateValue(0) : 0.0;
  double runState = look == 0.0 ? 0.0 : 1.0;
  JsonBuffer json;
  JsonBegin(&json, text, sizeof text);
  JsonString(&json, "host", "wine");
  WriteHostStateJson(&gHost, &json, gGauge.name[0] ? gGauge.name : "none", runState);
  JsonDouble(&json, "gauge_look", look, 1);
  JsonString(&json, "module_path", gModulePath ? gModulePath : "");
  JsonInt(&json, "entry_points_fixed", gEntryPointsFixed);
  JsonUnsigned(&json, "sockets_opened", (unsigned long)gSocketsOpened);
  JsonInt(&json, "own_desktop", gOwnDesktop);
  SystemCallRecord s = ReadSystemCallRecord();
  JsonUnsigned(&json, "system_clock_sets", (unsigned long)s.localTimeSets);
  JsonUnsigned(&json, "system_clock_refusal", (unsigned long)SystemClockRefusal());
  const SYSTEMTIME& t = s.lastLocalTime;
  JsonClock(&json, "last_system_clock", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
            t.wMilliseconds);
  JsonUnsigned(&json, "system_time_sets", (unsigned long)s.systemTimeSets);
  JsonUnsigned(&json, "shutdowns", (unsigned long)s.shutdowns);
  JsonUnsigned(&json, "shutdown_flags", s.lastShutdownFlags);
  JsonUnsigned(&json, "privilege_requests",
               (unsigned long)(s.tokenOpens + s.privilegeLookups + s.privilegeAdjusts));
  JsonUnsigned(&json, "message_boxes", (unsigned long)s.messageBoxes);
  JsonString(&json, "last_message", s.lastMessage);
  JsonString(&json, "last_message_caption", s.lastCaption);
  JsonUnsigned(&json, "last_message_style", s.lastStyle);
  JsonOpen(&json, "sent", '{');
  for (int t = 0; t < 256; ++t) {
    if (!gDatagrams.sent[t]) continue;
    char key[8];
    snprintf(key, sizeof key, "%d", t);
    JsonUnsigned(&json, key, (unsigned long)gDatagrams.sent[t]);
  }
  JsonCloseObject(&json);
  JsonOpen(&json, "received", '{');
  for (int t = 0; t < 256; ++t) {
    if (!gDatagrams.received[t]) continue;
    char key[8];
    snprintf(key, sizeof key, "%d", t);
    JsonUnsigned(&json, key, (unsigned long)gDatagrams.received[t]);
  }
  JsonCloseObject(&json);
  JsonUnsigned(&json, "received_other", (unsigned long)gDatagrams.receivedOther);
  JsonUnsigned(&json, "sent_other",
               (unsigned long)gDatagrams.sentOther); // a client's Reports among them
  JsonUnsigned(&json, "blocked_sends", (unsigned long)gBlockedSends);
  JsonOpen(&json, "redirected", '{');
  for (int i = 0; i < kRedirectCount; ++i)
    if (gRedirects[i].patched) JsonInt(&json, gRedirects[i].name, gRedirects[i].patched);
  JsonCloseObject(&json);
  JsonInt(&json, "mouse_return", gLastMouseReturn);
  JsonUnsigned(&json, "frames", gFrames);
  ReportDialogs(&json);
  if (gReportResources) ReportResources(&json);
  JsonString(&json, "error", gLastError);
  JsonEnd(&json);
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// ---- Commands ----
static void Click(uint32_t flags) {
  MouseCallback callback = FindMouseCallback();
  if (!callback) {
    snprintf(gLastError, sizeof gLastError, "no mouse area attached");
    return;
  }
  gLastMouseReturn = callback(0, flags);
}

static void Quit(void) {
  if (gQuitting) return;
  gQuitting = 1;
  // The gauge goes away: its teardown stops the engine and detaches everything.
  if (gGauge.teardown) gGauge.teardown();
  PrintState();
  KillTimer(gMainWindow, 1);
  PostQuitMessage(0);
}

static void RunCommand(const char* line) {
  HostCommand c;
  ParseHostCommand(line, &c);
  gLastError[0] = 0;
  HWND dialog = NULL;
  switch (c.kind) {
  case kCommandNone: return;
  case kCommandInvalid: snprintf(gLastError, sizeof gLastError, "%s", c.error); break;
  case kCommandLeft: Click(0x20000000u); break;
  case kCommandRight: Click(0x80000000u); break;
  case kCommandOk:
  case kCommandCancel:
  case kCommandDefault:
  case kCommandClose:
    dialog = FindDialog((int)c.a);
    if (!dialog) {
      snprintf(gLastError, sizeof gLastError, "no open dialog of template %ld", c.a);
      break;
    }
    if (c.kind == kCommandOk) PressButton(dialog, IDOK);
    if (c.kind == kCommandCancel) PressButton(dialog, IDCANCEL);
    if (c.kind == kCommandDefault) PressButton(dialog, 3);
    if (c.kind == kCommandClose) SendMessageA(dialog, WM_CLOSE, 0, 0);
    break;
  case kCommandCheck: {
    dialog = FindDialog((int)c.b);
    HWND item = dialog ? GetDlgItem(dialog, (int)c.a) : NULL;
    if (!item)
      snprintf(gLastError, sizeof gLastError, "no control %ld in an open dialog", c.a);
    else if (!IsWindowEnabled(item))
      snprintf(gLastError, sizeof gLastError, "control %ld is disabled", c.a);
    else
      SendMessageA(item, BM_CLICK, 0, 0); // as a user's click: the box toggles and notifies
    break;
  }
  case kCommandSetItem:
    dialog = FindDialog((int)c.c);
    if (!dialog || !GetDlgItem(dialog, (int)c.a))
      snprintf(gLastError, sizeof gLastError, "no control %ld in an open dialog", c.a);
    else
      SetDlgItemInt(dialog, (int)c.a, (UINT)c.b, TRUE);
    break;
  case kCommandLight: SetHostLight(&gHost, (uint8_t)c.a, (int)c.b); break;
  case kCommandClock: SetHostClock(&gHost, (int)c.a, (int)c.b, (int)c.c, (int)c.d, (int)c.e); break;
  case kCommandFly: gHost.flying = c.a != 0; break;
  case kCommandLag: StartLagFigures(&gHost); break;
  case kCommandState: break;
  case kCommandQuit: Quit(); return;
  case kCommandRequest:
    snprintf(gLastError, sizeof gLastError, "request: use right, check and ok on this host");
    break;
  }
  PrintState();
}

// ---- The main window and the loop ----
static const UINT kMessageCommand = WM_APP + 1;
static const UINT kMessageInputClosed = WM_APP + 2;
static const UINT_PTR kStepTimer = 1;
static uint64_t gLastReport, gLastFrame, gStartMicros;
static long gSeconds;

static void Step(void) {
  StepFlight(&gHost);
  StepClock(&gHost);
  uint64_t now = NowMicros();
  // The simulator redraws its gauges several times a second.
  if (now - gLastFrame >= 250000) {
    gLastFrame = now;
    gFrames++;
    gGauge.routine1();
    gGauge.routine3();
    gGauge.routine4();
    gGauge.routine5(gFrames);
    gGauge.routine6();
  }
  if (gReportMs > 0 && now - gLastReport >= (uint64_t)gReportMs * 1000) {
    gLastReport = now;
    PrintState();
  }
  if (now - gStartMicros >= (uint64_t)gSeconds * 1000000) Quit();
}

static LRESULT CALLBACK MainWindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kMessageCommand) {
    char* line = (char*)l;
    if (!gQuitting) RunCommand(line);
    free(line);
    return 0;
  }
  if (message == kMessageInputClosed) {
    if (gReportMs == 0) Quit(); // nobody left to ask for a state
    return 0;
  }
  if (message == WM_TIMER && w == kStepTimer) {
    if (!gQuitting) Step();
    return 0;
  }
  if (message == WM_CLOSE) {
    Quit();
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

static DWORD WINAPI ReadCommands(void*) {
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    char* copy = _strdup(line);
    if (copy && !PostMessageA(gMainWindow, kMessageCommand, 0, (LPARAM)copy)) free(copy);
  }
  PostMessageA(gMainWindow, kMessageInputClosed, 0, 0);
  return 0;
}

static void Fail(const char* what) {
  fprintf(stdout, "{\"host\":\"wine\",\"error\":\"%s\"}\n", what);
  fflush(stdout);
  ExitProcess(3);
}

static void Usage(void) {
  fprintf(stderr, "usage: tandemix-host --module PATH [--fly] [--clock-runs] [--report-ms N]\n"
                  "                     [--step-ms N] [--seconds N] [--real-message-boxes]\n"
                  "                     [--shared-desktop] [--left] [--chdir DIR]\n"
                  "                     [--unmapped-entry fetch|update] [--resources]\n");
  ExitProcess(2);
}

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  int sharedDesktop = 0, leftAtStart = 0;
  const char* chdirTo = NULL;
  StandinOptions options;
  InitStandinOptions(&options);
  for (int i = 1; i < argc; ++i) {
    int taken = TakeStandinOption(argc, argv, &i, &options);
    if (taken == 1) continue;
    if (taken < 0) Usage();
    const char* a = argv[i];
    int more = i + 1 < argc;
    if (!strcmp(a, "--module") && more)
      gModulePath = argv[++i];
    else if (!strcmp(a, "--real-message-boxes"))
      AnswerMessageBoxesWith(ShowRealMessageBox);
    else if (!strcmp(a, "--shared-desktop"))
      sharedDesktop = 1;
    else if (!strcmp(a, "--left"))
      leftAtStart = 1;
    else if (!strcmp(a, "--chdir") && more)
      chdirTo = argv[++i];
    else if (!strcmp(a, "--resources"))
      gReportResources = 1;
    else
      Usage();
  }
  if (!gModulePath) Usage();
  gReportMs = options.reportMs;
  gSeconds = options.seconds;
  // The server's settings lie in the current directory, the client's at the root of its drive.
  if (chdirTo && !SetCurrentDirectoryA(chdirTo)) Fail("cannot change to the --chdir folder");
  const char* allowLan = getenv("TANDEMIX_ALLOW_LAN");
  gAllowLan = allowLan && !strcmp(allowLan, "1");
  // Each SetLocalTime is recorded, then refused with the error TANDEMIX_REFUSE_CLOCK names.
  RefuseSystemClock((DWORD)options.clockRefusal);

  // The simulator's global block at its own address, where this address space allows it.
  uint8_t* globals = NULL;
  int fixed = 0;
  void* region =
      VirtualAlloc((void*)(uintptr_t)0x20CE0000, 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (region == (void*)(uintptr_t)0x20CE0000) {
    globals = (uint8_t*)(uintptr_t)kHostGlobalsAddress;
    fixed = 1;
  } else {
    if (region) VirtualFree(region, 0, MEM_RELEASE);
    region = VirtualAlloc(NULL, 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!region) Fail("cannot allocate the global block");
    globals = (uint8_t*)region + 0x3000;
  }
  InitHostRecord(&gHost, globals, (uintptr_t)globals, fixed, NowMicros);
  gHost.clockRuns = options.clockRuns;
  gHost.flying = options.fly;
  // The two entry points lie in regions of their own (0x20E70000 and 0x20E30000).
  int fetchMapped =
      options.leaveFetch || MapFixedEntryPoint(kHostEntryFetch, (void*)HostFetchEntryOf(0));
  int updateMapped =
      options.leaveUpdate || MapFixedEntryPoint(kHostEntryUpdate, (void*)HostUpdateEntryOf(0));
  gEntryPointsFixed = !options.leaveFetch && !options.leaveUpdate && fetchMapped && updateMapped;
  ServeHostRecord(0, &gHost, gServices, &gImageRecord, StopAtUnnamedSlot);

  // A desktop of its own, so that the module's lookup of "FS98MAIN" finds this host's window
  // and not that of another host on the same display.
  if (!sharedDesktop) {
    char name[64];
    snprintf(name, sizeof name, "tandemix-host-%lu", (unsigned long)GetCurrentProcessId());
    HDESK desktop = CreateDesktopA(name, NULL, NULL, 0, GENERIC_ALL, NULL);
    gOwnDesktop = desktop && SetThreadDesktop(desktop) ? 1 : 0;
  }

  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = MainWindowProcedure;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = kHostMainWindowClass;
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  RegisterClassA(&wc);
  gMainWindow = CreateWindowExA(0, kHostMainWindowClass, "Tandemix host", WS_OVERLAPPEDWINDOW, 0, 0,
                                400, 300, NULL, NULL, wc.hInstance, NULL);
  if (!gMainWindow) Fail("cannot create the FS98MAIN window");
  ShowWindow(gMainWindow, SW_SHOWNOACTIVATE);

  ResolveRedirects();
  StepFlight(&gHost);
  gModule = LoadLibraryA(gModulePath);
  if (!gModule) Fail("cannot load the module");
  if (RedirectImports(gModule, gRedirects, kRedirectCount, NULL) != 0)
    Fail("the module still reaches a system call it must not");
  if (!FindGauge(gModule)) Fail(gLastError);
  int isClient = strstr(gGauge.name, "Client") != NULL;
  // Told to leave one out, the host loads the client all the same: a simulator of another kind.
  if (isClient && !gEntryPointsFixed && !options.leaveFetch && !options.leaveUpdate)
    Fail("the fixed entry points cannot be mapped");
  gGauge.importTable->services.address = gServices;
  gGauge.importTable->globals.address = globals;

  gGauge.setup((uint32_t)(uintptr_t)gModule);
  gStartMicros = gLastReport = gLastFrame = NowMicros();
  SetTimer(gMainWindow, kStepTimer, (UINT)options.stepMs, NULL);
  PrintState();
  if (leftAtStart) RunCommand("left");

  CreateThread(NULL, 0, ReadCommands, NULL, 0, NULL);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  fflush(stdout);
  ExitProcess(0);
}

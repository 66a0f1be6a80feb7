// A test host for the real .gau files: it loads a module as the simulator would, reads its PE
// headers, hands it a recording HostServices table and a HostGlobals block, and puts an emulated
// WinSock and recorders for the system calls that would touch this PC (message boxes, the
// clock, the shutdown) into the module's import address table. Nothing the module does here
// reaches a network or this machine's clock.
#pragma once

#include <windows.h>

#include "tests/common/network_error_text.h"
#include "tools/sim_standin/host_services.h"
#include "tools/sim_standin/win32_standin.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace gau {

// ---- Where the .gau files are ----
std::string GauPath(const char* module);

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

std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Reads the headers of a file on disk: sections are mapped from RVAs to file offsets.
PeFile ParsePeFile(const std::vector<uint8_t>& file);

// ---- The recording host ----

struct SlotCall {
  int slot;
  int argCount;
  uint32_t args[3];
  DWORD thread;
};

struct HostRecord {
  uint32_t imageRecord[8]; // what slot 25 points the background element at
  void* services[kHostServicesTableSize];
  uint8_t* globals;
};
extern HostRecord gHost;

// The calls recorded since the last take, oldest first; TakeSlotCalls forgets them.
std::vector<SlotCall> TakeSlotCalls();
std::vector<SlotCall> SlotCalls(int slot);

// Replaces the module's import of `name` from `dll` (or any slot bound to that function);
// returns how many slots it replaced.
int PatchImport(HMODULE module, const char* dll, const char* name, void* replacement);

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
  // Receives: datagrams queued for the client's worker, for its IPX socket (or its one socket
  // of any family), and for its UDP socket where it has both; a UDP datagram's sender is
  // 127.0.0.1. The family of each socket made, by its handle's place from the first.
  std::vector<std::vector<uint8_t>> inbox;
  std::vector<std::vector<uint8_t>> udpInbox;
  int socketFamilies[64] = {};
  // Each socket's mode as its last ioctlsocket(FIONBIO) set it: a receive of an empty queue on
  // a non-blocking socket fails at once with WSAEWOULDBLOCK, as WinSock's does.
  int nonBlocking[64] = {};
  volatile LONG receives = 0;
  volatile LONG waitingLooks = 0; // ioctlsocket FIONREAD
  volatile LONG selects = 0;
  DWORD firstSelectTimes[8] = {}; // GetTickCount at the first eight selects
  // Each select fails with this error (0: none), as WinSock fails the waits on a socket whose
  // card went away (WSAENETDOWN).
  volatile LONG failSelectsWith = 0;
  // The next `failReceives` receives fail with `failReceivesWith` before any datagram is
  // taken: as Windows 2000 and later fail a UDP receive for an ICMP answer to an earlier send
  // (WSAECONNRESET), or any Windows one whose card went away (WSAENETDOWN).
  volatile LONG failReceives = 0;
  volatile LONG failReceivesWith = 0;
  // As the Windows 95 family: a receive of an empty queue blocks for good (here up to 10 s),
  // whatever receive time-out was set.
  volatile LONG ignoreReceiveTimeouts = 0;
  // Message boxes, as the system call recorders saw them.
  struct Box {
    uint32_t owner;
    std::string text;
    std::string caption;
    uint32_t style;
  };
  std::vector<Box> boxes;
  uint32_t platformId = VER_PLATFORM_WIN32_NT;
};
extern Emulation gNet;

void NetLock();
void NetUnlock();
void ResetEmulation();
void FailNetCall(const char* name, int occurrence, int error);
std::vector<SocketCall> NetCalls();
std::vector<Emulation::Box> MessageBoxes();

// ---- One loaded module ----

struct LoadedGau {
  HMODULE module = nullptr;
  uint32_t base = 0;
  uint32_t size = 0;
  PeFile image; // sections of the loaded image (RVAs)
  uint32_t* importTable = nullptr;
  uint32_t* linkage = nullptr;
};

bool InSection(const LoadedGau& g, uint32_t address, const char* section);
// Loads a module, patches its system imports and fills its import table. The client looks for
// code at the host's fixed entry points before it opens anything, as it finds it in the
// simulator: they are mapped before any module is loaded.
bool LoadGau(const char* name, uint8_t* globals, LoadedGau* out);

// ---- Calling the module's routines as the host does ----

uint32_t Word(uint32_t address, int index);

// The records, found as the host finds them: from Linkage on.
typedef GaugeRecordWords GaugeRecords;
GaugeRecords FindRecords(const LoadedGau& g);

void CallRoutine(uint32_t address);
void CallRoutine(uint32_t address, uint32_t value);
double CallStateValue(uint32_t address, uint32_t ignored);
uint32_t CallMouse(uint32_t address, uint32_t ignored, uint32_t flags);

// ---- Windows: the host main window and the module's dialogs ----

HWND CreateHostMainWindow();
// The dialogs that this thread owns now.
std::vector<HWND> OpenDialogs();
void PumpMessages(int milliseconds);

// ---- Stack discipline: what a routine leaves on the stack (0 when it removes its arguments) ----
uint32_t StackLeftBy(uint32_t routine, int argCount, const uint32_t* args);

// ---- The host's fixed entry points, which the client calls after each Position record ----

struct FixedEntries {
  bool mapped = false;
  volatile LONG* fetches = nullptr;
  volatile LONG* updates = nullptr;
  uint32_t* updateArgs = nullptr; // the five arguments of the latest update call
};
extern FixedEntries gFixed;

// Maps recorders at the host's two fixed addresses: the first counts its calls and returns
// 0x12345678; the second keeps its five arguments, counts, and removes them from the stack.
bool MapFixedHostEntries();

// ---- The network error message, as the module formats it ----

// The module's settings path as Windows resolves it in the test folder: the server's in the
// current directory, the client's at the root of its drive.
std::string WholeSettingsPath(bool isClient);
std::string NetworkErrorText(int error, const char* function, const char* step,
                             const std::string& advice = kExpectedAdvice);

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
void EnterTestFolder();
bool WaitFor(bool (*condition)(), int milliseconds);

} // namespace gau

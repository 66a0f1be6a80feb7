// The scripted fake for unit tests: it records every platform call with its arguments and can
// give any single call a chosen result and error number (a failure, or an answer to read).
#pragma once
#include "platform/platform.h"

// One recorded call. Integer and handle arguments go to args[]; text arguments (captions,
// sections, keys, values, paths) to text[], each cut to fit.
typedef struct FakeCall {
  PlatformCallId call; // kCallGetPrivateProfileIntA, ...
  const char* name;    // its name in the seam's list, "GetPrivateProfileIntA", for messages
  intptr_t args[6];
  char text[3][256];
  intptr_t result;
  int error;        // the error number the call left (WSAGetLastError / GetLastError)
  uintptr_t thread; // the calling thread, as FakeThisThread names it
} FakeCall;

// Puts the fake into every entry of gPlatform; each call is recorded, then forwarded to this
// build's side unless scripted otherwise. RemoveFakePlatform restores the defaults. Both forget
// the overrides made before (OVERRIDE_PLATFORM_CALL); one made over the fake forwards to it.
void InstallFakePlatform(void);
void RemoveFakePlatform(void);
void ClearFakeCalls(void);

// `call` is a number of the seam's list (kCallGetPrivateProfileIntA, kCallSetSockOpt); one
// outside it fails the calling test (the count is then 0, the call NULL, nothing scripted).
int FakeCallCount(void);
// The calling thread's mark, as the calls it makes are recorded with it: a start's own calls are
// told from those of the worker it has just created.
uintptr_t FakeThisThread(void);
const FakeCall* FakeCallAt(int index);
int FakeCountCalls(PlatformCallId call);
const FakeCall* FakeFindCall(PlatformCallId call, int occurrence); // 1-based; NULL if absent

// The `occurrence`-th call of `call` from now on (1-based) returns `result` without doing
// anything, and leaves `error` as the last error number: a failure, or an answer the test wants
// read (a tick count, a "no" from IsExecutableAddress). The script holds 32 results that have
// not yet been given; one more fails the calling test.
void FakeScriptResult(PlatformCallId call, int occurrence, intptr_t result, int error);
// Every call of `call` from now on gives that result, until InstallFakePlatform or a call with
// kPlatformCallCount.
void FakeScriptEveryResult(PlatformCallId call, intptr_t result, int error);

// Socket calls succeed without touching the system (handles are small numbers, sends report
// the whole length, receives report an empty queue); GetVersionExA reports `platformId`.
void FakeSimulateSockets(int on);
void FakeSetPlatformId(uint32_t platformId);
// Queues `count` copies of a datagram for the simulated receives (FIONREAD reports the next
// one's length). With sequenceOffset >= 0 each copy carries a 32-bit number there, counting
// up from firstSequence. Up to 16 runs of 1 or more datagrams of at most 64 bytes; a run past
// that room, or out of those bounds, fails the calling test. InstallFakePlatform empties the
// queue.
void FakeQueueDatagrams(const uint8_t* bytes, int length, long count, int sequenceOffset,
                        uint32_t firstSequence);
// The same, the copies coming in turn from `first` and `second` (IPv4, network order); the
// plain queue's copies all come from 127.0.0.1.
void FakeQueueDatagramsFromTwo(uint32_t first, uint32_t second, const uint8_t* bytes, int length,
                               long count, int sequenceOffset, uint32_t firstSequence);
// A run only a socket of `family` takes, for a client that listens on IPX and on UDP at once:
// kAddressFamilyIpx from the IPX node of six bytes at `sender` (network 0), kAddressFamilyInet
// from the IPv4 address of four bytes there (network order). Runs of the two calls above go to
// any socket.
void FakeQueueDatagramsOn(int family, const uint8_t* sender, const uint8_t* bytes, int length,
                          long count, int sequenceOffset, uint32_t firstSequence);
long FakeQueuedDatagrams(void); // still waiting
// A line on which no server sends: the simulated select waits out its time-out, and a receive
// of an empty queue blocks (for the accepted SO_RCVTIMEO, or without one up to 10 s).
void FakeSimulateQuietLine(int on);
// SetSockOpt of `option` fails with WSAENOPROTOOPT (0: none refused). Both are reset by
// InstallFakePlatform.
void FakeRefuseSocketOption(int option);
// GetComputerNameA answers `name` (at most 63 characters), as Windows does with the buffer it is
// given; NULL: this build's side answers. Reset by InstallFakePlatform.
void FakeSetComputerName(const char* name);

// Thread creation, message boxes, clocks and shutdown never reach the system under the fake:
// message boxes, SetLocalTime, EnableShutdownPrivilege and ExitWindowsEx are recorded and
// succeed; threads are real unless FakeScriptResult says otherwise. IsExecutableAddress asks this
// build's side; FakeScriptResult with result 0 makes one answer no. IsConsoleOwnedAlone and
// IsSendOffLoopbackAllowed ask this build's side too; FakeScriptResult scripts one answer.

// WSAStartup calls less WSACleanup calls seen by the fake (simulated or forwarded).
int FakeSocketLayerUseCount(void);

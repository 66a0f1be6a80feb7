// The scripted fake: a recording entry for every platform call, in front of this build's side.
#include "platform/fake/fake_platform.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include <gtest/gtest.h>

namespace {

const int kRecordCapacity = 16384;
const int kScriptCapacity = 32;

struct ScriptedFailure {
  char name[32];
  int remaining; // calls of `name` still to pass before the failing one; -1: used up
  intptr_t result;
  int error;
};

// A spin lock: the Windows build's runtime has no std::mutex, and calls are short.
struct SpinLock {
  std::atomic_flag flag = ATOMIC_FLAG_INIT;
};
struct Hold {
  explicit Hold(SpinLock& l) : lock(l) {
    while (lock.flag.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Hold() { lock.flag.clear(std::memory_order_release); }
  SpinLock& lock;
};
SpinLock gLock;
FakeCall gCalls[kRecordCapacity];
int gCallCount = 0;
ScriptedFailure gScript[kScriptCapacity];
std::atomic<int> gSimulateSockets{0};
std::atomic<uint32_t> gPlatformId{kPlatformWin32Nt};
std::atomic<int> gUseCount{0};
std::atomic<uintptr_t> gNextSocket{100};
// The simulated sockets' receive queue: runs of one datagram repeated, each copy with its own
// sequence number when the run asks for one.
const int kQueueRunCapacity = 16;
struct QueuedRun {
  uint8_t bytes[64];
  int length;
  long remaining;
  int sequenceOffset; // -1: the copies are the same
  uint32_t nextSequence;
  uint32_t senders[2]; // IPv4, network order: the copies come from each in turn
  long taken;          // copies taken so far
};
QueuedRun gQueue[kQueueRunCapacity];
int gQueueRuns = 0;
// A quiet line: no server sends. The simulated select waits its whole time-out, and a
// simulated receive of an empty queue blocks as a real one does: until a datagram is queued,
// or, where the receive time-out was accepted, for that long (WSAETIMEDOUT).
std::atomic<int> gQuietLine{0};
std::atomic<int> gRefusedOption{0};
std::atomic<uint32_t> gReceiveTimeoutMs{0};
// Every call of this name fails (empty: none), as a socket in error fails each time.
char gFailEveryName[32];
intptr_t gFailEveryResult = 0;
int gFailEveryError = 0;
const uint32_t kQuietReceiveLimitMs = 10000; // a receive that would block for good gives up
long QueuedCount(void);
thread_local int tError = 0;
thread_local bool tErrorIsFake = false;
thread_local char tThreadMark; // its address tells one live thread from another

// Records a call; returns true (with result and error) when the script makes this call fail.
bool RecordCall(const char* name, const intptr_t* args, int argCount, const char* const* texts,
                int textCount, intptr_t* result, int* error, FakeCall** record) {
  Hold hold(gLock);
  FakeCall* call = NULL;
  if (gCallCount < kRecordCapacity) {
    call = &gCalls[gCallCount];
    memset(call, 0, sizeof *call);
    snprintf(call->name, sizeof call->name, "%s", name);
    call->thread = FakeThisThread();
    for (int i = 0; i < argCount && i < 6; ++i)
      call->args[i] = args[i];
    for (int i = 0; i < textCount && i < 3; ++i)
      if (texts[i]) snprintf(call->text[i], sizeof call->text[i], "%s", texts[i]);
  }
  ++gCallCount;
  *record = call;
  if (gFailEveryName[0] && strcmp(gFailEveryName, name) == 0) {
    *result = gFailEveryResult;
    *error = gFailEveryError;
    if (call) {
      call->result = gFailEveryResult;
      call->error = gFailEveryError;
    }
    return true;
  }
  // Every failure waiting for this name counts this call, so that each fails the call it was
  // scripted for; of two scripted for the same call the first one says how it fails.
  bool fail = false;
  for (int i = 0; i < kScriptCapacity; ++i) {
    ScriptedFailure& s = gScript[i];
    if (s.remaining < 0 || strcmp(s.name, name) != 0) continue;
    if (s.remaining-- == 0 && !fail) {
      fail = true;
      *result = s.result;
      *error = s.error;
      if (call) {
        call->result = s.result;
        call->error = s.error;
      }
    }
  }
  return fail;
}

void Finish(FakeCall* record, intptr_t result) {
  if (!record) return;
  Hold hold(gLock);
  record->result = result;
}

void SetFakeError(int error) {
  tError = error;
  tErrorIsFake = true;
}

// Every fake entry is Fake<Name>: the name it records under is its own less the prefix, so it
// is the seam's name of the call by construction.
#define FAKE_PROLOGUE(...)                                                                         \
  intptr_t argv_[] = {0, __VA_ARGS__};                                                             \
  intptr_t scripted_ = 0;                                                                          \
  int error_ = 0;                                                                                  \
  FakeCall* record_ = NULL;                                                                        \
  bool fail_ =                                                                                     \
      RecordCall(__func__ + 4, argv_ + 1, (int)(sizeof argv_ / sizeof argv_[0]) - 1, texts_,       \
                 (int)(sizeof texts_ / sizeof texts_[0]), &scripted_, &error_, &record_);          \
  if (fail_) SetFakeError(error_)

#define NO_TEXTS const char* texts_[1] = {NULL}
#define A(x) ((intptr_t)(x))

int FakeWsaStartup(uint16_t version) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(version));
  if (fail_) return (int)scripted_;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.WsaStartup(version);
  if (r == 0) gUseCount.fetch_add(1);
  Finish(record_, r);
  return r;
}
PlatformSocket FakeSocket(int family, int type, int protocol) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(family), A(type), A(protocol));
  if (fail_) return (PlatformSocket)scripted_;
  tErrorIsFake = false;
  PlatformSocket r = gSimulateSockets ? gNextSocket.fetch_add(1)
                                      : kPlatformDefaultCalls.Socket(family, type, protocol);
  Finish(record_, (intptr_t)r);
  return r;
}
int FakeSetSockOpt(PlatformSocket s, int level, int option, const void* value, int length) {
  NO_TEXTS;
  int32_t v = 0;
  if (value && length >= 4) memcpy(&v, value, 4);
  FAKE_PROLOGUE(A(s), A(level), A(option), A(v), A(length));
  if (fail_) return (int)scripted_;
  if (gRefusedOption.load() != 0 && option == gRefusedOption.load()) {
    SetFakeError(kWsaENoProtoOpt); // as the Windows 95 family answers SO_RCVTIMEO
    Finish(record_, kSocketError);
    return kSocketError;
  }
  tErrorIsFake = false;
  if (gSimulateSockets && option == kSoRcvTimeo) gReceiveTimeoutMs = (uint32_t)v;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.SetSockOpt(s, level, option, value, length);
  Finish(record_, r);
  return r;
}
int FakeIoctlSocket(PlatformSocket s, uint32_t command, uint32_t* argument) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(s), A(command), A(argument ? *argument : 0));
  if (fail_) return (int)scripted_;
  tErrorIsFake = false;
  int r;
  if (gSimulateSockets && command == kFionread) {
    Hold hold(gLock);
    *argument = gQueueRuns > 0 ? (uint32_t)gQueue[0].length : 0;
    r = 0;
  } else {
    r = gSimulateSockets ? 0 : kPlatformDefaultCalls.IoctlSocket(s, command, argument);
  }
  Finish(record_, r);
  return r;
}
int FakeBind(PlatformSocket s, const void* address, int length) {
  NO_TEXTS;
  // args: socket, length, then the first 14 bytes of the address packed into three words
  intptr_t packed[3] = {0, 0, 0};
  if (address) memcpy(packed, address, length < (int)sizeof packed ? length : sizeof packed);
  FAKE_PROLOGUE(A(s), A(length), packed[0], packed[1], packed[2]);
  if (fail_) return (int)scripted_;
  tErrorIsFake = false;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.Bind(s, address, length);
  Finish(record_, r);
  return r;
}
int FakeSendTo(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
               int toLength) {
  NO_TEXTS;
  intptr_t packed[2] = {0, 0};
  if (to) memcpy(packed, to, toLength < (int)sizeof packed ? toLength : sizeof packed);
  FAKE_PROLOGUE(A(s), A(length), A(flags), A(toLength), packed[0], packed[1]);
  (void)buffer;
  if (fail_) return (int)scripted_;
  tErrorIsFake = false;
  int r = gSimulateSockets ? length
                           : kPlatformDefaultCalls.SendTo(s, buffer, length, flags, to, toLength);
  Finish(record_, r);
  return r;
}
// The first queued datagram into `buffer`; false when the queue is empty.
long QueuedCount(void) {
  Hold hold(gLock);
  long n = 0;
  for (int i = 0; i < gQueueRuns; ++i)
    n += gQueue[i].remaining;
  return n;
}

// The sender is this PC: 127.0.0.1 in a 16-byte record, an IPX address of network 0 in 14.
bool TakeQueued(void* buffer, int length, void* from, int* fromLength, int* result) {
  Hold hold(gLock);
  if (gQueueRuns == 0) return false;
  QueuedRun& run = gQueue[0];
  if (from && fromLength && *fromLength >= 16) {
    uint8_t sender[16] = {2, 0, 0x1F, 0x40};
    memcpy(sender + 4, &run.senders[run.taken % 2], 4);
    memcpy(from, sender, 16);
    *fromLength = 16;
  } else if (from && fromLength && *fromLength >= 14) {
    memset(from, 0, 14);
    *(uint8_t*)from = 6;
    *fromLength = 14;
  }
  ++run.taken;
  uint8_t bytes[64];
  memcpy(bytes, run.bytes, sizeof bytes);
  if (run.sequenceOffset >= 0) {
    memcpy(bytes + run.sequenceOffset, &run.nextSequence, 4);
    ++run.nextSequence;
  }
  int n = run.length < length ? run.length : length;
  memcpy(buffer, bytes, (size_t)n);
  if (run.length > length) {
    SetFakeError(kWsaEMsgSize);
    *result = kSocketError;
  } else {
    *result = run.length;
  }
  if (--run.remaining == 0) {
    memmove(&gQueue[0], &gQueue[1], sizeof gQueue[0] * (size_t)(gQueueRuns - 1));
    --gQueueRuns;
  }
  return true;
}

int FakeRecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                 int* fromLength) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(s), A(length), A(flags), A(fromLength ? *fromLength : -1));
  if (fail_) return (int)scripted_;
  tErrorIsFake = false;
  int r;
  if (gSimulateSockets && TakeQueued(buffer, length, from, fromLength, &r)) {
    // a queued datagram, cut to the buffer as WinSock would report it
  } else if (gSimulateSockets && gQuietLine.load()) {
    uint32_t limit = gReceiveTimeoutMs.load() ? gReceiveTimeoutMs.load() : kQuietReceiveLimitMs;
    for (uint32_t waited = 0; waited < limit && QueuedCount() == 0; ++waited)
      kPlatformDefaultCalls.Sleep(1);
    if (!TakeQueued(buffer, length, from, fromLength, &r)) {
      SetFakeError(kWsaETimedOut);
      r = kSocketError;
    }
  } else if (gSimulateSockets) {
    kPlatformDefaultCalls.Sleep(1); // an empty queue; keep a polling worker from spinning
    SetFakeError(kWsaEWouldBlock);
    r = kSocketError;
  } else {
    r = kPlatformDefaultCalls.RecvFrom(s, buffer, length, flags, from, fromLength);
  }
  Finish(record_, r);
  return r;
}
// Simulated: readable at once with a datagram queued. Without one, on a quiet line it waits
// out its time-out; otherwise it reports the socket readable after 1 ms, so that the receive
// that follows finds the empty queue as before.
int FakeSelect(PlatformSocket s, uint32_t timeoutMs) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(s), A(timeoutMs));
  if (fail_) return (int)scripted_;
  tErrorIsFake = false;
  int r;
  if (!gSimulateSockets) {
    r = kPlatformDefaultCalls.Select(s, timeoutMs);
  } else if (gQuietLine.load()) {
    uint32_t waited = 0;
    while (waited < timeoutMs && QueuedCount() == 0) {
      kPlatformDefaultCalls.Sleep(1);
      ++waited;
    }
    r = QueuedCount() > 0 ? 1 : 0;
  } else {
    if (QueuedCount() == 0) kPlatformDefaultCalls.Sleep(1);
    r = 1;
  }
  Finish(record_, r);
  return r;
}
int FakeCloseSocket(PlatformSocket s) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(s));
  if (fail_) return (int)scripted_;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.CloseSocket(s);
  Finish(record_, r);
  return r;
}
int FakeWsaCleanup(void) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (int)scripted_;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.WsaCleanup();
  if (gUseCount.load() > 0) gUseCount.fetch_sub(1);
  Finish(record_, r);
  return r;
}
int FakeWsaGetLastError(void) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (int)scripted_;
  int r = tErrorIsFake ? tError : kPlatformDefaultCalls.WsaGetLastError();
  Finish(record_, r);
  return r;
}
int FakePrepareLocalSubnets(void) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.PrepareLocalSubnets();
  Finish(record_, r);
  return r;
}
int FakeListLocalSubnets(LocalSubnet* subnets, int capacity) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(capacity));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.ListLocalSubnets(subnets, capacity);
  Finish(record_, r);
  return r;
}

int FakeGetVersionExA(VersionRecord* record) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(record ? record->size : 0));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.GetVersionExA(record);
  if (r && gSimulateSockets) record->platformId = gPlatformId;
  Finish(record_, r);
  return r;
}
uint32_t FakeGetLastError(void) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = tErrorIsFake ? (uint32_t)tError : kPlatformDefaultCalls.GetLastError();
  Finish(record_, r);
  return r;
}
int FakeMessageBoxA(const char* text, const char* caption, uint32_t style) {
  const char* texts_[2] = {text, caption};
  FAKE_PROLOGUE(A(style));
  if (fail_) return (int)scripted_;
  Finish(record_, 1);
  return 1; // IDOK, and nothing is shown
}
int FakeSetLocalTime(const LocalTimeRecord* t) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(t->year), A(t->month), A(t->day), A(t->hour), A(t->minute), A(t->second));
  if (fail_) return (int)scripted_;
  Finish(record_, 1);
  return 1;
}
// The scripted name, or this build's side's answer when none is scripted.
char gComputerName[64];
std::atomic<int> gComputerNameScripted{0};
int FakeGetComputerNameA(char* buffer, uint32_t* size) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(size ? *size : 0));
  if (fail_) return (int)scripted_;
  tErrorIsFake = false;
  int r;
  if (!gComputerNameScripted.load()) {
    r = kPlatformDefaultCalls.GetComputerNameA(buffer, size);
  } else {
    uint32_t length = (uint32_t)strlen(gComputerName);
    if (!buffer || !size || *size <= length) {
      if (size) *size = length + 1;
      SetFakeError(111); // ERROR_BUFFER_OVERFLOW
      r = 0;
    } else {
      memcpy(buffer, gComputerName, length + 1);
      *size = length;
      r = 1;
    }
  }
  Finish(record_, r);
  return r;
}
int FakeEnableShutdownPrivilege(void) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (int)scripted_;
  Finish(record_, 1);
  return 1;
}
int FakeExitWindowsEx(uint32_t flags, uint32_t reserved) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(flags), A(reserved));
  if (fail_) return (int)scripted_;
  Finish(record_, 1);
  return 1;
}
// Asks this build's side, which knows the process's own mapping; a script answers 0 for one
// address as though the simulator had no code there.
int FakeIsExecutableAddress(uintptr_t address) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(address));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.IsExecutableAddress(address);
  Finish(record_, r);
  return r;
}
// Both ask this build's side; a script gives one answer (1: a console of its own, a send that
// may leave loopback; 0: neither).
int FakeIsConsoleOwnedAlone(void) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.IsConsoleOwnedAlone();
  Finish(record_, r);
  return r;
}
int FakeIsSendOffLoopbackAllowed(void) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.IsSendOffLoopbackAllowed();
  Finish(record_, r);
  return r;
}

uint32_t FakeGetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                   const char* path) {
  const char* texts_[3] = {section, key, path};
  FAKE_PROLOGUE(A(defaultValue));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetPrivateProfileIntA(section, key, defaultValue, path);
  Finish(record_, (intptr_t)r);
  return r;
}
uint32_t FakeGetPrivateProfileStringA(const char* section, const char* key,
                                      const char* defaultValue, char* buffer, uint32_t size,
                                      const char* path) {
  const char* texts_[3] = {section, key, path};
  FAKE_PROLOGUE(A(size));
  if (fail_) {
    if (size) buffer[0] = 0;
    return (uint32_t)scripted_;
  }
  uint32_t r = kPlatformDefaultCalls.GetPrivateProfileStringA(section, key, defaultValue, buffer,
                                                              size, path);
  Finish(record_, (intptr_t)r);
  return r;
}
int FakeWritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                   const char* path) {
  // The value is kept as the third text; the path is left to the test to know.
  const char* texts_[3] = {section, key, value};
  FAKE_PROLOGUE();
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.WritePrivateProfileStringA(section, key, value, path);
  Finish(record_, r);
  return r;
}
uint32_t FakeGetCurrentDirectoryA(uint32_t size, char* buffer) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(size));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetCurrentDirectoryA(size, buffer);
  Finish(record_, (intptr_t)r);
  return r;
}

uint32_t FakeGetFullPathNameA(const char* path, uint32_t size, char* buffer) {
  const char* texts_[1] = {path};
  FAKE_PROLOGUE(A(size));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetFullPathNameA(path, size, buffer);
  Finish(record_, (intptr_t)r);
  return r;
}

PlatformHandle FakeCreateThread(ThreadRoutine routine, void* argument, uint32_t* threadId) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (PlatformHandle)scripted_;
  PlatformHandle r = kPlatformDefaultCalls.CreateThread(routine, argument, threadId);
  Finish(record_, (intptr_t)r);
  return r;
}
int FakeSetThreadPriority(PlatformHandle thread, int priority) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(thread), A(priority));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.SetThreadPriority(thread, priority);
  Finish(record_, r);
  return r;
}
void FakeSleep(uint32_t milliseconds) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(milliseconds));
  (void)fail_;
  kPlatformDefaultCalls.Sleep(milliseconds);
}
uint32_t FakeWaitForThread(PlatformHandle thread) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(thread));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.WaitForThread(thread);
  Finish(record_, (intptr_t)r);
  return r;
}
int FakeCloseHandle(PlatformHandle handle) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(handle));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.CloseHandle(handle);
  Finish(record_, r);
  return r;
}
uintptr_t FakeSetTimer(uint32_t milliseconds, TimerRoutine routine) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(milliseconds));
  if (fail_) return (uintptr_t)scripted_;
  uintptr_t r = kPlatformDefaultCalls.SetTimer(milliseconds, routine);
  Finish(record_, (intptr_t)r);
  return r;
}
int FakeKillTimer(uintptr_t timerId) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(timerId));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.KillTimer(timerId);
  Finish(record_, r);
  return r;
}
uint32_t FakeTimeBeginPeriod(uint32_t milliseconds) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(milliseconds));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.TimeBeginPeriod(milliseconds);
  Finish(record_, (intptr_t)r);
  return r;
}
uint32_t FakeTimeEndPeriod(uint32_t milliseconds) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(milliseconds));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.TimeEndPeriod(milliseconds);
  Finish(record_, (intptr_t)r);
  return r;
}
// A scripted "failure" is the count to report, so a test can put the clock at its wrap.
uint32_t FakeGetTickCount(void) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetTickCount();
  Finish(record_, (intptr_t)r);
  return r;
}
// The local time of this build's side, recorded; a scripted "failure" leaves the record as the
// caller filled it, so a test can hand in the time it wants read.
void FakeGetLocalTime(LocalTimeRecord* time) {
  NO_TEXTS;
  FAKE_PROLOGUE();
  if (fail_) return;
  kPlatformDefaultCalls.GetLocalTime(time);
  Finish(record_, 0);
}

PlatformWindow FakeFindWindowA(const char* className) {
  const char* texts_[1] = {className};
  FAKE_PROLOGUE();
  if (fail_) return (PlatformWindow)scripted_;
  PlatformWindow r = kPlatformDefaultCalls.FindWindowA(className);
  Finish(record_, (intptr_t)r);
  return r;
}
PlatformWindow FakeCreateDialogParamA(PlatformHandle module, int templateId, PlatformWindow owner,
                                      DialogRoutine routine, intptr_t parameter) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(module), A(templateId), A(owner), A(parameter));
  if (fail_) return (PlatformWindow)scripted_;
  PlatformWindow r =
      kPlatformDefaultCalls.CreateDialogParamA(module, templateId, owner, routine, parameter);
  Finish(record_, (intptr_t)r);
  return r;
}
int FakeSetWindowTopmost(PlatformWindow window) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(window));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.SetWindowTopmost(window);
  Finish(record_, r);
  return r;
}
int FakeShowWindow(PlatformWindow window, int command) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(window), A(command));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.ShowWindow(window, command);
  Finish(record_, r);
  return r;
}
int FakeDestroyWindow(PlatformWindow window) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(window));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.DestroyWindow(window);
  Finish(record_, r);
  return r;
}
intptr_t FakeSendMessageA(PlatformWindow window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(window), A(message), A(wParam), lParam);
  if (fail_) return scripted_;
  intptr_t r = kPlatformDefaultCalls.SendMessageA(window, message, wParam, lParam);
  Finish(record_, r);
  return r;
}
int FakeSetDlgItemInt(PlatformWindow dialog, int id, uint32_t value, int isSigned) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(dialog), A(id), A(value), A(isSigned));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.SetDlgItemInt(dialog, id, value, isSigned);
  Finish(record_, r);
  return r;
}
uint32_t FakeGetDlgItemInt(PlatformWindow dialog, int id, int isSigned) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(dialog), A(id), A(isSigned));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetDlgItemInt(dialog, id, isSigned);
  Finish(record_, (intptr_t)r);
  return r;
}
void FakeSetDlgItemCheck(PlatformWindow dialog, int id, int checked) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(dialog), A(id), A(checked));
  if (fail_) return;
  kPlatformDefaultCalls.SetDlgItemCheck(dialog, id, checked);
}
int FakeGetDlgItemCheck(PlatformWindow dialog, int id) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(dialog), A(id));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.GetDlgItemCheck(dialog, id);
  Finish(record_, r);
  return r;
}
int FakeEnableDlgItem(PlatformWindow dialog, int id, int enable) {
  NO_TEXTS;
  FAKE_PROLOGUE(A(dialog), A(id), A(enable));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.EnableDlgItem(dialog, id, enable);
  Finish(record_, r);
  return r;
}

const PlatformCalls kFakeCalls = {
#define PLATFORM_CALL(result, name, parameters) Fake##name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};

// The seam's call names, for the scripting and counting functions to check what they are given.
const char* const kCallNames[] = {
#define PLATFORM_CALL(result, name, parameters) #name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};

// A name that is no call of the seam would count nothing and script nothing: the test that
// gave it fails.
bool IsSeamCall(const char* name) {
  for (const char* known : kCallNames)
    if (name && strcmp(known, name) == 0) return true;
  ADD_FAILURE() << "the platform seam has no call named \"" << (name ? name : "(null)") << "\"";
  return false;
}

} // namespace

void InstallFakePlatform(void) {
  ClearFakeCalls();
  {
    Hold hold(gLock);
    gQueueRuns = 0;
  }
  gQuietLine = 0;
  gRefusedOption = 0;
  gComputerNameScripted = 0;
  gReceiveTimeoutMs = 0;
  gFailEveryName[0] = 0;
  gSimulateSockets = 0;
  gPlatformId = kPlatformWin32Nt;
  gUseCount = 0;
  gPlatform = kFakeCalls;
}
void RemoveFakePlatform(void) {
  RestorePlatformDefaults();
  gSimulateSockets = 0;
}
void ClearFakeCalls(void) {
  Hold hold(gLock);
  gCallCount = 0;
  for (int i = 0; i < kScriptCapacity; ++i)
    gScript[i].remaining = -1;
}
uintptr_t FakeThisThread(void) { return (uintptr_t)&tThreadMark; }

int FakeCallCount(void) {
  Hold hold(gLock);
  return gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
}
const FakeCall* FakeCallAt(int index) {
  Hold hold(gLock);
  int stored = gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
  return index >= 0 && index < stored ? &gCalls[index] : NULL;
}
int FakeCountCalls(const char* name) {
  if (!IsSeamCall(name)) return 0;
  Hold hold(gLock);
  int stored = gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
  int n = 0;
  for (int i = 0; i < stored; ++i)
    n += strcmp(gCalls[i].name, name) == 0;
  return n;
}
const FakeCall* FakeFindCall(const char* name, int occurrence) {
  if (!IsSeamCall(name)) return NULL;
  Hold hold(gLock);
  int stored = gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
  for (int i = 0; i < stored; ++i)
    if (strcmp(gCalls[i].name, name) == 0 && --occurrence == 0) return &gCalls[i];
  return NULL;
}
void FakeFailCall(const char* name, int occurrence, intptr_t result, int error) {
  if (!IsSeamCall(name)) return;
  {
    Hold hold(gLock);
    for (int i = 0; i < kScriptCapacity; ++i) {
      if (gScript[i].remaining >= 0) continue;
      snprintf(gScript[i].name, sizeof gScript[i].name, "%s", name);
      gScript[i].remaining = occurrence - 1;
      gScript[i].result = result;
      gScript[i].error = error;
      return;
    }
  }
  // Dropping the failure would let the test pass without the fault it asked for.
  ADD_FAILURE() << "the fake's script is full (" << kScriptCapacity
                << " failures waiting): no room for " << name << " #" << occurrence;
}
void FakeSimulateSockets(int on) { gSimulateSockets = on; }
void FakeQueueDatagrams(const uint8_t* bytes, int length, long count, int sequenceOffset,
                        uint32_t firstSequence) {
  static const uint8_t kLoopback[4] = {127, 0, 0, 1};
  uint32_t sender;
  memcpy(&sender, kLoopback, 4);
  FakeQueueDatagramsFromTwo(sender, sender, bytes, length, count, sequenceOffset, firstSequence);
}
void FakeQueueDatagramsFromTwo(uint32_t first, uint32_t second, const uint8_t* bytes, int length,
                               long count, int sequenceOffset, uint32_t firstSequence) {
  if (count <= 0 || length < 0 || length > 64) {
    ADD_FAILURE() << "the fake queues 1 or more datagrams of 0 to 64 bytes, not " << count << " of "
                  << length;
    return;
  }
  {
    Hold hold(gLock);
    if (gQueueRuns < kQueueRunCapacity) {
      QueuedRun& run = gQueue[gQueueRuns++];
      memset(&run, 0, sizeof run);
      memcpy(run.bytes, bytes, (size_t)length);
      run.length = length;
      run.remaining = count;
      run.sequenceOffset =
          sequenceOffset >= 0 && sequenceOffset + 4 <= length ? sequenceOffset : -1;
      run.nextSequence = firstSequence;
      run.senders[0] = first;
      run.senders[1] = second;
      return;
    }
  }
  // As with a full script: dropping the datagrams would let the test pass without them.
  ADD_FAILURE() << "the fake's receive queue is full (" << kQueueRunCapacity << " runs waiting)";
}
long FakeQueuedDatagrams(void) { return QueuedCount(); }
void FakeSimulateQuietLine(int on) { gQuietLine = on; }
void FakeFailEveryCall(const char* name, intptr_t result, int error) {
  Hold hold(gLock);
  snprintf(gFailEveryName, sizeof gFailEveryName, "%s", name ? name : "");
  gFailEveryResult = result;
  gFailEveryError = error;
}
void FakeRefuseSocketOption(int option) { gRefusedOption = option; }
void FakeSetComputerName(const char* name) {
  if (!name) {
    gComputerNameScripted = 0;
    return;
  }
  snprintf(gComputerName, sizeof gComputerName, "%s", name);
  gComputerNameScripted = 1;
}
void FakeSetPlatformId(uint32_t platformId) { gPlatformId = platformId; }
int FakeSocketLayerUseCount(void) { return gUseCount.load(); }

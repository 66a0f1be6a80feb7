// The scripted fake: a recording entry for every platform call, in front of this build's side.
// The socket entries and their simulated stack are in fake_sockets.cpp.
#include "platform/fake/fake_platform.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/fake/fake_record.h"

namespace {

const int kRecordCapacity = 16384;
const int kScriptCapacity = 32;

struct ScriptedResult {
  PlatformCallId call;
  int remaining; // calls of `call` still to pass before the scripted one; -1: used up
  intptr_t result;
  int error;
};

FakeLock gLock;
FakeCall gCalls[kRecordCapacity];
int gCallCount = 0;
ScriptedResult gScript[kScriptCapacity];
// Every call of this one gives the same result (kPlatformCallCount: none), as a socket in error
// fails each time.
PlatformCallId gEveryCall = kPlatformCallCount;
intptr_t gEveryResult = 0;
int gEveryError = 0;
thread_local int tError = 0;
thread_local bool tErrorIsFake = false;
thread_local char tThreadMark; // its address tells one live thread from another

// A number that is no call of the seam would count nothing and script nothing: the test that
// gave it fails.
bool IsSeamCall(PlatformCallId call) {
  if (PlatformCallName(call)) return true;
  ADD_FAILURE() << "the platform seam has no call numbered " << (int)call;
  return false;
}

} // namespace

bool RecordFakeCall(PlatformCallId call, const char* entry, const intptr_t* args, int argCount,
                    const char* const* texts, int textCount, intptr_t* result, int* error,
                    FakeCall** record) {
  // Fake<Name> records under Name: an entry that gives another call's number is a slip.
  if (strncmp(entry, "Fake", 4) != 0 || strcmp(entry + 4, PlatformCallName(call)) != 0)
    ADD_FAILURE() << entry << " records its calls as " << PlatformCallName(call);
  FakeHold hold(gLock);
  FakeCall* made = NULL;
  if (gCallCount < kRecordCapacity) {
    made = &gCalls[gCallCount];
    memset(made, 0, sizeof *made);
    made->call = call;
    made->name = PlatformCallName(call);
    made->thread = FakeThisThread();
    for (int i = 0; i < argCount && i < 6; ++i)
      made->args[i] = args[i];
    for (int i = 0; i < textCount && i < 3; ++i)
      if (texts[i]) snprintf(made->text[i], sizeof made->text[i], "%s", texts[i]);
  }
  ++gCallCount;
  *record = made;
  if (gEveryCall == call) {
    *result = gEveryResult;
    *error = gEveryError;
    if (made) {
      made->result = gEveryResult;
      made->error = gEveryError;
    }
    return true;
  }
  // Every result waiting for this call counts this call, so that each is given by the call it
  // was scripted for; of two scripted for the same call the first one says what it gives.
  bool scripted = false;
  for (int i = 0; i < kScriptCapacity; ++i) {
    ScriptedResult& s = gScript[i];
    if (s.remaining < 0 || s.call != call) continue;
    if (s.remaining-- == 0 && !scripted) {
      scripted = true;
      *result = s.result;
      *error = s.error;
      if (made) {
        made->result = s.result;
        made->error = s.error;
      }
    }
  }
  return scripted;
}

void FinishFakeCall(FakeCall* record, intptr_t result) {
  if (!record) return;
  FakeHold hold(gLock);
  record->result = result;
}

void SetFakeError(int error) {
  tError = error;
  tErrorIsFake = true;
}
void ForwardLastError(void) { tErrorIsFake = false; }

int FakeWsaGetLastError(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(WsaGetLastError);
  if (fail_) return (int)scripted_;
  int r = tErrorIsFake ? tError : kPlatformDefaultCalls.WsaGetLastError();
  FinishFakeCall(record_, r);
  return r;
}
int FakePrepareLocalSubnets(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(PrepareLocalSubnets);
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.PrepareLocalSubnets();
  FinishFakeCall(record_, r);
  return r;
}
int FakeListLocalSubnets(LocalSubnet* subnets, int capacity) {
  NO_TEXTS;
  FAKE_PROLOGUE(ListLocalSubnets, A(capacity));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.ListLocalSubnets(subnets, capacity);
  FinishFakeCall(record_, r);
  return r;
}

int FakeGetVersionExA(VersionRecord* record) {
  NO_TEXTS;
  FAKE_PROLOGUE(GetVersionExA, A(record ? record->size : 0));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.GetVersionExA(record);
  if (r && IsSimulatingSockets()) record->platformId = SimulatedPlatformId();
  FinishFakeCall(record_, r);
  return r;
}
uint32_t FakeGetLastError(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(GetLastError);
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = tErrorIsFake ? (uint32_t)tError : kPlatformDefaultCalls.GetLastError();
  FinishFakeCall(record_, r);
  return r;
}
int FakeMessageBoxA(const char* text, const char* caption, uint32_t style) {
  const char* texts_[2] = {text, caption};
  FAKE_PROLOGUE(MessageBoxA, A(style));
  if (fail_) return (int)scripted_;
  FinishFakeCall(record_, 1);
  return 1; // IDOK, and nothing is shown
}
int FakeSetLocalTime(const LocalTimeRecord* t) {
  NO_TEXTS;
  FAKE_PROLOGUE(SetLocalTime, A(t->year), A(t->month), A(t->day), A(t->hour), A(t->minute),
                A(t->second));
  if (fail_) return (int)scripted_;
  FinishFakeCall(record_, 1);
  return 1;
}
// The scripted name, or this build's side's answer when none is scripted.
static char gComputerName[64];
static std::atomic<int> gComputerNameScripted{0};
int FakeGetComputerNameA(char* buffer, uint32_t* size) {
  NO_TEXTS;
  FAKE_PROLOGUE(GetComputerNameA, A(size ? *size : 0));
  if (fail_) return (int)scripted_;
  ForwardLastError();
  int r;
  if (!gComputerNameScripted.load()) {
    r = kPlatformDefaultCalls.GetComputerNameA(buffer, size);
  } else {
    uint32_t length = (uint32_t)strlen(gComputerName);
    if (!buffer || !size || *size <= length) {
      if (size) *size = length + 1;
      SetFakeError((int)kErrorBufferOverflow);
      r = 0;
    } else {
      memcpy(buffer, gComputerName, length + 1);
      *size = length;
      r = 1;
    }
  }
  FinishFakeCall(record_, r);
  return r;
}
int FakeEnableShutdownPrivilege(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(EnableShutdownPrivilege);
  if (fail_) return (int)scripted_;
  FinishFakeCall(record_, 1);
  return 1;
}
int FakeExitWindowsEx(uint32_t flags, uint32_t reserved) {
  NO_TEXTS;
  FAKE_PROLOGUE(ExitWindowsEx, A(flags), A(reserved));
  if (fail_) return (int)scripted_;
  FinishFakeCall(record_, 1);
  return 1;
}
// Asks this build's side, which knows the process's own mapping; a script answers 0 for one
// address as though the simulator had no code there.
int FakeIsExecutableAddress(uintptr_t address) {
  NO_TEXTS;
  FAKE_PROLOGUE(IsExecutableAddress, A(address));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.IsExecutableAddress(address);
  FinishFakeCall(record_, r);
  return r;
}
// Both ask this build's side; a script gives one answer (1: a console of its own, a send that
// may leave loopback; 0: neither).
int FakeIsConsoleOwnedAlone(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(IsConsoleOwnedAlone);
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.IsConsoleOwnedAlone();
  FinishFakeCall(record_, r);
  return r;
}
int FakeIsSendOffLoopbackAllowed(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(IsSendOffLoopbackAllowed);
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.IsSendOffLoopbackAllowed();
  FinishFakeCall(record_, r);
  return r;
}

uint32_t FakeGetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                   const char* path) {
  const char* texts_[3] = {section, key, path};
  FAKE_PROLOGUE(GetPrivateProfileIntA, A(defaultValue));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetPrivateProfileIntA(section, key, defaultValue, path);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
uint32_t FakeGetPrivateProfileStringA(const char* section, const char* key,
                                      const char* defaultValue, char* buffer, uint32_t size,
                                      const char* path) {
  const char* texts_[3] = {section, key, path};
  FAKE_PROLOGUE(GetPrivateProfileStringA, A(size));
  if (fail_) {
    if (size) buffer[0] = 0;
    return (uint32_t)scripted_;
  }
  uint32_t r = kPlatformDefaultCalls.GetPrivateProfileStringA(section, key, defaultValue, buffer,
                                                              size, path);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
int FakeWritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                   const char* path) {
  // The value is kept as the third text; the path is left to the test to know.
  const char* texts_[3] = {section, key, value};
  FAKE_PROLOGUE(WritePrivateProfileStringA);
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.WritePrivateProfileStringA(section, key, value, path);
  FinishFakeCall(record_, r);
  return r;
}
uint32_t FakeGetCurrentDirectoryA(uint32_t size, char* buffer) {
  NO_TEXTS;
  FAKE_PROLOGUE(GetCurrentDirectoryA, A(size));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetCurrentDirectoryA(size, buffer);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}

uint32_t FakeGetFullPathNameA(const char* path, uint32_t size, char* buffer) {
  const char* texts_[1] = {path};
  FAKE_PROLOGUE(GetFullPathNameA, A(size));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetFullPathNameA(path, size, buffer);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}

PlatformHandle FakeCreateThread(ThreadRoutine routine, void* argument, uint32_t* threadId) {
  NO_TEXTS;
  FAKE_PROLOGUE(CreateThread);
  if (fail_) return (PlatformHandle)scripted_;
  PlatformHandle r = kPlatformDefaultCalls.CreateThread(routine, argument, threadId);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
int FakeSetThreadPriority(PlatformHandle thread, int priority) {
  NO_TEXTS;
  FAKE_PROLOGUE(SetThreadPriority, A(thread), A(priority));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.SetThreadPriority(thread, priority);
  FinishFakeCall(record_, r);
  return r;
}
void FakeSleep(uint32_t milliseconds) {
  NO_TEXTS;
  FAKE_PROLOGUE(Sleep, A(milliseconds));
  (void)fail_;
  kPlatformDefaultCalls.Sleep(milliseconds);
}
uint32_t FakeWaitForThread(PlatformHandle thread) {
  NO_TEXTS;
  FAKE_PROLOGUE(WaitForThread, A(thread));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.WaitForThread(thread);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
int FakeCloseHandle(PlatformHandle handle) {
  NO_TEXTS;
  FAKE_PROLOGUE(CloseHandle, A(handle));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.CloseHandle(handle);
  FinishFakeCall(record_, r);
  return r;
}
uintptr_t FakeSetTimer(uint32_t milliseconds, TimerRoutine routine) {
  NO_TEXTS;
  FAKE_PROLOGUE(SetTimer, A(milliseconds));
  if (fail_) return (uintptr_t)scripted_;
  uintptr_t r = kPlatformDefaultCalls.SetTimer(milliseconds, routine);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
int FakeKillTimer(uintptr_t timerId) {
  NO_TEXTS;
  FAKE_PROLOGUE(KillTimer, A(timerId));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.KillTimer(timerId);
  FinishFakeCall(record_, r);
  return r;
}
uint32_t FakeTimeBeginPeriod(uint32_t milliseconds) {
  NO_TEXTS;
  FAKE_PROLOGUE(TimeBeginPeriod, A(milliseconds));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.TimeBeginPeriod(milliseconds);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
uint32_t FakeTimeEndPeriod(uint32_t milliseconds) {
  NO_TEXTS;
  FAKE_PROLOGUE(TimeEndPeriod, A(milliseconds));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.TimeEndPeriod(milliseconds);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
// A scripted "failure" is the count to report, so a test can put the clock at its wrap.
uint32_t FakeGetTickCount(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(GetTickCount);
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetTickCount();
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
// The local time of this build's side, recorded; a scripted "failure" leaves the record as the
// caller filled it, so a test can hand in the time it wants read.
void FakeGetLocalTime(LocalTimeRecord* time) {
  NO_TEXTS;
  FAKE_PROLOGUE(GetLocalTime);
  if (fail_) return;
  kPlatformDefaultCalls.GetLocalTime(time);
  FinishFakeCall(record_, 0);
}

PlatformWindow FakeFindWindowA(const char* className) {
  const char* texts_[1] = {className};
  FAKE_PROLOGUE(FindWindowA);
  if (fail_) return (PlatformWindow)scripted_;
  PlatformWindow r = kPlatformDefaultCalls.FindWindowA(className);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
PlatformWindow FakeCreateDialogParamA(PlatformHandle module, int templateId, PlatformWindow owner,
                                      DialogRoutine routine, intptr_t parameter) {
  NO_TEXTS;
  FAKE_PROLOGUE(CreateDialogParamA, A(module), A(templateId), A(owner), A(parameter));
  if (fail_) return (PlatformWindow)scripted_;
  PlatformWindow r =
      kPlatformDefaultCalls.CreateDialogParamA(module, templateId, owner, routine, parameter);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
int FakeSetWindowTopmost(PlatformWindow window) {
  NO_TEXTS;
  FAKE_PROLOGUE(SetWindowTopmost, A(window));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.SetWindowTopmost(window);
  FinishFakeCall(record_, r);
  return r;
}
int FakeShowWindow(PlatformWindow window, int command) {
  NO_TEXTS;
  FAKE_PROLOGUE(ShowWindow, A(window), A(command));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.ShowWindow(window, command);
  FinishFakeCall(record_, r);
  return r;
}
int FakeDestroyWindow(PlatformWindow window) {
  NO_TEXTS;
  FAKE_PROLOGUE(DestroyWindow, A(window));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.DestroyWindow(window);
  FinishFakeCall(record_, r);
  return r;
}
intptr_t FakeSendMessageA(PlatformWindow window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) {
  NO_TEXTS;
  FAKE_PROLOGUE(SendMessageA, A(window), A(message), A(wParam), lParam);
  if (fail_) return scripted_;
  intptr_t r = kPlatformDefaultCalls.SendMessageA(window, message, wParam, lParam);
  FinishFakeCall(record_, r);
  return r;
}
int FakeSetDlgItemInt(PlatformWindow dialog, int id, uint32_t value, int isSigned) {
  NO_TEXTS;
  FAKE_PROLOGUE(SetDlgItemInt, A(dialog), A(id), A(value), A(isSigned));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.SetDlgItemInt(dialog, id, value, isSigned);
  FinishFakeCall(record_, r);
  return r;
}
uint32_t FakeGetDlgItemInt(PlatformWindow dialog, int id, int isSigned) {
  NO_TEXTS;
  FAKE_PROLOGUE(GetDlgItemInt, A(dialog), A(id), A(isSigned));
  if (fail_) return (uint32_t)scripted_;
  uint32_t r = kPlatformDefaultCalls.GetDlgItemInt(dialog, id, isSigned);
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
void FakeSetDlgItemCheck(PlatformWindow dialog, int id, int checked) {
  NO_TEXTS;
  FAKE_PROLOGUE(SetDlgItemCheck, A(dialog), A(id), A(checked));
  if (fail_) return;
  kPlatformDefaultCalls.SetDlgItemCheck(dialog, id, checked);
}
int FakeGetDlgItemCheck(PlatformWindow dialog, int id) {
  NO_TEXTS;
  FAKE_PROLOGUE(GetDlgItemCheck, A(dialog), A(id));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.GetDlgItemCheck(dialog, id);
  FinishFakeCall(record_, r);
  return r;
}
int FakeEnableDlgItem(PlatformWindow dialog, int id, int enable) {
  NO_TEXTS;
  FAKE_PROLOGUE(EnableDlgItem, A(dialog), A(id), A(enable));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.EnableDlgItem(dialog, id, enable);
  FinishFakeCall(record_, r);
  return r;
}

int FakeSetDlgItemText(PlatformWindow dialog, int id, const char* text) {
  const char* texts_[1] = {text};
  FAKE_PROLOGUE(SetDlgItemText, A(dialog), A(id));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.SetDlgItemText(dialog, id, text);
  FinishFakeCall(record_, r);
  return r;
}
int FakeSetWindowTimer(PlatformWindow window, uintptr_t timerId, uint32_t milliseconds) {
  NO_TEXTS;
  FAKE_PROLOGUE(SetWindowTimer, A(window), A(timerId), A(milliseconds));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.SetWindowTimer(window, timerId, milliseconds);
  FinishFakeCall(record_, r);
  return r;
}
int FakeKillWindowTimer(PlatformWindow window, uintptr_t timerId) {
  NO_TEXTS;
  FAKE_PROLOGUE(KillWindowTimer, A(window), A(timerId));
  if (fail_) return (int)scripted_;
  int r = kPlatformDefaultCalls.KillWindowTimer(window, timerId);
  FinishFakeCall(record_, r);
  return r;
}

static const PlatformCalls kFakeCalls = {
#define PLATFORM_CALL(result, name, parameters) Fake##name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};

void InstallFakePlatform(void) {
  ClearFakeCalls();
  ResetFakeSockets();
  gComputerNameScripted = 0;
  {
    FakeHold hold(gLock);
    gEveryCall = kPlatformCallCount;
  }
  gPlatform = kFakeCalls;
  ForgetPlatformOverrides();
}
void RemoveFakePlatform(void) {
  RestorePlatformDefaults();
  FakeSimulateSockets(0);
}
void ClearFakeCalls(void) {
  FakeHold hold(gLock);
  gCallCount = 0;
  for (int i = 0; i < kScriptCapacity; ++i)
    gScript[i].remaining = -1;
}
uintptr_t FakeThisThread(void) { return (uintptr_t)&tThreadMark; }

int FakeCallCount(void) {
  FakeHold hold(gLock);
  return gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
}
const FakeCall* FakeCallAt(int index) {
  FakeHold hold(gLock);
  int stored = gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
  return index >= 0 && index < stored ? &gCalls[index] : NULL;
}
int FakeCountCalls(PlatformCallId call) {
  if (!IsSeamCall(call)) return 0;
  FakeHold hold(gLock);
  int stored = gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
  int n = 0;
  for (int i = 0; i < stored; ++i)
    n += gCalls[i].call == call;
  return n;
}
const FakeCall* FakeFindCall(PlatformCallId call, int occurrence) {
  if (!IsSeamCall(call)) return NULL;
  FakeHold hold(gLock);
  int stored = gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
  for (int i = 0; i < stored; ++i)
    if (gCalls[i].call == call && --occurrence == 0) return &gCalls[i];
  return NULL;
}
void FakeScriptResult(PlatformCallId call, int occurrence, intptr_t result, int error) {
  if (!IsSeamCall(call)) return;
  {
    FakeHold hold(gLock);
    for (int i = 0; i < kScriptCapacity; ++i) {
      if (gScript[i].remaining >= 0) continue;
      gScript[i].call = call;
      gScript[i].remaining = occurrence - 1;
      gScript[i].result = result;
      gScript[i].error = error;
      return;
    }
  }
  // Dropping the result would let the test pass without the fault it asked for.
  ADD_FAILURE() << "the fake's script is full (" << kScriptCapacity
                << " results waiting): no room for " << PlatformCallName(call) << " #"
                << occurrence;
}
void FakeScriptEveryResult(PlatformCallId call, intptr_t result, int error) {
  if (call != kPlatformCallCount && !IsSeamCall(call)) return;
  FakeHold hold(gLock);
  gEveryCall = call;
  gEveryResult = result;
  gEveryError = error;
}
void FakeSetComputerName(const char* name) {
  if (!name) {
    gComputerNameScripted = 0;
    return;
  }
  snprintf(gComputerName, sizeof gComputerName, "%s", name);
  gComputerNameScripted = 1;
}

// The scripted fake: the record and the script every entry goes through, the fake's table, and
// the entries that do more than record a call and hand it on (those are made from the seam's list
// in fake_forwards.cpp). The socket entries and their simulated stack are in fake_sockets.cpp.
#include "platform/fake/fake_platform.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/fake/fake_record.h"

namespace {

// Stands in front of the platform table so that a test can see and steer the calls made through
// it. An entry first records its call through RecordFakeCall, which also tells whether the script
// answers it. If so, the entry returns the scripted value. If not, it asks kPlatformDefaultCalls
// or gives a fixed answer, and most entries then store the outcome with FinishFakeCall. The record
// and the script are shared by all threads under gLock, while the last error belongs to each
// thread. InstallFakePlatform must come first, since it empties the script and puts the entries
// into gPlatform.
const int kRecordCapacity = 16384;
const int kScriptCapacity = 32;

// One slot of the script. A slot whose `remaining` is below 0 is free and can be filled again by
// FakeScriptResult.
struct ScriptedResult {
  PlatformCallId call;
  int remaining; // calls of `call` still to pass before the scripted one; -1: used up
  intptr_t result;
  int error;
};

// Guards gCalls, gCallCount, gScript and the gEvery... values. It is a spin lock that a thread
// cannot take twice, so nothing called while it is held may take it again.
FakeLock gLock;
// A fixed array, so a pointer to a record stays valid while other calls are added, and
// FinishFakeCall can fill it in later.
FakeCall gCalls[kRecordCapacity];
// Goes on counting past kRecordCapacity, so readers must cut it to the capacity before they use it
// as a bound.
int gCallCount = 0;
// Static storage starts at 0, which reads as 32 results waiting for call number 0. ClearFakeCalls
// has to set the slots to -1 before the script can be used.
ScriptedResult gScript[kScriptCapacity];
// Every call of this one gives the same result (kPlatformCallCount: none), as a socket in error
// fails each time.
PlatformCallId gEveryCall = kPlatformCallCount;
intptr_t gEveryResult = 0;
int gEveryError = 0;
// Kept per thread, as Windows keeps its last error, so a fault scripted for a worker does not show
// up in the test's own thread.
thread_local int tError = 0;
// While false, tError is ignored and the error entries ask this build's side.
thread_local bool tErrorIsFake = false;
thread_local char tThreadMark; // its address tells one live thread from another

// A number that is no call of the seam would count nothing and script nothing: the test that
// gave it fails.
bool IsSeamCall(PlatformCallId call) {
  // A missing name is what marks a number as outside the list.
  if (PlatformCallName(call)) return true;
  ADD_FAILURE() << "the platform seam has no call numbered " << (int)call;
  return false;
}

} // namespace

// Stores the call, then looks for a scripted answer. `result` and `error` are written only when it
// returns true. `record` is always set, but to NULL once the record is full.
bool RecordFakeCall(PlatformCallId call, const char* entry, const intptr_t* args, int argCount,
                    const char* const* texts, int textCount, intptr_t* result, int* error,
                    FakeCall** record) {
  // Fake<Name> records under Name: an entry that gives another call's number is a slip.
  if (strncmp(entry, "Fake", 4) != 0 || strcmp(entry + 4, PlatformCallName(call)) != 0)
    ADD_FAILURE() << entry << " records its calls as " << PlatformCallName(call);
  // Held to the end, so that storing a call and counting it against the script are one step. Two
  // threads can then neither share a slot nor both take the same scripted occurrence.
  FakeHold hold(gLock);
  FakeCall* made = NULL;
  // With a full record the call is no longer stored, but it is still counted and can still be
  // given a scripted result.
  if (gCallCount < kRecordCapacity) {
    made = &gCalls[gCallCount];
    // Slots are used again after ClearFakeCalls, so the arguments, texts and result of an older
    // call must go first.
    memset(made, 0, sizeof *made);
    made->call = call;
    made->name = PlatformCallName(call);
    made->thread = FakeThisThread();
    // The limits here and below are the sizes of args[] and text[] in FakeCall; anything beyond
    // them is dropped.
    for (int i = 0; i < argCount && i < 6; ++i)
      made->args[i] = args[i];
    // A NULL text leaves an empty string from the memset. A longer one is cut to 255 characters
    // and its terminator.
    for (int i = 0; i < textCount && i < 3; ++i)
      if (texts[i]) snprintf(made->text[i], sizeof made->text[i], "%s", texts[i]);
  }
  ++gCallCount;
  *record = made;
  // Checked before the single results and returns at once, so results waiting in gScript are
  // neither given nor counted down meanwhile.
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
  // With occurrences 1 and 3 scripted, the slots hold 0 and 2. The first call takes the 0 and
  // leaves -1 and 1, the second only turns 1 into 0, and the third gets the other result.
  for (int i = 0; i < kScriptCapacity; ++i) {
    ScriptedResult& s = gScript[i];
    if (s.remaining < 0 || s.call != call) continue;
    // The count goes down even when another slot has already answered. A second result for the
    // same occurrence is therefore used up too, and its slot becomes free.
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
  // NULL when the record was full; the call itself went ahead.
  if (!record) return;
  // RecordFakeCall has let go of the lock by now, so it is taken again for this write. Until then
  // the stored result reads 0.
  FakeHold hold(gLock);
  record->result = result;
}

// The prologue calls this for every scripted result, also with error 0, which then hides whatever
// error this build's side holds for the thread.
void SetFakeError(int error) {
  tError = error;
  tErrorIsFake = true;
}
// Called before a call is forwarded, so that an error left by an earlier fake failure is not read
// as the outcome of the new call.
void ForwardLastError(void) { tErrorIsFake = false; }

int FakeWsaGetLastError(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(WsaGetLastError);
  if (fail_) return (int)scripted_;
  int r = tErrorIsFake ? tError : kPlatformDefaultCalls.WsaGetLastError();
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
// Never reaches the system: recorded with the time it would set, and succeeds.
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
// Recorded without the default value; a scripted result leaves the buffer empty.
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
// A scripted result has nothing to give here: the call is recorded and still waits. A test that
// wants no wait puts its own routine into the entry (OVERRIDE_PLATFORM_CALL).
void FakeSleep(uint32_t milliseconds) {
  NO_TEXTS;
  FAKE_PROLOGUE(Sleep, A(milliseconds));
  (void)fail_;
  kPlatformDefaultCalls.Sleep(milliseconds);
}

static const PlatformCalls kFakeCalls = {
#define PLATFORM_CALL(result, name, parameters, arguments) Fake##name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};

// Clears the old state before the entries go live, so that a new test does not meet calls, scripts
// or socket settings of the one before.
void InstallFakePlatform(void) {
  ClearFakeCalls();
  ResetFakeSockets();
  gComputerNameScripted = 0;
  {
    // Reset here because ClearFakeCalls leaves a lasting result in force.
    FakeHold hold(gLock);
    gEveryCall = kPlatformCallCount;
  }
  // A plain copy of the whole table without a lock, so no other thread should be calling through
  // gPlatform at this moment.
  gPlatform = kFakeCalls;
  ForgetPlatformOverrides();
}
// Does not clear the record, so a test can still look at its calls afterwards.
void RemoveFakePlatform(void) {
  RestorePlatformDefaults();
  FakeSimulateSockets(0);
}
// Also drops scripted results that have not been given. Pointers from FakeCallAt and FakeFindCall
// then refer to slots that later calls overwrite.
void ClearFakeCalls(void) {
  FakeHold hold(gLock);
  gCallCount = 0;
  for (int i = 0; i < kScriptCapacity; ++i)
    gScript[i].remaining = -1;
}
// The address of a thread_local differs between live threads, but a thread started after another
// has ended may get the same one.
uintptr_t FakeThisThread(void) { return (uintptr_t)&tThreadMark; }

int FakeCallCount(void) {
  FakeHold hold(gLock);
  // After 16385 calls this gives 16384, the number that can be read.
  return gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
}
const FakeCall* FakeCallAt(int index) {
  FakeHold hold(gLock);
  int stored = gCallCount < kRecordCapacity ? gCallCount : kRecordCapacity;
  return index >= 0 && index < stored ? &gCalls[index] : NULL;
}
int FakeCountCalls(PlatformCallId call) {
  // Checked before the lock is taken, so a test failure is reported without holding it.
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
  // Only a matching call lowers `occurrence`. For 2 the first match leaves 1 and the second
  // reaches 0 and is returned. A value of 0 or less never gets there, so the answer is NULL.
  for (int i = 0; i < stored; ++i)
    if (gCalls[i].call == call && --occurrence == 0) return &gCalls[i];
  return NULL;
}
void FakeScriptResult(PlatformCallId call, int occurrence, intptr_t result, int error) {
  if (!IsSeamCall(call)) return;
  {
    FakeHold hold(gLock);
    // Takes the lowest free slot. As used slots are filled again, a later script can stand before
    // an earlier one, and the lower slot wins if both fall on the same call.
    for (int i = 0; i < kScriptCapacity; ++i) {
      if (gScript[i].remaining >= 0) continue;
      gScript[i].call = call;
      // Occurrence 1 is stored as 0, the next call. It must be at least 1, because 0 would store
      // -1, the mark of a free slot.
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
  // kPlatformCallCount is no call but is let through, as it ends the lasting result. There is room
  // for one such call, so a new one replaces the last.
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
  // Cut to 63 characters and always terminated, which the strlen in FakeGetComputerNameA relies
  // on.
  snprintf(gComputerName, sizeof gComputerName, "%s", name);
  gComputerNameScripted = 1;
}

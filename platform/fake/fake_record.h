// Inside the fake: the record and script every entry goes through, shared by the entries of
// fake_platform.cpp and those of the simulated socket stack (fake_sockets.cpp).
#pragma once
#include <atomic>

#include "platform/fake/fake_platform.h"

// Fake<Name> for every call of the seam's list.
#define PLATFORM_CALL(result, name, parameters, arguments) result Fake##name parameters;
#include "platform/platform_calls.h"
#undef PLATFORM_CALL

// A spin lock: the Windows build's runtime has no std::mutex, and calls are short.
struct FakeLock {
  std::atomic_flag flag = ATOMIC_FLAG_INIT;
};
struct FakeHold {
  explicit FakeHold(FakeLock& l) : lock(l) {
    while (lock.flag.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~FakeHold() { lock.flag.clear(std::memory_order_release); }
  FakeLock& lock;
};

// Records a call of `call` made by the entry `entry` (its __func__, Fake<Name>: one whose name
// is not the call's fails the test); returns true (with result and error) when the script
// gives this call its result.
bool RecordFakeCall(PlatformCallId call, const char* entry, const intptr_t* args, int argCount,
                    const char* const* texts, int textCount, intptr_t* result, int* error,
                    FakeCall** record);
// The result the call gave when the script did not give one.
void FinishFakeCall(FakeCall* record, intptr_t result);
// The calling thread's last error is the fake's `error`, for both GetLastError and
// WSAGetLastError; ForwardLastError hands the question back to this build's side.
void SetFakeError(int error);
void ForwardLastError(void);
// The simulated socket stack's state back to its start (InstallFakePlatform).
void ResetFakeSockets(void);
// Whether the socket calls are simulated, and the platform GetVersionExA then reports.
bool IsSimulatingSockets(void);
uint32_t SimulatedPlatformId(void);

// The opening of every entry: records the call with its arguments (integers and handles) and
// the texts the entry has put in texts_; `fail_` says the script gave the result `scripted_`,
// with its error already left.
#define FAKE_PROLOGUE(name, ...)                                                                   \
  intptr_t argv_[] = {0, __VA_ARGS__};                                                             \
  intptr_t scripted_ = 0;                                                                          \
  int error_ = 0;                                                                                  \
  FakeCall* record_ = NULL;                                                                        \
  bool fail_ = RecordFakeCall(                                                                     \
      kCall##name, __func__, argv_ + 1, (int)(sizeof argv_ / sizeof argv_[0]) - 1, texts_,         \
      (int)(sizeof texts_ / sizeof texts_[0]), &scripted_, &error_, &record_);                     \
  if (fail_) SetFakeError(error_)

#define NO_TEXTS const char* texts_[1] = {NULL}
#define A(x) ((intptr_t)(x))

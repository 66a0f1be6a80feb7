// The fake's entries that have nothing of their own to do, made from the seam's list: each records
// its call and hands it on to this build's side, or answers 1 without reaching the system. The
// entries that behave (the simulated sockets, the scripted names, the errors the fake leaves) are
// written out in fake_platform.cpp and fake_sockets.cpp.
#include <type_traits>

#include "platform/fake/fake_record.h"

namespace {

// A call's arguments as the record keeps them: integers and handles in args, texts in text.
struct TakenArguments {
  intptr_t args[6];
  int argCount;
  const char* texts[3];
  int textCount;
};

void TakeArgument(TakenArguments& taken, const char* text) {
  if (taken.textCount < 3) taken.texts[taken.textCount++] = text;
}
// A buffer the call fills holds nothing yet to record.
void TakeArgument(TakenArguments&, char*) {}
// Handles of threads, modules and windows.
void TakeArgument(TakenArguments& taken, void* handle) {
  if (taken.argCount < 6) taken.args[taken.argCount++] = (intptr_t)handle;
}
// The records a call reads or fills, and the routines it is given, are the caller's to know.
template <class Pointee> void TakeArgument(TakenArguments&, Pointee*) {}
template <class Number>
typename std::enable_if<std::is_integral<Number>::value>::type TakeArgument(TakenArguments& taken,
                                                                            Number number) {
  if (taken.argCount < 6) taken.args[taken.argCount++] = (intptr_t)number;
}

template <class... Arguments> TakenArguments TakeArguments(Arguments... arguments) {
  TakenArguments taken = {};
  (TakeArgument(taken, arguments), ...);
  return taken;
}

// Records the call; gives the scripted result, or else what `forward` gives.
template <class Result, class Forward>
Result RecordAndForward(PlatformCallId call, const char* entry, const TakenArguments& taken,
                        Forward forward) {
  intptr_t scripted = 0;
  int error = 0;
  FakeCall* record = NULL;
  if (RecordFakeCall(call, entry, taken.args, taken.argCount, taken.texts, taken.textCount,
                     &scripted, &error, &record)) {
    SetFakeError(error);
    return (Result)scripted;
  }
  if constexpr (std::is_void<Result>::value) {
    forward();
    FinishFakeCall(record, 0);
  } else {
    Result r = forward();
    FinishFakeCall(record, (intptr_t)r);
    return r;
  }
}

} // namespace

// The two kinds of entry made here.
#define FORWARDED_FAKE_ENTRY(result, name, parameters, arguments)                                  \
  result Fake##name parameters {                                                                   \
    return RecordAndForward<result>(kCall##name, __func__, TakeArguments arguments,                \
                                    [&] { return kPlatformDefaultCalls.name arguments; });         \
  }
#define ANSWERED_FAKE_ENTRY(result, name, parameters, arguments)                                   \
  result Fake##name parameters {                                                                   \
    return RecordAndForward<result>(kCall##name, __func__, TakeArguments arguments,                \
                                    [] { return (result)1; });                                     \
  }

// Which calls have their entry made here, and of which kind. A call not named here must have its
// entry written out by hand: a call with neither leaves Fake<Name> undefined, and one with both
// defines it twice; the fake links in neither case (the unit test fake_entry_rows shows both).
// Never reach the system: recorded, and they succeed.
#define FAKE_MADE_MessageBoxA ~, ANSWERED_FAKE_ENTRY // IDOK, and nothing is shown
#define FAKE_MADE_EnableShutdownPrivilege ~, ANSWERED_FAKE_ENTRY
#define FAKE_MADE_ExitWindowsEx ~, ANSWERED_FAKE_ENTRY
// Recorded, and handed on to this build's side unless scripted.
#define FAKE_MADE_IsSendOffLoopbackAllowed ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_PrepareLocalSubnets ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_ListLocalSubnets ~, FORWARDED_FAKE_ENTRY
// This build's side knows the process's own mapping; a script answers 0 for one address as
// though the simulator had no code there.
#define FAKE_MADE_IsExecutableAddress ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_IsConsoleOwnedAlone ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_GetPrivateProfileIntA ~, FORWARDED_FAKE_ENTRY
// The value is kept as the third text; the path is left to the test to know.
#define FAKE_MADE_WritePrivateProfileStringA ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_GetCurrentDirectoryA ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_GetFullPathNameA ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_CreateThread ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_SetThreadPriority ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_WaitForThread ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_CloseHandle ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_SetTimer ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_KillTimer ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_TimeBeginPeriod ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_TimeEndPeriod ~, FORWARDED_FAKE_ENTRY
// A scripted result is the count to report, so a test can put the clock at its wrap.
#define FAKE_MADE_GetTickCount ~, FORWARDED_FAKE_ENTRY
// A scripted result leaves the record as the caller filled it, so a test can hand in the time
// it wants read.
#define FAKE_MADE_GetLocalTime ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_FindWindowA ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_CreateDialogParamA ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_SetWindowTopmost ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_ShowWindow ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_DestroyWindow ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_SendMessageA ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_SetDlgItemInt ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_GetDlgItemInt ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_SetDlgItemCheck ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_GetDlgItemCheck ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_EnableDlgItem ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_SetDlgItemText ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_SetWindowTimer ~, FORWARDED_FAKE_ENTRY
#define FAKE_MADE_KillWindowTimer ~, FORWARDED_FAKE_ENTRY

// Where FAKE_MADE_<Name> is defined, its "~, kind" puts the kind second among SECOND's arguments;
// where it is not, the name stays one argument alone, and WRITTEN_BY_HAND, which makes nothing,
// is second.
#define SECOND(first, second, ...) second
#define SECOND_OF(...) SECOND(__VA_ARGS__)
#define WRITTEN_BY_HAND(result, name, parameters, arguments)
#define PLATFORM_CALL(result, name, parameters, arguments)                                         \
  SECOND_OF(FAKE_MADE_##name, WRITTEN_BY_HAND, ~)(result, name, parameters, arguments)
#include "platform/platform_calls.h"
#undef PLATFORM_CALL

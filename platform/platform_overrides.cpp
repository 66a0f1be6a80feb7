// The calls' names, the overrides of single entries with the entries they replaced, and the
// check of the rows' argument names.
#include <string.h>

#include "platform/platform.h"

namespace {

constexpr bool IsNamePart(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsSameText(const char* a, const char* b) {
  while (*a && *a == *b)
    ++a, ++b;
  return *a == *b;
}

// Whether `arguments` ("(s, level)", "()") names the parameters of `parameters` ("(PlatformSocket
// s, int level)", "(void)"), each by the name that ends it, all of them and in their order. A
// call handed on with its arguments swapped would still compile where the two have one type.
// The parameters are written with the types' names (a routine's type by its typedef).
constexpr bool IsNamingItsParameters(const char* parameters, const char* arguments) {
  if (IsSameText(parameters, "(void)")) return IsSameText(arguments, "()");
  int a = 1; // past the opening parenthesis
  int start = 1;
  for (int p = 1; parameters[p]; ++p) {
    char c = parameters[p];
    if (c != ',' && c != ')') continue;
    int end = p;
    while (end > start && parameters[end - 1] == ' ')
      --end;
    int begin = end;
    while (begin > start && IsNamePart(parameters[begin - 1]))
      --begin;
    while (arguments[a] == ' ')
      ++a;
    if (begin == end) return false;
    for (int i = begin; i < end; ++i, ++a)
      if (arguments[a] != parameters[i]) return false;
    while (arguments[a] == ' ')
      ++a;
    if (arguments[a++] != c) return false;
    if (c == ')') return arguments[a] == 0 && parameters[p + 1] == 0;
    start = p + 1;
  }
  return false;
}

#define PLATFORM_CALL(result, name, parameters, arguments)                                         \
  static_assert(IsNamingItsParameters(#parameters, #arguments),                                    \
                "the arguments of " #name " are not its parameters' names, all and in order");
#include "platform/platform_calls.h"
#undef PLATFORM_CALL

} // namespace

static const char* const kCallNames[kPlatformCallCount] = {
#define PLATFORM_CALL(result, name, parameters, arguments) #name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};

// Where each call's entry lies in the table, to keep and put back one entry by its number.
static const size_t kEntryOffsets[kPlatformCallCount] = {
#define PLATFORM_CALL(result, name, parameters, arguments) offsetof(PlatformCalls, name),
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};

typedef void (*AnyEntry)(void);
static AnyEntry gKeptEntries[kPlatformCallCount];
static bool gIsEntryKept[kPlatformCallCount];

const char* PlatformCallName(PlatformCallId call) {
  return call >= 0 && call < kPlatformCallCount ? kCallNames[call] : NULL;
}

void RestorePlatformDefaults(void) {
  gPlatform = kPlatformDefaultCalls;
  ForgetPlatformOverrides();
}

void KeepPlatformEntry(PlatformCallId call) {
  if (call < 0 || call >= kPlatformCallCount || gIsEntryKept[call]) return;
  memcpy(&gKeptEntries[call], (const char*)&gPlatform + kEntryOffsets[call], sizeof(AnyEntry));
  gIsEntryKept[call] = true;
}

void RestorePlatformOverrides(void) {
  for (int call = 0; call < kPlatformCallCount; ++call)
    RestorePlatformCall((PlatformCallId)call);
}

void RestorePlatformCall(PlatformCallId call) {
  if (call < 0 || call >= kPlatformCallCount || !gIsEntryKept[call]) return;
  memcpy((char*)&gPlatform + kEntryOffsets[call], &gKeptEntries[call], sizeof(AnyEntry));
  gIsEntryKept[call] = false;
}

void ForgetPlatformOverrides(void) { memset(gIsEntryKept, 0, sizeof gIsEntryKept); }

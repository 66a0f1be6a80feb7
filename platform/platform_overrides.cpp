// The calls' names, and the overrides of single entries with the entries they replaced.
#include <string.h>

#include "platform/platform.h"

static const char* const kCallNames[kPlatformCallCount] = {
#define PLATFORM_CALL(result, name, parameters) #name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};

// Where each call's entry lies in the table, to keep and put back one entry by its number.
static const size_t kEntryOffsets[kPlatformCallCount] = {
#define PLATFORM_CALL(result, name, parameters) offsetof(PlatformCalls, name),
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

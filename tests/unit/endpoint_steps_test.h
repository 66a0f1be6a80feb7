// Shared by the endpoint tests: the opening steps as the fake recorded them, and the message
// text a failed step must show. Include after defining the module side.
#pragma once

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/common/network_error_text.h"
#include "platform/fake/fake_platform.h"

// The settings path as the platform resolves it: the messages name that whole path.
inline std::string WholeSettingsPath(const char* settingsPath) {
  char whole[1024];
  uint32_t length = gPlatform.GetFullPathNameA(settingsPath, sizeof whole, whole);
  return length > 0 && length < sizeof whole ? std::string(whole) : std::string(settingsPath);
}

// The fake keeps 255 characters of a text; the message is longer. This recorder sits in front
// of the fake's entry and keeps every message box whole.
struct MessageBoxCapture {
  int count;
  std::string text;
  std::string caption;
  uint32_t style;
};
inline MessageBoxCapture gBoxes;
inline int (*gBoxesNext)(const char*, const char*, uint32_t) = nullptr;
inline int CaptureMessageBox(const char* text, const char* caption, uint32_t style) {
  ++gBoxes.count;
  gBoxes.text = text;
  gBoxes.caption = caption;
  gBoxes.style = style;
  return gBoxesNext(text, caption, style);
}
// After InstallFakePlatform.
inline void CaptureMessageBoxes(void) {
  gBoxes = MessageBoxCapture();
  if (gPlatform.MessageBoxA != CaptureMessageBox) gBoxesNext = gPlatform.MessageBoxA;
  OVERRIDE_PLATFORM_CALL(MessageBoxA, CaptureMessageBox);
}

// One line per opening step the fake saw, with the values the steps fix and without the
// socket handle: "Socket 6 2 1000", "SetSockOpt ffff 20 1 4", "Bind 14", ...
inline std::vector<std::string> RecordedSteps(void) {
  std::vector<std::string> steps;
  char line[128];
  for (int i = 0; i < FakeCallCount(); ++i) {
    const FakeCall* c = FakeCallAt(i);
    const intptr_t* a = c->args;
    if (c->call == kCallWsaStartup)
      snprintf(line, sizeof line, "WsaStartup %x", (unsigned)a[0]);
    else if (c->call == kCallSocket)
      snprintf(line, sizeof line, "Socket %d %d %d", (int)a[0], (int)a[1], (int)a[2]);
    else if (c->call == kCallGetVersionExA)
      snprintf(line, sizeof line, "GetVersionExA %d", (int)a[0]);
    else if (c->call == kCallSetSockOpt)
      snprintf(line, sizeof line, "SetSockOpt %x %x %d %d", (unsigned)a[1], (unsigned)a[2],
               (int)a[3], (int)a[4]);
    else if (c->call == kCallIoctlSocket)
      snprintf(line, sizeof line, "IoctlSocket %x %u", (unsigned)a[1], (unsigned)a[2]);
    else if (c->call == kCallBind)
      snprintf(line, sizeof line, "Bind %d", (int)a[1]);
    else
      continue;
    steps.push_back(line);
  }
  return steps;
}

// The address record the n-th bind got (the fake packs its first bytes into args 2..4).
inline std::vector<uint8_t> BoundAddress(int occurrence) {
  const FakeCall* c = FakeFindCall(kCallBind, occurrence);
  if (!c) return std::vector<uint8_t>();
  uint8_t bytes[sizeof(intptr_t) * 3];
  memcpy(bytes, &c->args[2], sizeof bytes);
  int length = (int)c->args[1];
  if (length > (int)sizeof bytes) length = (int)sizeof bytes;
  return std::vector<uint8_t>(bytes, bytes + length);
}

// A step of an opening as a table row: the line RecordedSteps shows for it, and what a failure
// of it must report (no step name: its failure is not reported and the opening goes on).
struct OpeningStep {
  std::string line;
  const char* stepName;
  const char* functionName;
};

// Makes the `occurrence`-th call of the step's platform entry fail with `error` as its error
// number; returns the number the message must show.
inline int FailStep(const std::string& line, int occurrence, int error) {
  char name[32];
  sscanf(line.c_str(), "%31s", name);
  PlatformCallId call = kPlatformCallCount; // a line of no call: the script fails the test
  for (int id = 0; id < kPlatformCallCount; ++id)
    if (strcmp(PlatformCallName((PlatformCallId)id), name) == 0) call = (PlatformCallId)id;
  if (call == kCallWsaStartup) {
    FakeScriptResult(call, occurrence, error, 0); // the result is the error number
  } else if (call == kCallSocket) {
    FakeScriptResult(call, occurrence, (intptr_t)kInvalidSocket, error);
  } else if (call == kCallGetVersionExA) {
    FakeScriptResult(call, occurrence, 0, error);
  } else if (call == kCallIoctlSocket) {
    FakeScriptResult(call, occurrence, 1, error); // any non-zero result fails
  } else {
    FakeScriptResult(call, occurrence, kSocketError, error);
  }
  return error;
}

// How many of rows[0..index] call the same platform entry as rows[index].
inline int OccurrenceOf(const std::vector<OpeningStep>& rows, size_t index) {
  char name[32], other[32];
  sscanf(rows[index].line.c_str(), "%31s", name);
  int n = 0;
  for (size_t i = 0; i <= index; ++i) {
    sscanf(rows[i].line.c_str(), "%31s", other);
    n += strcmp(name, other) == 0;
  }
  return n;
}

inline std::vector<std::string> LinesOf(const std::vector<OpeningStep>& rows, size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count && i < rows.size(); ++i)
    lines.push_back(rows[i].line);
  return lines;
}

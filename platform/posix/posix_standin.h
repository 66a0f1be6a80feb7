// What the POSIX stand-in offers beyond the platform contract: the knobs and records that
// tests, the native host and the tools use in place of a real Windows PC.
#pragma once
#include "platform/platform.h"

// Sockets: how often the socket layer has been started and not yet cleaned up.
int PosixSocketLayerUseCount(void);

// The host thread's message loop: runs every timer that is due, on the calling thread.
// Returns how many timer routines ran.
int PosixRunDueTimers(void);
// Runs the message loop for about `milliseconds`, sleeping between due timers.
void PosixPumpMessages(uint32_t milliseconds);
int PosixPendingTimerCount(void);

// The stand-in's record of what would have touched this machine.
typedef struct PosixSystemRecord {
  int messageBoxes;       // MessageBoxA calls
  char lastMessageText[1024];
  char lastMessageCaption[64];
  uint32_t lastMessageStyle;
  int localTimeSets;      // SetLocalTime calls, never carried out
  LocalTimeRecord lastLocalTime;
  int shutdownPrivilegeRequests;
  int shutdowns;          // ExitWindowsEx calls, never carried out
  uint32_t lastShutdownFlags;
} PosixSystemRecord;
// Snapshot of the record; safe to call from any thread.
PosixSystemRecord PosixReadSystemRecord(void);
void PosixResetSystemRecord(void);
// A message box prints its text on standard error unless this is set to 0.
void PosixSetMessageBoxEcho(int echo);

// The stand-in's version answer (default: the NT family, platform 2).
void PosixSetPlatformId(uint32_t platformId);

// Files: a path that begins with a backslash is taken below this folder, the stand-in's
// "root of the current drive"; every backslash is read as a slash. Default: the environment
// variable TANDEMIX_DRIVE_ROOT, else "/".
void PosixSetDriveRoot(const char* folder);
// Turns a Windows-style path into the file name the stand-in opens.
void PosixMapPath(const char* windowsPath, char* out, size_t outSize);

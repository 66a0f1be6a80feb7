// System: version, errors, message boxes, the system clock and shutdown. The stand-in must
// never set this machine's clock or shut it down: those calls are recorded, never carried out.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "platform/posix/posix_sides.h"
#include "platform/posix/posix_standin.h"

static std::mutex gRecordLock;
static PosixSystemRecord gRecord;
static int gMessageBoxEcho = 1;
static uint32_t gPlatformId = kPlatformWin32Nt;

PosixSystemRecord PosixReadSystemRecord(void) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  return gRecord;
}
void PosixResetSystemRecord(void) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  memset(&gRecord, 0, sizeof gRecord);
}
void PosixSetMessageBoxEcho(int echo) { gMessageBoxEcho = echo; }
void PosixSetPlatformId(uint32_t platformId) { gPlatformId = platformId; }

int PosixGetVersionExA(VersionRecord* record) {
  if (record->size != kVersionRecordSize) {
    PosixSetLastErrorFromErrno(EINVAL);
    return 0;
  }
  record->majorVersion = 5;
  record->minorVersion = 1;
  record->buildNumber = 2600;
  record->platformId = gPlatformId;
  record->servicePack[0] = 0;
  return 1;
}
// The calling thread's last error, as Windows keeps it: set by the calls that fail with one.
static thread_local uint32_t tLastError = 0;

void PosixSetLastErrorFromErrno(int cause) { tLastError = PosixWindowsErrorOf(cause); }
uint32_t PosixGetLastError(void) { return tLastError; }

int PosixMessageBoxA(const char* text, const char* caption, uint32_t style) {
  {
    std::lock_guard<std::mutex> hold(gRecordLock);
    gRecord.messageBoxes++;
    snprintf(gRecord.lastMessageText, sizeof gRecord.lastMessageText, "%s", text);
    snprintf(gRecord.lastMessageCaption, sizeof gRecord.lastMessageCaption, "%s", caption);
    gRecord.lastMessageStyle = style;
  }
  if (gMessageBoxEcho) fprintf(stderr, "[%s] %s\n", caption, text);
  return 1; // IDOK
}
void PosixRefuseLocalTime(uint32_t error) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  gRecord.localTimeRefusal = error;
}
int PosixSetLocalTime(const LocalTimeRecord* time) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  gRecord.localTimeSets++;
  gRecord.localTimeBeforeLast = gRecord.lastLocalTime;
  gRecord.lastLocalTime = *time;
  if (gRecord.localTimeRefusal == 0) return 1;
  tLastError = gRecord.localTimeRefusal;
  return 0;
}
int PosixGetComputerNameA(char* buffer, uint32_t* size) {
  char name[256];
  const char* given = getenv("TANDEMIX_COMPUTER_NAME");
  if (given && given[0]) {
    snprintf(name, sizeof name, "%s", given);
  } else if (gethostname(name, sizeof name) != 0) {
    PosixSetLastErrorFromErrno(errno);
    return 0;
  }
  name[sizeof name - 1] = 0;
  uint32_t length = (uint32_t)strlen(name);
  if (!buffer || !size || *size <= length) {
    if (size) *size = length + 1;
    tLastError = kErrorBufferOverflow;
    return 0;
  }
  memcpy(buffer, name, length + 1);
  *size = length;
  return 1;
}
int PosixEnableShutdownPrivilege(void) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  gRecord.shutdownPrivilegeRequests++;
  return 1;
}
int PosixExitWindowsEx(uint32_t flags, uint32_t /*reserved*/) {
  std::lock_guard<std::mutex> hold(gRecordLock);
  gRecord.shutdowns++;
  gRecord.lastShutdownFlags = flags;
  return 1;
}

// The stand-in's own mapping, as the kernel lists it: an address counts when a mapping with the
// execute right holds it.
int PosixIsExecutableAddress(uintptr_t address) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) return 0;
  char line[512];
  int executable = 0, atLineStart = 1;
  while (fgets(line, sizeof line, maps)) {
    int lineStart = atLineStart; // the rest of a long path is no mapping of its own
    atLineStart = strchr(line, '\n') != NULL;
    unsigned long start = 0, end = 0;
    char rights[8] = {0};
    if (!lineStart || sscanf(line, "%lx-%lx %7s", &start, &end, rights) != 3) continue;
    if (address >= start && address < end) {
      executable = rights[2] == 'x';
      break;
    }
  }
  fclose(maps);
  return executable;
}

// A test or a shell owns the console here, never a window of the program's own.
int PosixIsConsoleOwnedAlone(void) { return 0; }

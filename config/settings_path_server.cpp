// The server's settings path: its file is in the host's current directory.
#include <string.h>

#include "config/settings.h"
#include "platform/platform.h"

MODULE_BEGIN

// The host's current directory at the last ReadSettings that could get it. Before the first
// such look it is empty, and the path is then the same as the client's.
static char gDirectoryPart[kDirectoryPartSize];

void FormSettingsPath(void) {
  // A directory that doesn't fit (or a failed call) leaves the previous directory part; the
  // call's buffer is a scratch one because Windows leaves it undefined on failure.
  char directory[kDirectoryPartSize];
  uint32_t length = gPlatform.GetCurrentDirectoryA(kDirectoryPartSize, directory);
  if (length > 0 && length < kDirectoryPartSize) {
    memcpy(gDirectoryPart, directory, length);
    gDirectoryPart[length] = '\0';
  }
  size_t directoryLength = strlen(gDirectoryPart);
  memcpy(SettingsPath, gDirectoryPart, directoryLength);
  memcpy(SettingsPath + directoryLength, kSettingsFileName, sizeof kSettingsFileName);
}

MODULE_END

// The read-only attribute on Windows, as Explorer's Properties box sets it.
#include <windows.h>

#include "tools/panel_edit/panel_file.h"

bool IsFileReadOnly(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

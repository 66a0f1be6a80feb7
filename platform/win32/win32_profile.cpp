// Profile: the profile functions and the current directory.
#include <windows.h>

#include "platform/win32/win32_sides.h"

// Forwards the INI file and path calls to kernel32 unchanged, including its rules for lengths and
// missing entries.
uint32_t Win32GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                    const char* path) {
  return GetPrivateProfileIntA(section, key, defaultValue, path);
}
uint32_t Win32GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, uint32_t size,
                                       const char* path) {
  // Returns the characters copied without the terminator; size - 1 means the value was cut.
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}
int Win32WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                    const char* path) {
  // A NULL value deletes the key, and a NULL key the whole section.
  return WritePrivateProfileStringA(section, key, value, path) ? 1 : 0;
}
uint32_t Win32GetCurrentDirectoryA(uint32_t size, char* buffer) {
  // When the buffer is too small, the result is the size needed, terminator included.
  return GetCurrentDirectoryA(size, buffer);
}
uint32_t Win32GetFullPathNameA(const char* path, uint32_t size, char* buffer) {
  return GetFullPathNameA(path, size, buffer, NULL);
}

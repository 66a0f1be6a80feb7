// PLACEHOLDER: replaced by the profile stand-in (initialization-file semantics of Windows).
#include "platform/posix/posix_sides.h"
#include "platform/posix/posix_standin.h"
#include <stdio.h>
uint32_t PosixGetPrivateProfileInt(const char*, const char*, int defaultValue, const char*) {
  return (uint32_t)defaultValue;
}
uint32_t PosixGetPrivateProfileString(const char*, const char*, const char* defaultValue,
                                      char* buffer, uint32_t size, const char*) {
  return (uint32_t)snprintf(buffer, size, "%s", defaultValue ? defaultValue : "");
}
int PosixWritePrivateProfileString(const char*, const char*, const char*, const char*) {
  return 0;
}
void PosixSetDriveRoot(const char*) {}
void PosixMapPath(const char* windowsPath, char* out, size_t outSize) {
  snprintf(out, outSize, "%s", windowsPath);
}

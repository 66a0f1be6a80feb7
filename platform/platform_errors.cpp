// The system's names of the error numbers, made from the rows of platform_errors.h: plain data,
// the same on every side, so logs and tests name an error without asking the system.
#include "platform/platform_errors.h"

#include <stddef.h>
#include <stdio.h>

typedef struct PlatformErrorNameRow {
  uint32_t number;
  const char* name;
} PlatformErrorNameRow;

#define PLATFORM_ERROR_NAME_ROW(constant, number, systemName, errnos)                              \
  {(uint32_t)(number), #systemName},
static const PlatformErrorNameRow kPlatformErrorNames[] = {PLATFORM_WINDOWS_ERRORS(
    PLATFORM_ERROR_NAME_ROW) PLATFORM_WINSOCK_ERRORS(PLATFORM_ERROR_NAME_ROW)};
#undef PLATFORM_ERROR_NAME_ROW

const char* PlatformErrorName(uint32_t number) {
  for (const PlatformErrorNameRow& row : kPlatformErrorNames)
    if (row.number == number) return row.name;
  return NULL;
}

void FormatPlatformError(uint32_t number, char* out, size_t size) {
  const char* name = PlatformErrorName(number);
  snprintf(out, size, "%lu%s%s", (unsigned long)number, name ? " " : "", name ? name : "");
}

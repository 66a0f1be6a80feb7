// The stand-in's map from errno to the Windows and Windows Sockets error names, made from the
// errno column of the rows in platform_errors.h: each errno its calls can meet has its name there.
#include <errno.h>

#include "platform/posix/posix_standin.h"

// Room for the longest errno column of a row; a longer one does not compile ("too many
// initializers"). 0 fills the rest: no call gives errno 0.
static const int kErrnosPerRow = 4;

typedef struct ErrnoRow {
  int error;                 // what Windows says
  int causes[kErrnosPerRow]; // the errno values it says it for
} ErrnoRow;

#define PLATFORM_ERRNO_ROW(constant, number, systemName, errnos)                                   \
  {(int)(constant), {PLATFORM_ERRNOS errnos}},
static const ErrnoRow kSocketErrors[] = {PLATFORM_WINSOCK_ERRORS(PLATFORM_ERRNO_ROW)};
static const ErrnoRow kFileErrors[] = {PLATFORM_WINDOWS_ERRORS(PLATFORM_ERRNO_ROW)};
#undef PLATFORM_ERRNO_ROW

static int FindErrorOfErrno(const ErrnoRow* rows, size_t count, int cause, int otherwise) {
  if (cause == 0) return otherwise; // the rows' filler, never a cause
  for (size_t i = 0; i < count; ++i)
    for (int c : rows[i].causes)
      if (c == cause) return rows[i].error;
  return otherwise;
}

int PosixWinsockErrorOf(int cause) {
  return FindErrorOfErrno(kSocketErrors, sizeof kSocketErrors / sizeof kSocketErrors[0], cause,
                          kWsaSysCallFailure);
}

uint32_t PosixWindowsErrorOf(int cause) {
  return (uint32_t)FindErrorOfErrno(kFileErrors, sizeof kFileErrors / sizeof kFileErrors[0], cause,
                                    (int)kErrorInvalidParameter);
}

// The Windows and Windows Sockets error numbers Tandemix names: what GetLastError and
// WSAGetLastError give, and what the modules, the tools and the tests look for or show.
//
// One row each, and the only place an error is written out:
//   PLATFORM_ERROR(constant, number, SYSTEM_NAME, (errno values))
// From the rows come the constants below, the Win32 side's compile-time check of each number
// against the system's own headers (platform/win32/win32_errors.cpp), PlatformErrorName, and the
// POSIX stand-in's map from errno (platform/posix/posix_errors.cpp): the errno column lists what
// the stand-in reports under that name, the nearest one Windows gives for the same cause; an
// errno in no row of a list gets that list's catch-all. The column is only ever expanded where
// <errno.h> gives the names, so the Win32 side never reads it. The fake scripts the numbers.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- Windows: GetLastError ----
// The errnos are those of the files, folders and host name the stand-in reads and writes; any
// other is ERROR_INVALID_PARAMETER. A folder in the way (EISDIR) is refused as Windows refuses
// it, and a missing folder of the path (ENOTDIR) is a path not found.
#define PLATFORM_WINDOWS_ERRORS(PLATFORM_ERROR)                                                    \
  PLATFORM_ERROR(kErrorFileNotFound, 2, ERROR_FILE_NOT_FOUND, ())                                  \
  PLATFORM_ERROR(kErrorPathNotFound, 3, ERROR_PATH_NOT_FOUND, (ENOENT, ENOTDIR))                   \
  PLATFORM_ERROR(kErrorAccessDenied, 5, ERROR_ACCESS_DENIED, (EACCES, EPERM, EROFS, EISDIR))       \
  PLATFORM_ERROR(kErrorNotEnoughMemory, 8, ERROR_NOT_ENOUGH_MEMORY, ())                            \
  PLATFORM_ERROR(kErrorSharingViolation, 32, ERROR_SHARING_VIOLATION, ()) /* a file in use */      \
  PLATFORM_ERROR(kErrorInvalidParameter, 87, ERROR_INVALID_PARAMETER, ())                          \
  PLATFORM_ERROR(kErrorBufferOverflow, 111, ERROR_BUFFER_OVERFLOW, ())                             \
  PLATFORM_ERROR(kErrorDiskFull, 112, ERROR_DISK_FULL, (ENOSPC))                                   \
  PLATFORM_ERROR(kErrorFilenameExcedRange, 206, ERROR_FILENAME_EXCED_RANGE, (ENAMETOOLONG))        \
  PLATFORM_ERROR(kErrorPrivilegeNotHeld, 1314, ERROR_PRIVILEGE_NOT_HELD, ())                       \
  /* timeBeginPeriod's refusal of a resolution it does not offer (a result, not a last error) */   \
  PLATFORM_ERROR(kTimerNoCanDo, 97, TIMERR_NOCANDO, ())

// ---- Windows Sockets: WSAGetLastError, and WSAStartup's result ----
// The errnos are every one socket, setsockopt, ioctl, bind, sendto, recvfrom, poll and close can
// give. Those a name borrows: EBADF, as WinSock's handles are sockets or nothing; EPERM, a
// firewall rule's refusal of a send; ENOTTY, an ioctl command the socket does not take, as
// ioctlsocket says it; ENOMEM, as WinSock reports want of memory as want of buffer space; EPIPE,
// a send after the socket was shut down.
#define PLATFORM_WINSOCK_ERRORS(PLATFORM_ERROR)                                                    \
  PLATFORM_ERROR(kWsaEIntr, 10004, WSAEINTR, (EINTR))                                              \
  PLATFORM_ERROR(kWsaEBadF, 10009, WSAEBADF, ())                                                   \
  PLATFORM_ERROR(kWsaEAcces, 10013, WSAEACCES, (EACCES, EPERM))                                    \
  PLATFORM_ERROR(kWsaEFault, 10014, WSAEFAULT, (EFAULT))                                           \
  PLATFORM_ERROR(kWsaEInval, 10022, WSAEINVAL, (EINVAL, ENOTTY))                                   \
  PLATFORM_ERROR(kWsaEMFile, 10024, WSAEMFILE, (EMFILE, ENFILE))                                   \
  PLATFORM_ERROR(kWsaEWouldBlock, 10035, WSAEWOULDBLOCK, (EAGAIN))                                 \
  PLATFORM_ERROR(kWsaEInProgress, 10036, WSAEINPROGRESS, (EINPROGRESS))                            \
  PLATFORM_ERROR(kWsaEAlready, 10037, WSAEALREADY, (EALREADY))                                     \
  PLATFORM_ERROR(kWsaENotSock, 10038, WSAENOTSOCK, (ENOTSOCK, EBADF))                              \
  PLATFORM_ERROR(kWsaEDestAddrReq, 10039, WSAEDESTADDRREQ, (EDESTADDRREQ))                         \
  PLATFORM_ERROR(kWsaEMsgSize, 10040, WSAEMSGSIZE, (EMSGSIZE))                                     \
  PLATFORM_ERROR(kWsaEProtoType, 10041, WSAEPROTOTYPE, (EPROTOTYPE))                               \
  PLATFORM_ERROR(kWsaENoProtoOpt, 10042, WSAENOPROTOOPT, (ENOPROTOOPT))                            \
  PLATFORM_ERROR(kWsaEProtoNoSupport, 10043, WSAEPROTONOSUPPORT, (EPROTONOSUPPORT))                \
  PLATFORM_ERROR(kWsaESocktNoSupport, 10044, WSAESOCKTNOSUPPORT, (ESOCKTNOSUPPORT))                \
  PLATFORM_ERROR(kWsaEOpNotSupp, 10045, WSAEOPNOTSUPP, (EOPNOTSUPP))                               \
  PLATFORM_ERROR(kWsaEPfNoSupport, 10046, WSAEPFNOSUPPORT, (EPFNOSUPPORT))                         \
  PLATFORM_ERROR(kWsaEAfNoSupport, 10047, WSAEAFNOSUPPORT, (EAFNOSUPPORT))                         \
  PLATFORM_ERROR(kWsaEAddrInUse, 10048, WSAEADDRINUSE, (EADDRINUSE))                               \
  PLATFORM_ERROR(kWsaEAddrNotAvail, 10049, WSAEADDRNOTAVAIL, (EADDRNOTAVAIL))                      \
  PLATFORM_ERROR(kWsaENetDown, 10050, WSAENETDOWN, (ENETDOWN))                                     \
  PLATFORM_ERROR(kWsaENetUnreach, 10051, WSAENETUNREACH, (ENETUNREACH))                            \
  PLATFORM_ERROR(kWsaENetReset, 10052, WSAENETRESET, (ENETRESET))                                  \
  PLATFORM_ERROR(kWsaEConnAborted, 10053, WSAECONNABORTED, (ECONNABORTED))                         \
  PLATFORM_ERROR(kWsaEConnReset, 10054, WSAECONNRESET, (ECONNRESET))                               \
  PLATFORM_ERROR(kWsaENoBufs, 10055, WSAENOBUFS, (ENOBUFS, ENOMEM))                                \
  PLATFORM_ERROR(kWsaEIsConn, 10056, WSAEISCONN, (EISCONN))                                        \
  PLATFORM_ERROR(kWsaENotConn, 10057, WSAENOTCONN, (ENOTCONN))                                     \
  PLATFORM_ERROR(kWsaEShutdown, 10058, WSAESHUTDOWN, (ESHUTDOWN, EPIPE))                           \
  PLATFORM_ERROR(kWsaETimedOut, 10060, WSAETIMEDOUT, (ETIMEDOUT))                                  \
  PLATFORM_ERROR(kWsaEConnRefused, 10061, WSAECONNREFUSED, (ECONNREFUSED))                         \
  PLATFORM_ERROR(kWsaELoop, 10062, WSAELOOP, (ELOOP))                                              \
  PLATFORM_ERROR(kWsaENameTooLong, 10063, WSAENAMETOOLONG, (ENAMETOOLONG))                         \
  PLATFORM_ERROR(kWsaEHostDown, 10064, WSAEHOSTDOWN, (EHOSTDOWN))                                  \
  PLATFORM_ERROR(kWsaEHostUnreach, 10065, WSAEHOSTUNREACH, (EHOSTUNREACH))                         \
  PLATFORM_ERROR(kWsaSysNotReady, 10091, WSASYSNOTREADY, ())                                       \
  PLATFORM_ERROR(kWsaVerNotSupported, 10092, WSAVERNOTSUPPORTED, ())                               \
  PLATFORM_ERROR(kWsaNotInitialised, 10093, WSANOTINITIALISED, ())                                 \
  /* a system call failed for a cause WinSock has no name for: the stand-in's catch-all */         \
  PLATFORM_ERROR(kWsaSysCallFailure, 10107, WSASYSCALLFAILURE, ())

// The errno column without its parentheses, to fill a list: {PLATFORM_ERRNOS errnos}.
#define PLATFORM_ERRNOS(...) __VA_ARGS__

#define PLATFORM_WINDOWS_CONSTANT(constant, number, systemName, errnos)                            \
  static const uint32_t constant = number;
#define PLATFORM_WINSOCK_CONSTANT(constant, number, systemName, errnos)                            \
  static const int constant = number;
PLATFORM_WINDOWS_ERRORS(PLATFORM_WINDOWS_CONSTANT)
PLATFORM_WINSOCK_ERRORS(PLATFORM_WINSOCK_CONSTANT)
#undef PLATFORM_WINDOWS_CONSTANT
#undef PLATFORM_WINSOCK_CONSTANT

// The system's own name of an error number of either list ("WSAEWOULDBLOCK" for 10035), for
// logs and test output; NULL for a number in neither. A WinSock number (an int) is passed as it
// is. Pure: no system call, the same answer on every side and in the fake.
const char* PlatformErrorName(uint32_t number);
// An error number as a log line shows it: "10035 WSAEWOULDBLOCK", or "4242" alone for a number
// without a name. `out` of `size` bytes, NUL-terminated (cut short where it is too small);
// kPlatformErrorTextSize holds any.
static const size_t kPlatformErrorTextSize = 48;
void FormatPlatformError(uint32_t number, char* out, size_t size);

// The Win32 side passes the system's error numbers through as they are: each name of the
// list is checked here against the system's own headers, so the two cannot drift apart.
#include <windows.h>
#include <winsock.h>
#include <mmsystem.h>

#include "platform/platform_errors.h"

// Compares the seam's error constants with the system's macros while compiling, so the file adds
// no code to the program. A number that differs stops the build, and the message gives the Windows
// name at fault. Because the POSIX side answers with the same constants, a caller can test one
// number whichever side is underneath. A constant is covered only if it has a line here, so a new
// name needs its own.
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND");
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND");
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED");
static_assert(kErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY");
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION");
// The POSIX side also falls back on this number for an errno without a Windows counterpart.
static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER");
// PosixGetComputerNameA reports this one when the caller's buffer cannot hold the name and its
// terminator.
static_assert(kErrorBufferOverflow == ERROR_BUFFER_OVERFLOW, "ERROR_BUFFER_OVERFLOW");
static_assert(kErrorDiskFull == ERROR_DISK_FULL, "ERROR_DISK_FULL");
// The spelling EXCED is the system's own and must stay for the macro to be found.
static_assert(kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE, "ERROR_FILENAME_EXCED_RANGE");
// This is the 1314 with which Windows refuses to set the clock for a process lacking the right.
static_assert(kErrorPrivilegeNotHeld == ERROR_PRIVILEGE_NOT_HELD, "ERROR_PRIVILEGE_NOT_HELD");
// Comes from mmsystem.h: the timeBeginPeriod family returns it directly instead of setting
// GetLastError.
static_assert(kTimerNoCanDo == TIMERR_NOCANDO, "TIMERR_NOCANDO");
// From here on the numbers are those of WSAGetLastError, starting from a base of 10000: WSAEINTR
// is 10004. The C runtime's errno.h has similar names with other values, so the WSA macros are the
// ones to compare with.
static_assert(kWsaEIntr == WSAEINTR, "WSAEINTR");
static_assert(kWsaEBadF == WSAEBADF, "WSAEBADF");
static_assert(kWsaEAcces == WSAEACCES, "WSAEACCES");
static_assert(kWsaEFault == WSAEFAULT, "WSAEFAULT");
static_assert(kWsaEInval == WSAEINVAL, "WSAEINVAL");
static_assert(kWsaEMFile == WSAEMFILE, "WSAEMFILE");
static_assert(kWsaEWouldBlock == WSAEWOULDBLOCK, "WSAEWOULDBLOCK");
static_assert(kWsaEInProgress == WSAEINPROGRESS, "WSAEINPROGRESS");
static_assert(kWsaEAlready == WSAEALREADY, "WSAEALREADY");
static_assert(kWsaENotSock == WSAENOTSOCK, "WSAENOTSOCK");
static_assert(kWsaEDestAddrReq == WSAEDESTADDRREQ, "WSAEDESTADDRREQ");
static_assert(kWsaEMsgSize == WSAEMSGSIZE, "WSAEMSGSIZE");
static_assert(kWsaEProtoType == WSAEPROTOTYPE, "WSAEPROTOTYPE");
static_assert(kWsaENoProtoOpt == WSAENOPROTOOPT, "WSAENOPROTOOPT");
static_assert(kWsaEProtoNoSupport == WSAEPROTONOSUPPORT, "WSAEPROTONOSUPPORT");
static_assert(kWsaESocktNoSupport == WSAESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT");
static_assert(kWsaEOpNotSupp == WSAEOPNOTSUPP, "WSAEOPNOTSUPP");
static_assert(kWsaEPfNoSupport == WSAEPFNOSUPPORT, "WSAEPFNOSUPPORT");
static_assert(kWsaEAfNoSupport == WSAEAFNOSUPPORT, "WSAEAFNOSUPPORT");
static_assert(kWsaEAddrInUse == WSAEADDRINUSE, "WSAEADDRINUSE");
static_assert(kWsaEAddrNotAvail == WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL");
static_assert(kWsaENetDown == WSAENETDOWN, "WSAENETDOWN");
static_assert(kWsaENetUnreach == WSAENETUNREACH, "WSAENETUNREACH");
static_assert(kWsaENetReset == WSAENETRESET, "WSAENETRESET");
static_assert(kWsaEConnAborted == WSAECONNABORTED, "WSAECONNABORTED");
static_assert(kWsaEConnReset == WSAECONNRESET, "WSAECONNRESET");
static_assert(kWsaENoBufs == WSAENOBUFS, "WSAENOBUFS");
static_assert(kWsaEIsConn == WSAEISCONN, "WSAEISCONN");
static_assert(kWsaENotConn == WSAENOTCONN, "WSAENOTCONN");
static_assert(kWsaEShutdown == WSAESHUTDOWN, "WSAESHUTDOWN");
static_assert(kWsaETimedOut == WSAETIMEDOUT, "WSAETIMEDOUT");
static_assert(kWsaEConnRefused == WSAECONNREFUSED, "WSAECONNREFUSED");
static_assert(kWsaELoop == WSAELOOP, "WSAELOOP");
static_assert(kWsaENameTooLong == WSAENAMETOOLONG, "WSAENAMETOOLONG");
static_assert(kWsaEHostDown == WSAEHOSTDOWN, "WSAEHOSTDOWN");
static_assert(kWsaEHostUnreach == WSAEHOSTUNREACH, "WSAEHOSTUNREACH");
// This and the next two concern the socket layer itself, such as a call made before WSAStartup,
// rather than one socket.
static_assert(kWsaSysNotReady == WSASYSNOTREADY, "WSASYSNOTREADY");
static_assert(kWsaVerNotSupported == WSAVERNOTSUPPORTED, "WSAVERNOTSUPPORTED");
static_assert(kWsaNotInitialised == WSANOTINITIALISED, "WSANOTINITIALISED");
static_assert(kWsaSysCallFailure == WSASYSCALLFAILURE, "WSASYSCALLFAILURE");

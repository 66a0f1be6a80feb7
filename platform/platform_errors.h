// The Windows and Windows Sockets error numbers Tandemix names: what GetLastError and
// WSAGetLastError give, and what the modules, the tools and the tests look for or show.
//
// The values are Windows' own, so the Win32 side passes the system's numbers through as they
// are; the POSIX stand-in maps each errno it can meet to one of these names
// (platform/posix/posix_errors.cpp), and the fake scripts them.
#pragma once

#include <stdint.h>

// ---- Windows: GetLastError ----
static const uint32_t kErrorFileNotFound = 2;         // ERROR_FILE_NOT_FOUND
static const uint32_t kErrorPathNotFound = 3;         // ERROR_PATH_NOT_FOUND
static const uint32_t kErrorAccessDenied = 5;         // ERROR_ACCESS_DENIED
static const uint32_t kErrorNotEnoughMemory = 8;      // ERROR_NOT_ENOUGH_MEMORY
static const uint32_t kErrorSharingViolation = 32;    // ERROR_SHARING_VIOLATION: a file in use
static const uint32_t kErrorInvalidParameter = 87;    // ERROR_INVALID_PARAMETER
static const uint32_t kErrorBufferOverflow = 111;     // ERROR_BUFFER_OVERFLOW
static const uint32_t kErrorDiskFull = 112;           // ERROR_DISK_FULL
static const uint32_t kErrorFilenameExcedRange = 206; // ERROR_FILENAME_EXCED_RANGE
static const uint32_t kErrorPrivilegeNotHeld = 1314;  // ERROR_PRIVILEGE_NOT_HELD
// timeBeginPeriod's refusal of a resolution it does not offer (a result, not a last error).
static const uint32_t kTimerNoCanDo = 97; // TIMERR_NOCANDO

// ---- Windows Sockets: WSAGetLastError, and WSAStartup's result ----
static const int kWsaEIntr = 10004;           // WSAEINTR
static const int kWsaEBadF = 10009;           // WSAEBADF
static const int kWsaEAcces = 10013;          // WSAEACCES
static const int kWsaEFault = 10014;          // WSAEFAULT
static const int kWsaEInval = 10022;          // WSAEINVAL
static const int kWsaEMFile = 10024;          // WSAEMFILE
static const int kWsaEWouldBlock = 10035;     // WSAEWOULDBLOCK
static const int kWsaEInProgress = 10036;     // WSAEINPROGRESS
static const int kWsaEAlready = 10037;        // WSAEALREADY
static const int kWsaENotSock = 10038;        // WSAENOTSOCK
static const int kWsaEDestAddrReq = 10039;    // WSAEDESTADDRREQ
static const int kWsaEMsgSize = 10040;        // WSAEMSGSIZE
static const int kWsaEProtoType = 10041;      // WSAEPROTOTYPE
static const int kWsaENoProtoOpt = 10042;     // WSAENOPROTOOPT
static const int kWsaEProtoNoSupport = 10043; // WSAEPROTONOSUPPORT
static const int kWsaESocktNoSupport = 10044; // WSAESOCKTNOSUPPORT
static const int kWsaEOpNotSupp = 10045;      // WSAEOPNOTSUPP
static const int kWsaEPfNoSupport = 10046;    // WSAEPFNOSUPPORT
static const int kWsaEAfNoSupport = 10047;    // WSAEAFNOSUPPORT
static const int kWsaEAddrInUse = 10048;      // WSAEADDRINUSE
static const int kWsaEAddrNotAvail = 10049;   // WSAEADDRNOTAVAIL
static const int kWsaENetDown = 10050;        // WSAENETDOWN
static const int kWsaENetUnreach = 10051;     // WSAENETUNREACH
static const int kWsaENetReset = 10052;       // WSAENETRESET
static const int kWsaEConnAborted = 10053;    // WSAECONNABORTED
static const int kWsaEConnReset = 10054;      // WSAECONNRESET
static const int kWsaENoBufs = 10055;         // WSAENOBUFS
static const int kWsaEIsConn = 10056;         // WSAEISCONN
static const int kWsaENotConn = 10057;        // WSAENOTCONN
static const int kWsaEShutdown = 10058;       // WSAESHUTDOWN
static const int kWsaETimedOut = 10060;       // WSAETIMEDOUT
static const int kWsaEConnRefused = 10061;    // WSAECONNREFUSED
static const int kWsaELoop = 10062;           // WSAELOOP
static const int kWsaENameTooLong = 10063;    // WSAENAMETOOLONG
static const int kWsaEHostDown = 10064;       // WSAEHOSTDOWN
static const int kWsaEHostUnreach = 10065;    // WSAEHOSTUNREACH
static const int kWsaSysNotReady = 10091;     // WSASYSNOTREADY
static const int kWsaVerNotSupported = 10092; // WSAVERNOTSUPPORTED
static const int kWsaNotInitialised = 10093;  // WSANOTINITIALISED
// A system call failed for a cause Windows Sockets has no name for: the POSIX stand-in's answer
// to an errno outside its map.
static const int kWsaSysCallFailure = 10107; // WSASYSCALLFAILURE

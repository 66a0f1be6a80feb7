// The stand-in's one map from errno to the Windows and Windows Sockets error names
// (platform_errors.h): each errno its calls can meet has its name, the nearest one Windows
// gives for the same cause.
#include <errno.h>

#include "platform/posix/posix_standin.h"

typedef struct ErrnoName {
  int cause; // errno
  int error; // what Windows says
} ErrnoName;

// Every errno socket, setsockopt, ioctl, bind, sendto, recvfrom, poll and close can give.
static const ErrnoName kSocketErrors[] = {
    {EINTR, kWsaEIntr},
    {EBADF, kWsaENotSock}, // WinSock's handles are sockets or nothing
    {EACCES, kWsaEAcces},
    {EPERM, kWsaEAcces}, // a firewall rule's refusal of a send
    {EFAULT, kWsaEFault},
    {EINVAL, kWsaEInval},
    {ENOTTY, kWsaEInval}, // an ioctl command the socket does not take, as ioctlsocket says it
    {EMFILE, kWsaEMFile},
    {ENFILE, kWsaEMFile},
    {EAGAIN, kWsaEWouldBlock},
    {EINPROGRESS, kWsaEInProgress},
    {EALREADY, kWsaEAlready},
    {ENOTSOCK, kWsaENotSock},
    {EDESTADDRREQ, kWsaEDestAddrReq},
    {EMSGSIZE, kWsaEMsgSize},
    {EPROTOTYPE, kWsaEProtoType},
    {ENOPROTOOPT, kWsaENoProtoOpt},
    {EPROTONOSUPPORT, kWsaEProtoNoSupport},
    {ESOCKTNOSUPPORT, kWsaESocktNoSupport},
    {EOPNOTSUPP, kWsaEOpNotSupp},
    {EPFNOSUPPORT, kWsaEPfNoSupport},
    {EAFNOSUPPORT, kWsaEAfNoSupport},
    {EADDRINUSE, kWsaEAddrInUse},
    {EADDRNOTAVAIL, kWsaEAddrNotAvail},
    {ENETDOWN, kWsaENetDown},
    {ENETUNREACH, kWsaENetUnreach},
    {ENETRESET, kWsaENetReset},
    {ECONNABORTED, kWsaEConnAborted},
    {ECONNRESET, kWsaEConnReset},
    {ENOBUFS, kWsaENoBufs},
    {ENOMEM, kWsaENoBufs}, // WinSock reports want of memory as want of buffer space
    {EISCONN, kWsaEIsConn},
    {ENOTCONN, kWsaENotConn},
    {ESHUTDOWN, kWsaEShutdown},
    {EPIPE, kWsaEShutdown}, // a send after the socket was shut down
    {ETIMEDOUT, kWsaETimedOut},
    {ECONNREFUSED, kWsaEConnRefused},
    {ELOOP, kWsaELoop},
    {ENAMETOOLONG, kWsaENameTooLong},
    {EHOSTDOWN, kWsaEHostDown},
    {EHOSTUNREACH, kWsaEHostUnreach},
};

// The errno values of the files, folders and host name the stand-in reads and writes.
static const ErrnoName kFileErrors[] = {
    {EACCES, (int)kErrorAccessDenied},
    {EPERM, (int)kErrorAccessDenied},
    {EROFS, (int)kErrorAccessDenied},
    {EISDIR, (int)kErrorAccessDenied}, // as Windows refuses a folder in the way
    {ENOENT, (int)kErrorPathNotFound},
    {ENOTDIR, (int)kErrorPathNotFound}, // a folder of the path is missing
    {ENOSPC, (int)kErrorDiskFull},
    {ENAMETOOLONG, (int)kErrorFilenameExcedRange},
};

int PosixWinsockErrorOf(int cause) {
  for (const ErrnoName& e : kSocketErrors)
    if (e.cause == cause) return e.error;
  return kWsaSysCallFailure;
}

uint32_t PosixWindowsErrorOf(int cause) {
  for (const ErrnoName& e : kFileErrors)
    if (e.cause == cause) return (uint32_t)e.error;
  return kErrorInvalidParameter;
}

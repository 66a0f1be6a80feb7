// Windows Sockets 1.1 over Berkeley sockets. WinSock's option levels, option numbers and
// commands come in and are turned into Linux's; errno goes out as its WinSock error name
// (posix_errors.cpp).
// There is no IPX: a socket of family 6 fails as WinSock fails where IPX is not installed.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/posix_sides.h"
#include "platform/posix/posix_standin.h"

static std::atomic<int> gUseCount{0};
static thread_local int tLastError = 0;

static int Fail(void) {
  tLastError = PosixWinsockErrorOf(errno);
  return kSocketError;
}
static int Fd(PlatformSocket s) { return (int)(intptr_t)s; }

int PosixSocketLayerUseCount(void) { return gUseCount.load(); }

int PosixWsaStartup(uint16_t version) {
  if (version != kWinsockVersion11 && (version & 0xFF) < 1) return kWsaVerNotSupported;
  gUseCount.fetch_add(1);
  return 0;
}
int PosixWsaCleanup(void) {
  if (gUseCount.load() <= 0) {
    tLastError = kWsaNotInitialised;
    return kSocketError;
  }
  gUseCount.fetch_sub(1);
  return 0;
}
int PosixWsaGetLastError(void) { return tLastError; }

PlatformSocket PosixSocket(int family, int type, int protocol) {
  if (family != kAddressFamilyInet) {
    tLastError = kWsaEAfNoSupport;
    return kInvalidSocket;
  }
  int fd = socket(AF_INET, type == kSocketTypeDatagram ? SOCK_DGRAM : SOCK_STREAM,
                  protocol == kProtocolUdp ? IPPROTO_UDP : protocol);
  if (fd < 0) {
    Fail();
    return kInvalidSocket;
  }
  return (PlatformSocket)fd;
}

int PosixSetSockOpt(PlatformSocket s, int level, int option, const void* value, int length) {
  if (level != kSolSocket || length != 4) {
    tLastError = kWsaENoProtoOpt;
    return kSocketError;
  }
  int v = 0;
  memcpy(&v, value, 4);
  int name;
  switch (option) {
  case kSoReuseAddr: name = SO_REUSEADDR; break;
  case kSoBroadcast: name = SO_BROADCAST; break;
  case kSoSndBuf: name = SO_SNDBUF; break;
  case kSoRcvBuf: name = SO_RCVBUF; break;
  case kSoRcvTimeo: {
    struct timeval tv;
    tv.tv_sec = (uint32_t)v / 1000;
    tv.tv_usec = ((uint32_t)v % 1000) * 1000;
    return setsockopt(Fd(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : Fail();
  }
  default: tLastError = kWsaENoProtoOpt; return kSocketError;
  }
  return setsockopt(Fd(s), SOL_SOCKET, name, &v, sizeof v) == 0 ? 0 : Fail();
}

int PosixIoctlSocket(PlatformSocket s, uint32_t command, uint32_t* argument) {
  if (command == kFionread) {
    int waiting = 0;
    if (ioctl(Fd(s), FIONREAD, &waiting) != 0) return Fail();
    *argument = (uint32_t)waiting;
    return 0;
  }
  if (command != kFionbio) {
    tLastError = kWsaEInval;
    return kSocketError;
  }
  int on = *argument != 0;
  return ioctl(Fd(s), FIONBIO, &on) == 0 ? 0 : Fail();
}

// sockaddr_in has the same 16 bytes here as on Windows: family (little-endian on x86), port
// and address in network order, eight zero bytes.
int PosixBind(PlatformSocket s, const void* address, int length) {
  return bind(Fd(s), (const struct sockaddr*)address, (socklen_t)length) == 0 ? 0 : Fail();
}
// The stand-in runs on development and CI machines: it sends beyond loopback only from inside a
// network namespace of its own (as the end-to-end tests make), never on the machine's own LAN.
// A namespace made with `ip netns add` is pinned at /run/netns/NAME; this process is inside one
// when its own namespace is one of those.
static int IsInOwnNetworkNamespace(void) {
  static std::atomic<int> known{-1};
  int v = known.load();
  if (v >= 0) return v;
  v = 0;
  struct stat self;
  DIR* folder = opendir("/run/netns");
  if (folder && stat("/proc/self/ns/net", &self) == 0) {
    for (struct dirent* e = readdir(folder); e && !v; e = readdir(folder)) {
      char path[300];
      struct stat pinned;
      snprintf(path, sizeof path, "/run/netns/%s", e->d_name);
      v = e->d_name[0] != '.' && stat(path, &pinned) == 0 && pinned.st_ino == self.st_ino &&
          pinned.st_dev == self.st_dev;
    }
  }
  if (folder) closedir(folder);
  known.store(v);
  return v;
}
static int IsLoopbackDestination(const void* to, int toLength) {
  if (!to || toLength < (int)sizeof(struct sockaddr_in)) return 0;
  const struct sockaddr_in* a = (const struct sockaddr_in*)to;
  return a->sin_family == AF_INET && (ntohl(a->sin_addr.s_addr) >> 24) == 127;
}

int PosixIsSendOffLoopbackAllowed(void) { return IsInOwnNetworkNamespace(); }

int PosixSendTo(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
                int toLength) {
  if (!IsLoopbackDestination(to, toLength) && !IsInOwnNetworkNamespace()) {
    tLastError = kWsaENetUnreach;
    return kSocketError;
  }
  ssize_t n = sendto(Fd(s), buffer, (size_t)length, flags | MSG_NOSIGNAL,
                     (const struct sockaddr*)to, (socklen_t)toLength);
  return n < 0 ? Fail() : (int)n;
}
// As WinSock does, a datagram longer than the buffer is an error (WSAEMSGSIZE), not a short read.
int PosixRecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                  int* fromLength) {
  socklen_t size = fromLength ? (socklen_t)*fromLength : 0;
  ssize_t n = recvfrom(Fd(s), buffer, (size_t)length, flags | MSG_TRUNC, (struct sockaddr*)from,
                       fromLength ? &size : NULL);
  if (n < 0) {
    if (errno == EAGAIN && flags == 0) {
      // A receive timeout on a blocking socket: WinSock calls it WSAETIMEDOUT.
      int nonBlocking = fcntl(Fd(s), F_GETFL) & O_NONBLOCK;
      tLastError = nonBlocking ? kWsaEWouldBlock : kWsaETimedOut;
      return kSocketError;
    }
    return Fail();
  }
  if (fromLength) *fromLength = (int)size;
  if (n > length) {
    tLastError = kWsaEMsgSize;
    return kSocketError;
  }
  return (int)n;
}
int PosixSelect(PlatformSocket s, uint32_t timeoutMs) {
  struct pollfd p;
  p.fd = Fd(s);
  p.events = POLLIN;
  p.revents = 0;
  int r = poll(&p, 1, (int)timeoutMs); // as select() with one socket, without its fd limit
  return r < 0 ? Fail() : (r > 0 ? 1 : 0);
}
int PosixSelectEither(PlatformSocket first, PlatformSocket second, uint32_t timeoutMs) {
  struct pollfd p[2];
  p[0].fd = Fd(first);
  p[1].fd = Fd(second);
  for (int i = 0; i < 2; ++i) {
    p[i].events = POLLIN;
    p[i].revents = 0;
  }
  int r = poll(p, 2, (int)timeoutMs);
  if (r < 0) return Fail();
  return (p[0].revents ? 1 : 0) | (p[1].revents ? 2 : 0);
}
int PosixCloseSocket(PlatformSocket s) { return close(Fd(s)) == 0 ? 0 : Fail(); }

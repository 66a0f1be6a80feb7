// Windows Sockets 1.1 over Berkeley sockets. WinSock's option levels, option numbers and
// commands come in and are turned into Linux's; errno goes out as its WinSock error name
// (posix_errors.cpp).
// There is no IPX: a socket of family 6 fails as WinSock fails where IPX is not installed,
// unless TANDEMIX_EMULATED_IPX names an IPv4 address (the benchmarks and the namespace tests of
// a PC with IPX): then an IPX socket is a UDP socket whose records are IPX records. Its socket
// number S rides UDP port S XOR 0x8000 (0x401F on 0xC01F), away from the UDP transport's own
// port; a send to node FF:FF:FF:FF:FF:FF goes to that address, a send to another node to the
// IPv4 address in the node's last four bytes; a sender's node is 02:00 and its IPv4 address,
// a locally administered stand-in for its card's MAC address, on network 0.
// A UDP socket follows Windows 2000 and later in what an ICMP error does to it: each ICMP port
// unreachable or time exceeded that answers one of its sends fails one later receive, with
// WSAECONNRESET or WSAENETRESET (Linux reports none on a socket that is not connected). An
// emulated IPX socket does not: IPX has no such answers.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <poll.h>
#include <linux/errqueue.h>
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

// ---- ICMP records that no pending error announces ----
// An ICMP error queued on a socket also sets its pending error, which the next receive reports
// (and clears) before it takes any datagram: so the receive itself finds every such record,
// and the error queue is looked at only when it failed for it. A send clears the pending error
// as well; when it reported one, the records behind it are announced no more, and the socket's
// next receive looks at its queue first. Descriptors beyond the room always look.
static const int kIcmpNoteRoom = 4096;
static std::atomic<uint8_t> gUnannouncedIcmp[kIcmpNoteRoom];

static void NoteUnannouncedIcmp(int fd, uint8_t value) {
  if (fd >= 0 && fd < kIcmpNoteRoom) gUnannouncedIcmp[fd].store(value);
}
// Whether the receive must look at the queue before it; lowers the mark.
static bool TakeUnannouncedIcmp(int fd) {
  return fd < 0 || fd >= kIcmpNoteRoom || gUnannouncedIcmp[fd].exchange(0) != 0;
}

// The mode of each socket made here, as FIONBIO last set it, so that an empty receive asks
// the system nothing more: 0 not known (a descriptor not made here, or beyond the room: the
// system is asked), 1 blocking, 2 non-blocking.
static std::atomic<uint8_t> gKnownMode[kIcmpNoteRoom];
static const uint8_t kModeNotKnown = 0, kModeBlocking = 1, kModeNonBlocking = 2;
static void NoteMode(int fd, uint8_t mode) {
  if (fd >= 0 && fd < kIcmpNoteRoom) gKnownMode[fd].store(mode);
}
static uint8_t KnownMode(int fd) {
  return fd >= 0 && fd < kIcmpNoteRoom ? gKnownMode[fd].load() : kModeNotKnown;
}

// ---- The emulated IPX ----
static const int kEmulatedIpxRoom = 4096; // descriptors below this can be IPX sockets
static std::atomic<uint8_t> gIpxSocket[kEmulatedIpxRoom];
static const uint16_t kIpxPortFlip = 0x8000;

// The address node FF:FF:FF:FF:FF:FF stands for (network order), or 0 without the emulation;
// read at each IPX socket's creation and kept with it, so that a test may switch it.
static std::atomic<uint32_t> gIpxBroadcast[kEmulatedIpxRoom];
static uint32_t EmulatedIpxBroadcast(void) {
  const char* text = getenv("TANDEMIX_EMULATED_IPX");
  struct in_addr parsed;
  return text && inet_pton(AF_INET, text, &parsed) == 1 ? parsed.s_addr : 0;
}
static bool IsIpxSocket(PlatformSocket s) {
  int fd = Fd(s);
  return fd >= 0 && fd < kEmulatedIpxRoom && gIpxSocket[fd].load() != 0;
}
// An IPX record (14 bytes) as the sockaddr_in it rides on from socket `fd`.
static void InetOfIpx(int fd, const uint8_t* ipx, struct sockaddr_in* inet) {
  memset(inet, 0, sizeof *inet);
  inet->sin_family = AF_INET;
  uint16_t wire = (uint16_t)((ipx[12] << 8) | ipx[13]);
  // IPX socket 0 asks for a socket the system picks, as UDP port 0 does: flipped it would be
  // the fixed port 32768, which the system may have lent to any other program.
  inet->sin_port = wire == 0 ? 0 : htons((uint16_t)(wire ^ kIpxPortFlip));
  static const uint8_t kEveryNode[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static const uint8_t kNoNode[6] = {0, 0, 0, 0, 0, 0};
  if (memcmp(ipx + 6, kEveryNode, 6) == 0)
    inet->sin_addr.s_addr = gIpxBroadcast[fd].load();
  else if (memcmp(ipx + 6, kNoNode, 6) == 0)
    inet->sin_addr.s_addr = htonl(INADDR_ANY);
  else
    memcpy(&inet->sin_addr.s_addr, ipx + 8, 4);
}
static void IpxOfInet(const struct sockaddr_in* inet, uint8_t* ipx) {
  memset(ipx, 0, 14);
  ipx[0] = (uint8_t)kAddressFamilyIpx;
  ipx[6] = 0x02;
  memcpy(ipx + 8, &inet->sin_addr.s_addr, 4);
  uint16_t wire = (uint16_t)(ntohs(inet->sin_port) ^ kIpxPortFlip);
  ipx[12] = (uint8_t)(wire >> 8);
  ipx[13] = (uint8_t)(wire & 0xFF);
}

int PosixSocketLayerUseCount(void) { return gUseCount.load(); }

static int IsInOwnNetworkNamespace(void);

// The look for a namespace of its own (below) allocates, once a process: it is made here, on the
// host's thread as an endpoint opens, so that no worker's first send off loopback makes it.
int PosixWsaStartup(uint16_t version) {
  if (version != kWinsockVersion11 && (version & 0xFF) < 1) return kWsaVerNotSupported;
  gUseCount.fetch_add(1);
  IsInOwnNetworkNamespace();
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
  uint32_t ipxBroadcast = family == kAddressFamilyIpx ? EmulatedIpxBroadcast() : 0;
  if (ipxBroadcast != 0 && protocol == kProtocolIpx) {
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) {
      Fail();
      return kInvalidSocket;
    }
    if (fd >= kEmulatedIpxRoom) {
      close(fd);
      tLastError = kWsaEMFile;
      return kInvalidSocket;
    }
    gIpxBroadcast[fd].store(ipxBroadcast);
    gIpxSocket[fd].store(1);
    NoteUnannouncedIcmp(fd, 0);
    NoteMode(fd, kModeBlocking);
    return (PlatformSocket)fd;
  }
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
  // The kernel queues each ICMP error of the socket's sends, which the receive turns into
  // Windows' failed receives. Refused, the socket simply hears of none, as before.
  int on = 1;
  if (type == kSocketTypeDatagram) setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  NoteUnannouncedIcmp(fd, 0); // a descriptor number of a closed socket may come again
  NoteMode(fd, kModeBlocking);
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
  if (ioctl(Fd(s), FIONBIO, &on) != 0) return Fail();
  if (KnownMode(Fd(s)) != kModeNotKnown) NoteMode(Fd(s), on ? kModeNonBlocking : kModeBlocking);
  return 0;
}

// sockaddr_in has the same 16 bytes here as on Windows: family (little-endian on x86), port
// and address in network order, eight zero bytes.
int PosixBind(PlatformSocket s, const void* address, int length) {
  if (IsIpxSocket(s)) {
    if (length != 14) {
      tLastError = kWsaEFault;
      return kSocketError;
    }
    struct sockaddr_in inet;
    InetOfIpx(Fd(s), (const uint8_t*)address, &inet);
    return bind(Fd(s), (const struct sockaddr*)&inet, sizeof inet) == 0 ? 0 : Fail();
  }
  return bind(Fd(s), (const struct sockaddr*)address, (socklen_t)length) == 0 ? 0 : Fail();
}
// The stand-in runs on development and CI machines: it sends beyond loopback only from inside a
// network namespace of its own (as the end-to-end tests make), never on the machine's own LAN.
// A namespace made with `ip netns add` is pinned at /run/netns/NAME; this process is inside one
// when its own namespace is one of those.
static std::atomic<int> gInOwnNetworkNamespace{-1}; // -1 until first asked

// The look itself, once a process: out of line, so that no send pays for its frame.
__attribute__((noinline)) static int LookForOwnNetworkNamespace(void) {
  int v = 0;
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
  gInOwnNetworkNamespace.store(v);
  return v;
}
static int IsInOwnNetworkNamespace(void) {
  int v = gInOwnNetworkNamespace.load();
  return v >= 0 ? v : LookForOwnNetworkNamespace();
}
static int IsLoopbackDestination(const void* to, int toLength) {
  if (!to || toLength < (int)sizeof(struct sockaddr_in)) return 0;
  const struct sockaddr_in* a = (const struct sockaddr_in*)to;
  return a->sin_family == AF_INET && (ntohl(a->sin_addr.s_addr) >> 24) == 127;
}

int PosixIsSendOffLoopbackAllowed(void) { return IsInOwnNetworkNamespace(); }

// With IP_RECVERR an ICMP error also becomes the socket's pending error, which the next send
// would report and clear. Windows fails no send for it: the send is made again, and the queued
// record still fails a receive.
static int IsPendingIcmpErrno(int cause) {
  return cause == ECONNREFUSED || cause == EHOSTUNREACH || cause == ENETUNREACH ||
         cause == EPROTO || cause == EHOSTDOWN;
}

// One send's arguments as sendto takes them, kept in memory for the rare second send: held in
// registers across the first, they would be saved and restored on every send.
typedef struct SendCall {
  int fd, flags;
  size_t length;
  socklen_t toLength;
  const void* buffer;
  const void* to;
} SendCall;

// After a send that failed: one that only reported a pending ICMP error is made again.
__attribute__((noinline)) static int SendAgainAfterIcmp(const SendCall* call) {
  if (!IsPendingIcmpErrno(errno)) return Fail();
  NoteUnannouncedIcmp(call->fd, 1);
  ssize_t n = sendto(call->fd, call->buffer, call->length, call->flags,
                     (const struct sockaddr*)call->to, call->toLength);
  return n < 0 ? Fail() : (int)n;
}

// A UDP socket (or the one an emulated IPX socket rides on). Inlined in both callers: the
// common send is one frame.
__attribute__((always_inline)) static inline int SendOnUdp(PlatformSocket s, const void* buffer,
                                                           int length, int flags, const void* to,
                                                           int toLength) {
  if (!IsLoopbackDestination(to, toLength) && !IsInOwnNetworkNamespace()) {
    tLastError = kWsaENetUnreach;
    return kSocketError;
  }
  SendCall call = {Fd(s), flags | MSG_NOSIGNAL, (size_t)length, (socklen_t)toLength, buffer, to};
  ssize_t n = sendto(call.fd, call.buffer, call.length, call.flags, (const struct sockaddr*)call.to,
                     call.toLength);
  return n >= 0 ? (int)n : SendAgainAfterIcmp(&call);
}

// An emulated IPX socket: the IPX record given as the sockaddr_in it rides on.
__attribute__((noinline)) static int SendOnIpx(PlatformSocket s, const void* buffer, int length,
                                               int flags, const void* to, int toLength) {
  if (toLength != 14) {
    tLastError = kWsaEFault;
    return kSocketError;
  }
  struct sockaddr_in ridden;
  InetOfIpx(Fd(s), (const uint8_t*)to, &ridden);
  return SendOnUdp(s, buffer, length, flags, &ridden, sizeof ridden);
}

int PosixSendTo(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
                int toLength) {
  if (IsIpxSocket(s)) return SendOnIpx(s, buffer, length, flags, to, toLength);
  return SendOnUdp(s, buffer, length, flags, to, toLength);
}

static const uint8_t kIcmpDestinationUnreachable = 3;
static const uint8_t kIcmpPortUnreachable = 3;
static const uint8_t kIcmpTimeExceeded = 11;

// Takes the oldest ICMP error off the socket's error queue: the WinSock error a receive on
// Windows gives for it (WSAECONNRESET for port unreachable, WSAENETRESET for time exceeded), or
// 0 for an error Windows reports to no receive. Returns -1 when the queue is empty. Taking a
// record also clears or renews the socket's pending error, so one ICMP fails one receive.
static int TakeIcmpError(int fd) {
  uint8_t quoted[64];
  alignas(struct cmsghdr) uint8_t control[256];
  struct iovec io = {quoted, sizeof quoted};
  struct msghdr message;
  memset(&message, 0, sizeof message);
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return -1;
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
    struct sock_extended_err e;
    memcpy(&e, CMSG_DATA(c), sizeof e);
    if (e.ee_origin != SO_EE_ORIGIN_ICMP) return 0;
    if (e.ee_type == kIcmpDestinationUnreachable && e.ee_code == kIcmpPortUnreachable)
      return kWsaEConnReset;
    if (e.ee_type == kIcmpTimeExceeded) return kWsaENetReset;
    return 0;
  }
  return 0;
}

// Windows' rule: a queued ICMP error fails this receive. Errors Windows does not report are
// taken off the queue on the way; returns 0 when none fails it.
__attribute__((noinline)) static int FailReceiveForIcmp(int fd) {
  for (;;) {
    int error = TakeIcmpError(fd);
    if (error < 0) return 0;
    if (error > 0) {
      tLastError = error;
      return 1;
    }
  }
}

// A receive that found nothing: WSAEWOULDBLOCK on a non-blocking socket; on a blocking one the
// receive time-out, which WinSock calls WSAETIMEDOUT.
__attribute__((noinline)) static int EmptyReceiveError(int fd) {
  uint8_t mode = KnownMode(fd);
  bool nonBlocking =
      mode == kModeNotKnown ? (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0 : mode == kModeNonBlocking;
  return nonBlocking ? kWsaEWouldBlock : kWsaETimedOut;
}

// One receive's arguments as recvfrom takes them, kept in memory for what follows a failed
// receive, as a send's are (SendCall).
typedef struct ReceiveCall {
  int fd;
  int flags;      // as recvfrom takes them
  int givenFlags; // as the caller gave them
  int length;     // the buffer's
  void* buffer;
  void* record;    // where the sender's address goes
  socklen_t* size; // its room in, its length out; NULL for none
  socklen_t room;
} ReceiveCall;

// After a first receive that failed: the datagram's length, or kSocketError with the WinSock
// error set. For an ICMP record that came before the receive or during it: one that Windows
// reports fails this receive; the others are gone now, as if they had never come, and what has
// arrived is taken, without a second wait.
__attribute__((noinline)) static ssize_t ReceiveAfterFailure(const ReceiveCall* call) {
  int fd = call->fd;
  if (IsPendingIcmpErrno(errno)) {
    if (FailReceiveForIcmp(fd)) return kSocketError;
    if (call->size) *call->size = call->room;
    ssize_t n = recvfrom(fd, call->buffer, (size_t)call->length, call->flags | MSG_DONTWAIT,
                         (struct sockaddr*)call->record, call->size);
    if (n >= 0) return n;
  }
  if (errno == EAGAIN && call->givenFlags == 0) {
    tLastError = EmptyReceiveError(fd);
    return kSocketError;
  }
  // The pending error of an ICMP that came during the second receive: its queued record is the
  // one failed receive it makes. One Windows reports to no receive leaves the queue empty, and
  // the datagram, if any, waits for the next receive.
  if (IsPendingIcmpErrno(errno)) {
    if (FailReceiveForIcmp(fd)) return kSocketError;
    tLastError = EmptyReceiveError(fd);
    return kSocketError;
  }
  return Fail();
}

// The receive itself: the datagram's whole length, however long, or kSocketError.
static inline ssize_t Receive(ReceiveCall* call) {
  ssize_t n = recvfrom(call->fd, call->buffer, (size_t)call->length, call->flags,
                       (struct sockaddr*)call->record, call->size);
  return n >= 0 ? n : ReceiveAfterFailure(call);
}

// As WinSock does, a datagram longer than the buffer is an error (WSAEMSGSIZE), not a short read.
static int TakeReceived(ssize_t n, int length) {
  if (n > length) {
    tLastError = kWsaEMsgSize;
    return kSocketError;
  }
  return (int)n;
}

// An emulated IPX socket: the sender's sockaddr_in as the IPX record it stands for. IPX has no
// ICMP: no queue to look at first.
__attribute__((noinline)) static int ReceiveOnIpx(PlatformSocket s, void* buffer, int length,
                                                  int flags, void* from, int* fromLength) {
  struct sockaddr_in inet;
  socklen_t size = sizeof inet;
  ReceiveCall call = {Fd(s), flags | MSG_TRUNC, flags, length, buffer, &inet, &size, size};
  ssize_t n = Receive(&call);
  if (n < 0) return kSocketError;
  if (from && fromLength && *fromLength >= 14) {
    IpxOfInet(&inet, (uint8_t*)from);
    size = 14;
  }
  if (fromLength) *fromLength = (int)size;
  return TakeReceived(n, length);
}

// A UDP socket: the receive, the sender's address as it comes.
static inline int ReceiveOnUdp(PlatformSocket s, void* buffer, int length, int flags, void* from,
                               int* fromLength) {
  socklen_t size = fromLength ? (socklen_t)*fromLength : 0;
  ReceiveCall call = {Fd(s), flags | MSG_TRUNC,         flags, length, buffer,
                      from,  fromLength ? &size : NULL, size};
  ssize_t n = Receive(&call);
  if (n < 0) return kSocketError;
  if (fromLength) *fromLength = (int)size;
  return TakeReceived(n, call.length);
}

// A UDP socket whose error queue may hold a record no pending error announces: the queue
// first, then the receive.
__attribute__((noinline)) static int ReceiveAfterLookAtQueue(PlatformSocket s, void* buffer,
                                                             int length, int flags, void* from,
                                                             int* fromLength) {
  if (FailReceiveForIcmp(Fd(s))) return kSocketError;
  return ReceiveOnUdp(s, buffer, length, flags, from, fromLength);
}

int PosixRecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                  int* fromLength) {
  if (IsIpxSocket(s)) return ReceiveOnIpx(s, buffer, length, flags, from, fromLength);
  if (TakeUnannouncedIcmp(Fd(s)))
    return ReceiveAfterLookAtQueue(s, buffer, length, flags, from, fromLength);
  return ReceiveOnUdp(s, buffer, length, flags, from, fromLength);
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
int PosixCloseSocket(PlatformSocket s) {
  if (IsIpxSocket(s)) gIpxSocket[Fd(s)].store(0);
  NoteUnannouncedIcmp(Fd(s), 0);
  NoteMode(Fd(s), kModeNotKnown);
  return close(Fd(s)) == 0 ? 0 : Fail();
}

// The POSIX stand-in's sockets: WinSock's error for an oversized datagram, no sends beyond
// loopback from the machine's own network, Windows' failed receive for each ICMP error of a
// send, and WinSock's name for each errno.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <string.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_standin.h"

namespace {

void FillInet(uint8_t* a, uint32_t hostOrderAddress, uint16_t port) {
  memset(a, 0, 16);
  a[0] = kAddressFamilyInet;
  a[2] = (uint8_t)(port >> 8);
  a[3] = (uint8_t)port;
  for (int i = 0; i < 4; ++i)
    a[4 + i] = (uint8_t)(hostOrderAddress >> (24 - 8 * i));
}

TEST(PosixSockets, SendsBeyondLoopbackAreRefusedOutsideATestNamespace) {
  ASSERT_EQ(gPlatform.WsaStartup(kWinsockVersion11), 0);
  PlatformSocket s = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
  ASSERT_NE(s, kInvalidSocket);
  uint8_t datagram[40] = {10};
  uint8_t to[16];
  // 0.0.0.0 is not loopback by address, yet Linux delivers it to this host: a safe probe.
  FillInet(to, 0x00000000, 40000);
  EXPECT_EQ(gPlatform.SendTo(s, datagram, 40, 0, to, 16), kSocketError);
  EXPECT_EQ(gPlatform.WsaGetLastError(), kWsaENetUnreach);
  FillInet(to, 0x7F000001, 40000);
  EXPECT_EQ(gPlatform.SendTo(s, datagram, 40, 0, to, 16), 40);
  gPlatform.CloseSocket(s);
  gPlatform.WsaCleanup();
}

// The emulated IPX of the benchmarks and namespace tests: off without TANDEMIX_EMULATED_IPX
// (10047, as a PC without IPX); with it, IPX records over UDP on the flipped port, to the named
// address for every node and to a node's own address, the sender as a node on network 0.
TEST(PosixSockets, EmulatedIpxCarriesIpxRecordsOnlyWhenAsked) {
  ASSERT_EQ(gPlatform.WsaStartup(kWinsockVersion11), 0);
  unsetenv("TANDEMIX_EMULATED_IPX");
  EXPECT_EQ(gPlatform.Socket(kAddressFamilyIpx, kSocketTypeDatagram, kProtocolIpx), kInvalidSocket);
  EXPECT_EQ(gPlatform.WsaGetLastError(), kWsaEAfNoSupport);

  setenv("TANDEMIX_EMULATED_IPX", "127.255.255.255", 1);
  PlatformSocket rx = gPlatform.Socket(kAddressFamilyIpx, kSocketTypeDatagram, kProtocolIpx);
  PlatformSocket tx = gPlatform.Socket(kAddressFamilyIpx, kSocketTypeDatagram, kProtocolIpx);
  PlatformSocket udp = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
  unsetenv("TANDEMIX_EMULATED_IPX");
  ASSERT_NE(rx, kInvalidSocket);
  ASSERT_NE(tx, kInvalidSocket);
  // IPX socket 0x4321 on the wire; a UDP socket on the very same port number hears nothing.
  const uint8_t bind[14] = {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x43, 0x21};
  ASSERT_EQ(gPlatform.Bind(rx, bind, 14), 0);
  uint8_t udpBind[16];
  FillInet(udpBind, 0, 0x4321);
  ASSERT_EQ(gPlatform.Bind(udp, udpBind, 16), 0);
  int32_t on = 1;
  ASSERT_EQ(gPlatform.SetSockOpt(tx, kSolSocket, kSoBroadcast, &on, 4), 0);
  const uint8_t anyNode[14] = {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(gPlatform.Bind(tx, anyNode, 14), 0);
  struct Case {
    const char* what;
    uint8_t node[6];
  } cases[] = {
      {"every node", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"this PC's node", {0x02, 0x00, 127, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t to[14] = {6, 0, 0, 0, 0, 0};
    memcpy(to + 6, c.node, 6);
    to[12] = 0x43;
    to[13] = 0x21;
    uint8_t datagram[40] = {10, 0, 0x5A};
    ASSERT_EQ(gPlatform.SendTo(tx, datagram, 40, 0, to, 14), 40);
    ASSERT_EQ(gPlatform.Select(rx, 2000), 1);
    uint8_t buffer[40] = {0}, from[16] = {0};
    int length = 14;
    ASSERT_EQ(gPlatform.RecvFrom(rx, buffer, 40, 0, from, &length), 40);
    EXPECT_EQ(buffer[2], 0x5A);
    EXPECT_EQ(length, 14);
    const uint8_t node[6] = {0x02, 0x00, 127, 0, 0, 1};
    EXPECT_EQ(from[0], 6);
    EXPECT_EQ(memcmp(from + 2, "\0\0\0\0", 4), 0) << "network 0";
    EXPECT_EQ(memcmp(from + 6, node, 6), 0);
    EXPECT_EQ(gPlatform.Select(udp, 0), 0) << "the UDP port is another";
  }
  gPlatform.CloseSocket(rx);
  gPlatform.CloseSocket(tx);
  gPlatform.CloseSocket(udp);
  gPlatform.WsaCleanup();
}

TEST(PosixSockets, ADatagramLongerThanTheBufferIsAnError) {
  ASSERT_EQ(gPlatform.WsaStartup(kWinsockVersion11), 0);
  PlatformSocket rx = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
  PlatformSocket tx = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
  uint8_t bindTo[16];
  FillInet(bindTo, 0x7F000001, 47123);
  ASSERT_EQ(gPlatform.Bind(rx, bindTo, 16), 0);
  uint8_t bound[16];
  int length = 16;
  uint8_t big[41] = {10};
  ASSERT_EQ(gPlatform.SendTo(tx, big, 41, 0, bindTo, 16), 41);
  uint8_t buffer[40];
  EXPECT_EQ(gPlatform.RecvFrom(rx, buffer, 40, 0, bound, &length), kSocketError);
  EXPECT_EQ(gPlatform.WsaGetLastError(), kWsaEMsgSize);
  gPlatform.CloseSocket(rx);
  gPlatform.CloseSocket(tx);
  gPlatform.WsaCleanup();
}

// The port of a stand-in socket, and a loopback port where nothing listens.
uint16_t PortOf(PlatformSocket s) {
  struct sockaddr_in a;
  socklen_t size = sizeof a;
  memset(&a, 0, sizeof a);
  getsockname((int)(intptr_t)s, (struct sockaddr*)&a, &size);
  return ntohs(a.sin_port);
}
uint16_t ClosedLoopbackPort(void) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, (struct sockaddr*)&a, sizeof a);
  socklen_t size = sizeof a;
  getsockname(fd, (struct sockaddr*)&a, &size);
  close(fd);
  return ntohs(a.sin_port);
}

// Windows 2000 and later: every ICMP port unreachable that answers a send of a UDP socket fails
// one later receive with WSAECONNRESET, while the sends go on; the datagram behind the errors
// is then received, and an empty queue reads as empty again. Linux reports nothing of it on a
// socket that is not connected: the stand-in learns the rule from the socket's error queue.
TEST(PosixSockets, EachIcmpPortUnreachableFailsOneReceiveAsOnWindows) {
  struct Case {
    const char* what;
    bool nonBlocking;
    int sends; // to the closed port, each answered by one ICMP
  } cases[] = {
      {"blocking, one", false, 1},
      {"blocking, three", false, 3},
      {"non-blocking, one", true, 1},
      {"non-blocking, three", true, 3},
  };
  ASSERT_EQ(gPlatform.WsaStartup(kWinsockVersion11), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformSocket rx = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
    PlatformSocket tx = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
    ASSERT_NE(rx, kInvalidSocket);
    uint8_t address[16];
    FillInet(address, 0x7F000001, 0);
    ASSERT_EQ(gPlatform.Bind(rx, address, 16), 0);
    uint32_t mode = c.nonBlocking ? 1 : 0;
    ASSERT_EQ(gPlatform.IoctlSocket(rx, kFionbio, &mode), 0);
    int32_t timeout = 100;
    ASSERT_EQ(gPlatform.SetSockOpt(rx, kSolSocket, kSoRcvTimeo, &timeout, 4), 0);

    uint8_t datagram[40] = {10};
    uint8_t closed[16];
    FillInet(closed, 0x7F000001, ClosedLoopbackPort());
    for (int i = 0; i < c.sends; ++i)
      EXPECT_EQ(gPlatform.SendTo(rx, datagram, 40, 0, closed, 16), 40) << "send " << i;
    EXPECT_EQ(gPlatform.Select(rx, 1000), 1) << "an error waiting makes the socket readable";
    uint8_t rxAddress[16];
    FillInet(rxAddress, 0x7F000001, PortOf(rx));
    datagram[1] = 0x5A;
    ASSERT_EQ(gPlatform.SendTo(tx, datagram, 40, 0, rxAddress, 16), 40);

    uint8_t buffer[40];
    uint8_t from[16];
    for (int i = 0; i < c.sends; ++i) {
      int length = 16;
      EXPECT_EQ(gPlatform.RecvFrom(rx, buffer, 40, 0, from, &length), kSocketError) << i;
      EXPECT_EQ(gPlatform.WsaGetLastError(), kWsaEConnReset) << i;
    }
    int length = 16;
    memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(gPlatform.RecvFrom(rx, buffer, 40, 0, from, &length), 40);
    EXPECT_EQ(buffer[1], 0x5A);
    EXPECT_EQ(gPlatform.RecvFrom(rx, buffer, 40, 0, from, &length), kSocketError);
    EXPECT_EQ(gPlatform.WsaGetLastError(), c.nonBlocking ? kWsaEWouldBlock : kWsaETimedOut);
    // A send after the errors were taken is as any other.
    EXPECT_EQ(gPlatform.SendTo(tx, datagram, 40, 0, rxAddress, 16), 40);
    gPlatform.CloseSocket(rx);
    gPlatform.CloseSocket(tx);
  }
  gPlatform.WsaCleanup();
}

// Each errno a socket call can give has its WinSock name (the ones marked "was" came out as
// 10000 + errno, numbers WinSock does not have or means otherwise); one WinSock has no name for
// is WSASYSCALLFAILURE, a system call that failed.
TEST(PosixSockets, EachErrnoOfTheSocketCallsHasItsWinsockName) {
  const struct {
    int cause;
    int error;
  } cases[] = {
      {EAGAIN, kWsaEWouldBlock},
      {EINTR, kWsaEIntr},
      {EBADF, kWsaENotSock},
      {EINVAL, kWsaEInval},
      {EACCES, kWsaEAcces},
      {EADDRINUSE, kWsaEAddrInUse},
      {EADDRNOTAVAIL, kWsaEAddrNotAvail},
      {EMSGSIZE, kWsaEMsgSize},
      {ENETUNREACH, kWsaENetUnreach},
      {ENOBUFS, kWsaENoBufs},
      {EPROTONOSUPPORT, kWsaEProtoNoSupport},
      {EAFNOSUPPORT, kWsaEAfNoSupport},
      {ENOTSOCK, kWsaENotSock},         // was 10088
      {ECONNREFUSED, kWsaEConnRefused}, // was 10111
      {EHOSTUNREACH, kWsaEHostUnreach}, // was 10113
      {ENETDOWN, kWsaENetDown},         // was 10100
      {ENOMEM, kWsaENoBufs},            // was 10012
      {EPERM, kWsaEAcces},              // was 10001: a firewall's refusal of a send
      {EMFILE, kWsaEMFile},             // was 10024 by chance
      {ENOPROTOOPT, kWsaENoProtoOpt},   // was 10092, WSAVERNOTSUPPORTED
      {EPIPE, kWsaEShutdown},           // was 10032
      {ENOTTY, kWsaEInval},             // was 10025
      {EIO, kWsaSysCallFailure},        // was 10005
      {ENOENT, kWsaSysCallFailure},     // was 10002
      {0, kWsaSysCallFailure},
      {99999, kWsaSysCallFailure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PosixWinsockErrorOf(c.cause), c.error) << strerror(c.cause);
}

// A real call: setsockopt on a descriptor that is no socket gives ENOTSOCK, which WinSock calls
// WSAENOTSOCK (it came out as 10088 before).
TEST(PosixSockets, AnOptionOnSomethingThatIsNoSocketIsWsaENotSock) {
  int file = open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  int on = 1;
  EXPECT_EQ(gPlatform.SetSockOpt((PlatformSocket)file, kSolSocket, kSoBroadcast, &on, 4),
            kSocketError);
  EXPECT_EQ(gPlatform.WsaGetLastError(), kWsaENotSock);
  close(file);
}

// The files' errno values by their Windows names; the rest are ERROR_INVALID_PARAMETER.
TEST(PosixErrors, EachErrnoOfTheFileCallsHasItsWindowsName) {
  const struct {
    int cause;
    uint32_t error;
  } cases[] = {
      {EACCES, kErrorAccessDenied},     {EPERM, kErrorAccessDenied},
      {EROFS, kErrorAccessDenied},      {EISDIR, kErrorAccessDenied},
      {ENOENT, kErrorPathNotFound},     {ENOTDIR, kErrorPathNotFound},
      {ENOSPC, kErrorDiskFull},         {ENAMETOOLONG, kErrorFilenameExcedRange},
      {EINVAL, kErrorInvalidParameter}, {EIO, kErrorInvalidParameter},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PosixWindowsErrorOf(c.cause), c.error) << strerror(c.cause);
}

} // namespace

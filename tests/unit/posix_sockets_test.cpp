// The POSIX stand-in's sockets: WinSock's error for an oversized datagram, and no sends beyond
// loopback from the machine's own network.
#include <gtest/gtest.h>
#include <string.h>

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
  EXPECT_EQ(gPlatform.WsaGetLastError(), 10051);
  FillInet(to, 0x7F000001, 40000);
  EXPECT_EQ(gPlatform.SendTo(s, datagram, 40, 0, to, 16), 40);
  gPlatform.CloseSocket(s);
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
  EXPECT_EQ(gPlatform.WsaGetLastError(), 10040); // WSAEMSGSIZE
  gPlatform.CloseSocket(rx);
  gPlatform.CloseSocket(tx);
  gPlatform.WsaCleanup();
}

} // namespace

// The probe: its datagram, its destinations, its send guard and its run.
#include "tools/monitor/probe.h"

#include <stdio.h>
#include <string.h>

#include "config/settings.h"
#include "link/datagram.h"
#include "link/destinations.h"
#include "link/endpoint.h"
#include "platform/platform.h"
#include "link/report.h"
#include "tools/monitor/monitor_settings.h"

// The monitor keeps BroadcastAddress as the modules do.
static_assert(sizeof(MonitorSettings{}.broadcastAddress) == kBroadcastAddressSize,
              "the monitor's field is the modules'");

// Writes kDatagramSize bytes, so the buffer must have that room; IsProbeDatagram checks the same
// three fields: type, mark and number.
void BuildProbeDatagram(uint8_t* datagram, uint32_t number) {
  memset(datagram, 0, kDatagramSize);
  datagram[kDatagramTypeByte] = (uint8_t)kProbeType;
  memcpy(datagram + kProbeMarkStart, kProbeMark, kProbeMarkSize);
  // The shifts fix the byte order whatever the host's own is: number 300 (0x12C) leaves 2C 01 00
  // 00 in bytes 15 to 18.
  for (int i = 0; i < 4; ++i)
    datagram[kProbeNumberStart + i] = (uint8_t)(number >> (8 * i));
}

int IsProbeDatagram(const uint8_t* datagram, int received, uint32_t* number) {
  // The length is tested first, so a short receive, or a failed one of -1, is turned away before
  // bytes it did not fill are looked at.
  if (received != kDatagramSize || datagram[kDatagramTypeByte] != kProbeType ||
      memcmp(datagram + kProbeMarkStart, kProbeMark, kProbeMarkSize) != 0)
    return 0;
  // On a datagram that is no probe the caller's number stays as it was; NULL asks for the yes or
  // no alone.
  if (number) {
    *number = 0;
    // Highest byte first, undoing the build: 2C 01 00 00 runs through 0, 0 and 1 to 0x12C, which
    // is 300.
    for (int i = 3; i >= 0; --i)
      *number = (*number << 8) | datagram[kProbeNumberStart + i];
  }
  return 1;
}

// Every destination choice goes through here, so that a new form of BroadcastAddress reaches
// the probe as it reaches the server: the server's own parse of the list. "clients" sends where
// the server's once-a-second broadcast goes (a probe has no clients' Reports to go by).
int ChooseProbeTargets(const char* broadcastAddress, uint32_t* targets, int capacity) {
  if (capacity < 1) return 0;
  client_module::DestinationList list;
  if (client_module::ParseDestinationList(broadcastAddress, &list) !=
      client_module::kDestinationsTaken)
    return 0;
  int count = 0;
  if (list.everyInterface || list.clients) {
    LocalSubnet cards[kLocalSubnetCapacity];
    gPlatform.PrepareLocalSubnets();
    count = client_module::TakeBroadcastTargets(cards, targets, capacity);
    // A negative count becomes "no cards"; otherwise the loop below would start storing in front
    // of the array.
    if (count < 0) count = 0;
  }
  // List entries go behind the cards' broadcasts and stop at the capacity: 3 cards and 2 entries
  // give 5 targets.
  for (int i = 0; i < list.count && count < capacity; ++i)
    targets[count++] = list.addresses[i];
  return count;
}

int IsProbeTargetAllowed(uint32_t target) {
  uint8_t bytes[4];
  memcpy(bytes, &target, 4);
  return bytes[0] == 127 || gPlatform.IsSendOffLoopbackAllowed();
}

static void FormatTarget(uint32_t target, int port, char* out, size_t size) {
  client_module::FormatDottedAddress(target, port, out, size);
}

// On success the caller owns the socket and the started socket layer and must end both; on failure
// both are already released here.
static PlatformSocket OpenProbeSocket(void) {
  if (gPlatform.WsaStartup(kWinsockVersion11) != 0) {
    fprintf(stderr, "tandemix-monitor: the socket layer does not start\n");
    return kInvalidSocket;
  }
  PlatformSocket s = gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp);
  int32_t one = 1;
  uint8_t any[16] = {0};
  // Port and address stay zero, so the system picks a free port and binds to no single card.
  any[0] = (uint8_t)kAddressFamilyInet;
  // Winsock refuses a send to a broadcast address on a socket without the broadcast option.
  if (s == kInvalidSocket || gPlatform.SetSockOpt(s, kSolSocket, kSoBroadcast, &one, 4) != 0 ||
      gPlatform.Bind(s, any, 16) != 0) {
    char errorText[kPlatformErrorTextSize];
    // The error is read before the clean-up below, whose calls may replace it.
    FormatPlatformError((uint32_t)gPlatform.WsaGetLastError(), errorText, sizeof errorText);
    fprintf(stderr, "tandemix-monitor: no UDP socket to send from (error %s)\n", errorText);
    if (s != kInvalidSocket) gPlatform.CloseSocket(s);
    gPlatform.WsaCleanup();
    return kInvalidSocket;
  }
  return s;
}

int RunProbe(const ProbeOptions* o) {
  char fileAddress[kBroadcastAddressSize];
  unsigned socketId = 0;
  ReadServerProbeSettings(fileAddress, sizeof fileAddress, &socketId);
  const char* address = o->broadcastAddress ? o->broadcastAddress : fileAddress;
  const char* from = o->broadcastAddress ? "--broadcast" : "tandemix.ini of this folder";
  if (o->socketId >= 0) socketId = (unsigned)o->socketId;
  int port = o->port ? o->port : client_module::WireNumberOfSocketId((uint16_t)socketId);
  uint32_t targets[kProbeTargetCapacity];
  int count = ChooseProbeTargets(address, targets, kProbeTargetCapacity);
  if (count == 0 && client_module::IsEveryInterfaceAddress(address)) {
    printf("no probe sent: BroadcastAddress * (%s) names every network card that is up and can "
           "broadcast, and this PC has none\n",
           from);
    return 1;
  }
  if (count == 0) {
    printf("no probe sent: BroadcastAddress \"%s\" (%s) is no address the server sends to "
           "either\n",
           address, from);
    return 1;
  }
  // All targets are checked before the socket opens: one that is not allowed ends the run with
  // nothing sent to the others either.
  for (int i = 0; i < count; ++i) {
    if (IsProbeTargetAllowed(targets[i])) continue;
    char text[32];
    FormatTarget(targets[i], port, text, sizeof text);
    printf("no probe sent to %s: this copy sends off loopback only inside a test's own "
           "network here\n",
           text);
    return 1;
  }
  PlatformSocket s = OpenProbeSocket();
  if (s == kInvalidSocket) return 1;
  printf("probing: one probe a second to BroadcastAddress %s (%s), UDP port %d (SocketID %u); "
         "run tandemix-monitor --check on each client PC now\n",
         address, from, port, socketId);
  fflush(stdout);

  // One failed send makes the exit status 1, but the probing goes on.
  int failed = 0;
  uint32_t start = gPlatform.GetTickCount();
  for (uint32_t number = 1;; ++number) {
    // Unsigned subtraction stays right when the tick count wraps past 32 bits.
    uint32_t elapsed = gPlatform.GetTickCount() - start;
    // With seconds at 3, probes leave at about 0, 1000 and 2000 ms and the loop ends at 3000.
    if (o->seconds > 0 && elapsed >= (uint32_t)(o->seconds * 1000.0)) break;
    uint8_t datagram[kDatagramSize];
    BuildProbeDatagram(datagram, number);
    for (int i = 0; i < count; ++i) {
      uint8_t to[16];
      client_module::FillInetAddress(to, targets[i],
                                     client_module::WireNumberOfSocketId((uint16_t)port));
      char text[32];
      FormatTarget(targets[i], port, text, sizeof text);
      if (gPlatform.SendTo(s, datagram, kDatagramSize, 0, to, 16) == kDatagramSize) {
        printf("probe %u to %s\n", (unsigned)number, text);
      } else {
        char errorText[kPlatformErrorTextSize];
        FormatPlatformError((uint32_t)gPlatform.WsaGetLastError(), errorText, sizeof errorText);
        printf("probe %u to %s not sent (error %s)\n", (unsigned)number, text, errorText);
        failed = 1;
      }
    }
    fflush(stdout);
    // The wait is measured from the start, so time spent sending does not add up: probe 3 done at
    // 2010 ms sleeps 990 ms. A loop that is late does not sleep.
    uint32_t next = number * 1000u;
    elapsed = gPlatform.GetTickCount() - start;
    if (elapsed < next) gPlatform.Sleep(next - elapsed);
  }
  gPlatform.CloseSocket(s);
  gPlatform.WsaCleanup();
  return failed;
}

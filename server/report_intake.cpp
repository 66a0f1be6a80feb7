// The report listeners of the master and their look, when the worker's pass has one due.
#include "server/report_intake.h"

#include <string.h>

#include "config/settings.h"
#include "engine/link_look.h"
#include "link/endpoint.h"
#include "link/report.h"
#include "server/client_roster.h"

MODULE_BEGIN

static const int32_t kOptionOn = 1;
static const uint32_t kInetAddressAny = 0;
// One byte more than a Report, so that a longer datagram shows as longer where the platform
// cuts it without an error.
static uint8_t ReportBuffer[kReportSize + 1]; // the worker's alone

// A socket bound to the report port of SocketID on one transport, non-blocking, or
// kInvalidSocket. Reuse lets it share the port with a monitor's roll call on the same PC.
static PlatformSocket OpenListener(int useUdp) {
  PlatformSocket s = useUdp
                         ? gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp)
                         : gPlatform.Socket(kAddressFamilyIpx, kSocketTypeDatagram, kProtocolIpx);
  if (s == kInvalidSocket) return kInvalidSocket;
  int32_t on = kOptionOn;
  uint32_t nonBlocking = 1;
  uint8_t address[16];
  uint16_t number = ReportSocketNumber(ModuleSettings.SocketID);
  if (useUdp)
    FillInetAddress(address, kInetAddressAny, number);
  else
    FillIpxAddress(address, 0x00, number);
  if (gPlatform.SetSockOpt(s, kSolSocket, kSoReuseAddr, &on, 4) == kSocketError ||
      gPlatform.IoctlSocket(s, kFionbio, &nonBlocking) != 0 ||
      gPlatform.Bind(s, address, useUdp ? kInetAddressSize : kIpxAddressSize) == kSocketError) {
    gPlatform.CloseSocket(s);
    return kInvalidSocket;
  }
  return s;
}

void OpenReportListeners(void) {
  ClearRoster();
  bool udp = Endpoint.useUdp != 0;
  bool ipx = !udp || HasBothTransports();
  Endpoint.reportSockets[kReportListenUdp] = udp ? OpenListener(1) : kInvalidSocket;
  Endpoint.reportSockets[kReportListenIpx] = ipx ? OpenListener(0) : kInvalidSocket;
}

int TakeReportDatagram(const uint8_t* bytes, int length, int useUdp, const uint8_t* from,
                       uint32_t nowMs) {
  ReportFields fields;
  int reading = ReadReport(bytes, length, &fields);
  if (reading != kReportTaken) return reading;
  // The sender: the IPv4 address of a sockaddr_in, or the IPX network number and node.
  if (useUdp)
    NoteRosterReport(kReportTransportUdp, from + 4, 4, &fields, nowMs);
  else
    NoteRosterReport(kReportTransportIpx, from + 2, kRosterAddressSize, &fields, nowMs);
  if (fields.state == kReportRunning) NoteLinkSign();
  return reading;
}

// Up to kReportsPerLook receives on one listener, until it would block or fails.
static void LookAt(PlatformSocket s, int useUdp, uint32_t* nowMs, bool* clockRead,
                   ReportLook* look) {
  for (int i = 0; i < kReportsPerLook; ++i) {
    uint8_t from[16];
    int fromLength = useUdp ? kInetAddressSize : kIpxAddressSize;
    memset(from, 0, sizeof from);
    int received =
        gPlatform.RecvFrom(s, ReportBuffer, (int)sizeof ReportBuffer, 0, from, &fromLength);
    if (received == kSocketError) {
      // A datagram longer than the buffer is cut and reported so on Windows: no Report.
      if (gPlatform.WsaGetLastError() == kWsaEMsgSize) {
        ++look->refused;
        continue;
      }
      return; // nothing more has arrived (or the socket is in error: the next look tries again)
    }
    if (!*clockRead) {
      *nowMs = gPlatform.GetTickCount();
      *clockRead = true;
    }
    if (TakeReportDatagram(ReportBuffer, received, useUdp, from, *nowMs) == kReportTaken)
      ++look->taken;
    else
      ++look->refused;
  }
  look->fullShare = 1;
}

ReportLook LookForReports(void) {
  ReportLook look = {0, 0, 0};
  uint32_t nowMs = 0;
  bool clockRead = false;
  PlatformSocket udp = Endpoint.reportSockets[kReportListenUdp];
  PlatformSocket ipx = Endpoint.reportSockets[kReportListenIpx];
  if (udp != kInvalidSocket) LookAt(udp, 1, &nowMs, &clockRead, &look);
  if (ipx != kInvalidSocket) LookAt(ipx, 0, &nowMs, &clockRead, &look);
  return look;
}

MODULE_END

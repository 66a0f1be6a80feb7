// The client's Reports: the period's counters, the deadline every wait of the worker is held
// to, and the send from the endpoint's own socket to the report port.
#include "client/report_sender.h"

#include <string.h>

#include "config/settings.h"
#include "link/destinations.h"
#include "link/endpoint.h"
#include "link/report.h"
#include "platform/platform.h"

MODULE_BEGIN

static const uint8_t kIpxNodeBroadcast = 0xFF;
static const int kIpxNodeAt = 6;  // the node's six bytes in an IPX address record
static const int kInetHostAt = 4; // the IPv4 address in a sockaddr_in

// Module-wide; PrepareReports fills it on the host's thread before the worker exists, then only
// the worker touches it.
typedef struct ReportRecord {
  bool on;                            // this run reports
  bool everyInterface;                // UDP, BroadcastAddress "*": every card's directed broadcast
  alignas(8) uint8_t destination[16]; // read as a sockaddr by the platform
  int destinationLength;
  // A client whose SocketID is not the default also reports to the default's report port, so
  // that the monitor of a default cockpit can name a client whose SocketID was mistyped; not
  // where that port is this client's own data port, whose clients would count every copy as
  // a refused datagram.
  bool toDefaultPortToo;
  alignas(8) uint8_t defaultDestination[16];
  uint16_t defaultSocketNumber;
  // Both transports: whether the endpoint's (UDP) socket reports, whether the IPX socket beside
  // it does, and where to.
  bool mainReports, ipxReports;
  alignas(8) uint8_t ipxDestination[16];
  alignas(8) uint8_t ipxDefaultDestination[16]; // the default's report socket, as above
  bool positionOverUdp;                         // the transport of the last Position applied
  // The last Position's sender, whole: a Report also goes straight to the master it follows,
  // because a broadcast frame on Wi-Fi is sent once and never acknowledged, and the master
  // keeps unicast copies only for the clients whose Reports it hears. Kept as the receive gave
  // it, one copy a Position; the Report's fields are made of it when a Report goes out.
  DatagramSender positionSender;
  uint16_t socketNumber; // the report port in SocketID's byte order
  ReportFields fields;   // what stays for the run, and the period's values when it is sent
  uint8_t bytes[kReportSize];
  uint32_t startedAt, periodStart, deadline;
  bool positionSeen;       // a Position applied since the start
  uint32_t lastPositionAt; // its clock reading
  uint32_t received, applied, refused;
  // The last SetLocalTime of the period: refused, and its error. A later success in the
  // period clears both, and each period starts clear, so one refused date does not mark the PC
  // for the rest of the run.
  bool clockRefusedInPeriod;
  uint32_t clockErrorInPeriod;
  bool sendFailed; // the last Report could not be sent: the next one says so
} ReportRecord;
static ReportRecord gReports;

static uint32_t NowMilliseconds(void) { return gPlatform.GetTickCount(); }

// The PC's name, at most 15 characters; a name that cannot be had is left empty.
static void TakeComputerName(ReportFields* fields) {
  char name[kComputerNameBufferSize];
  uint32_t size = sizeof name;
  fields->nameLength = 0;
  memset(fields->name, 0, sizeof fields->name);
  if (!gPlatform.GetComputerNameA(name, &size)) return;
  name[sizeof name - 1] = 0;
  size_t length = strlen(name);
  if (length > (size_t)kReportNameLength) length = (size_t)kReportNameLength;
  memcpy(fields->name, name, length);
  fields->nameLength = (int)length;
}

// Over UDP the client's BroadcastAddress says where: "*" (or "clients") every card, or one dotted
// address; any other text sends no Report, silently. Over IPX the broadcast node of the report
// socket.
static bool ChooseReportDestination(void) {
  gReports.socketNumber = ReportSocketNumber(ModuleSettings.SocketID);
  gReports.defaultSocketNumber = ReportSocketNumber(kDefaultSocketID);
  gReports.toDefaultPortToo = gReports.defaultSocketNumber != gReports.socketNumber &&
                              gReports.defaultSocketNumber != ModuleSettings.SocketID;
  gReports.everyInterface = false;
  if (!Endpoint.useUdp) {
    FillIpxAddress(gReports.destination, kIpxNodeBroadcast, gReports.socketNumber);
    FillIpxAddress(gReports.defaultDestination, kIpxNodeBroadcast, gReports.defaultSocketNumber);
    gReports.destinationLength = kIpxAddressSize;
    return true;
  }
  gReports.destinationLength = kInetAddressSize;
  // "clients" is the master's destination; a client that has the master's file reports to every
  // card, so that the master it names hears it.
  if (IsEveryInterfaceAddress(ModuleSettings.BroadcastAddress) ||
      strcmp(ModuleSettings.BroadcastAddress, kClientsEntry) == 0) {
    gReports.everyInterface = true;
    LoadBroadcastTargets(NowMilliseconds());
    return true;
  }
  uint32_t address = 0;
  if (!ParseDottedAddress(ModuleSettings.BroadcastAddress, &address)) return false;
  FillInetAddress(gReports.destination, address, gReports.socketNumber);
  FillInetAddress(gReports.defaultDestination, address, gReports.defaultSocketNumber);
  return true;
}

// With both transports a client reports on the transport of the master it follows, and on both
// while it follows none, so that a monitor on either kind of PC sees it; the IPX socket needs its
// own broadcast right, and BroadcastAddress speaks for UDP alone.
void PrepareReports(bool nonBlocking) {
  gReports.on = false;
  if (ModuleSettings.Report == 0) return;
  gReports.mainReports = Endpoint.canBroadcast && ChooseReportDestination();
  gReports.ipxReports = HasBothTransports() && Endpoint.ipxCanBroadcast;
  if (gReports.ipxReports) {
    FillIpxAddress(gReports.ipxDestination, kIpxNodeBroadcast,
                   ReportSocketNumber(ModuleSettings.SocketID));
    FillIpxAddress(gReports.ipxDefaultDestination, kIpxNodeBroadcast,
                   ReportSocketNumber(kDefaultSocketID));
  }
  if (!gReports.mainReports && !gReports.ipxReports) return;
  ReportFields* fields = &gReports.fields;
  memset(fields, 0, sizeof *fields);
  fields->socketId = ModuleSettings.SocketID;
  fields->transport = Endpoint.useUdp ? kReportTransportUdp : kReportTransportIpx;
  fields->release = kReportRelease10;
  // Settings the dialog may change while the worker runs are taken now, as the run has them.
  if (nonBlocking) fields->flags |= kReportFlagNonBlocking;
  if (ModuleSettings.Autostart != 0) fields->flags |= kReportFlagAutostart;
  TakeComputerName(fields);
  gReports.on = true;
}

static void BeginPeriod(uint32_t nowMs) {
  gReports.periodStart = nowMs;
  gReports.received = 0;
  gReports.applied = 0;
  gReports.refused = 0;
  gReports.clockRefusedInPeriod = false;
  gReports.clockErrorInPeriod = 0;
}

uint32_t BeginReports(void) {
  if (!gReports.on) return kNoReportDeadline;
  uint32_t now = NowMilliseconds();
  gReports.startedAt = now;
  gReports.deadline = now + kReportPeriodMs;
  gReports.positionSeen = false;
  gReports.sendFailed = false;
  gReports.positionOverUdp = Endpoint.useUdp != 0;
  memset(gReports.fields.master, 0, sizeof gReports.fields.master);
  BeginPeriod(now);
  return kReportPeriodMs;
}

// The sender of the Position just applied; Positions come hundreds of times a second, Reports
// once: only the copy here.
static void NotePositionSender(const DatagramSender* sender, uint32_t nowMs) {
  gReports.positionSeen = true;
  gReports.lastPositionAt = nowMs;
  gReports.positionSender = *sender;
}

// The last Position's sender as the Report carries it: the IPv4 address, or the IPX node.
static void TakeMasterOfLastPosition(void) {
  if (!gReports.positionSeen) return;
  const DatagramSender* sender = &gReports.positionSender;
  gReports.positionOverUdp = sender->useUdp != 0;
  memset(gReports.fields.master, 0, sizeof gReports.fields.master);
  if (sender->useUdp)
    memcpy(gReports.fields.master, sender->address + kInetHostAt, 4);
  else
    memcpy(gReports.fields.master, sender->address + kIpxNodeAt, kReportMasterSize);
}

static bool SendReportTo(const uint8_t* destination, uint16_t socketNumber, uint32_t nowMs) {
  if (gReports.everyInterface)
    return SendToEveryInterfaceAt(gReports.bytes, kReportSize, socketNumber, nowMs) == 0;
  return gPlatform.SendTo(Endpoint.socket, gReports.bytes, kReportSize, 0, destination,
                          gReports.destinationLength) != kSocketError;
}

// The default's port is tried whatever became of the own one; false when either send failed.
static bool SendReportBytes(uint32_t nowMs) {
  bool sent = SendReportTo(gReports.destination, gReports.socketNumber, nowMs);
  if (gReports.toDefaultPortToo)
    sent = SendReportTo(gReports.defaultDestination, gReports.defaultSocketNumber, nowMs) && sent;
  return sent;
}

// The IPX socket beside the UDP one, when the client has both transports.
static bool SendIpxReportTo(const uint8_t* destination) {
  return gPlatform.SendTo(Endpoint.ipxSocket, gReports.bytes, kReportSize, 0, destination,
                          kIpxAddressSize) != kSocketError;
}

// The copy straight to the followed master's report port, from the socket of its transport.
// Not when the broadcast already goes to that address (a BroadcastAddress naming the master):
// the master would take the same Report twice for nothing.
static bool SendReportToMaster(void) {
  bool overUdp = gReports.positionOverUdp;
  PlatformSocket s = overUdp == (Endpoint.useUdp != 0) ? Endpoint.socket : Endpoint.ipxSocket;
  uint8_t to[16];
  memcpy(to, gReports.positionSender.address, sizeof to);
  // Both records keep the port (or socket) as the endpoint writes SocketID: low byte first.
  int portAt = overUdp ? 2 : 12;
  to[portAt] = (uint8_t)(gReports.socketNumber & 0xFF);
  to[portAt + 1] = (uint8_t)(gReports.socketNumber >> 8);
  if (overUdp && Endpoint.useUdp && !gReports.everyInterface &&
      memcmp(gReports.destination + kInetHostAt, to + kInetHostAt, 4) == 0)
    return true;
  int toLength = overUdp ? kInetAddressSize : kIpxAddressSize;
  return gPlatform.SendTo(s, gReports.bytes, kReportSize, 0, to, toLength) != kSocketError;
}

// A failed send is not reported and stops nothing: the next Report carries flag bit 4.
static void SendReport(uint8_t state, uint32_t nowMs) {
  ReportFields* fields = &gReports.fields;
  TakeMasterOfLastPosition();
  fields->state = state;
  fields->flags &= (uint8_t)(kReportFlagNonBlocking | kReportFlagAutostart);
  uint32_t sincePosition = (uint32_t)(nowMs - gReports.lastPositionAt);
  if (gReports.positionSeen && sincePosition < kMasterSilenceMs)
    fields->flags |= kReportFlagFollowsMaster;
  if (gReports.clockRefusedInPeriod) fields->flags |= kReportFlagClockRefused;
  if (gReports.sendFailed) fields->flags |= kReportFlagSendFailed;
  fields->received = gReports.received;
  fields->applied = gReports.applied;
  fields->refused = gReports.refused;
  fields->sincePositionMs = gReports.positionSeen ? sincePosition : kReportNoPosition;
  fields->clockError = gReports.clockErrorInPeriod;
  fields->uptimeSeconds = (uint32_t)(nowMs - gReports.startedAt) / 1000u;
  fields->interval = ModuleSettings.Interval.load();
  fields->periodMs = (uint32_t)(nowMs - gReports.periodStart);
  bool follows = (fields->flags & kReportFlagFollowsMaster) != 0;
  bool failed = false;
  // One transport: its own. Both: the followed master's, or both while none is followed.
  // A transport that does not report (no broadcast right, a BroadcastAddress that is no address)
  // is left out, not counted as a failed send.
  if (gReports.mainReports && (!HasBothTransports() || !follows || gReports.positionOverUdp)) {
    fields->transport = Endpoint.useUdp ? kReportTransportUdp : kReportTransportIpx;
    BuildReport(fields, gReports.bytes);
    failed = !SendReportBytes(nowMs);
    if (follows && gReports.positionOverUdp == (Endpoint.useUdp != 0) && !SendReportToMaster())
      failed = true;
  }
  if (gReports.ipxReports && (!follows || !gReports.positionOverUdp)) {
    fields->transport = kReportTransportIpx;
    BuildReport(fields, gReports.bytes);
    if (!SendIpxReportTo(gReports.ipxDestination)) failed = true;
    if (gReports.toDefaultPortToo && !SendIpxReportTo(gReports.ipxDefaultDestination))
      failed = true;
    if (follows && !SendReportToMaster()) failed = true;
  }
  gReports.sendFailed = failed;
  BeginPeriod(nowMs);
}

uint32_t NoteReportPass(PassOutcome outcome, const DatagramSender* sender) {
  if (!gReports.on) return kNoReportDeadline;
  uint32_t now = NowMilliseconds(); // the one clock reading of the pass
  switch (outcome) {
  case kPassEmpty:
  case kPassFailed: break;
  case kPassPosition:
    ++gReports.received;
    ++gReports.applied;
    NotePositionSender(sender, now);
    break;
  case kPassCommand: ++gReports.received; break;
  case kPassRefused:
    ++gReports.received;
    ++gReports.refused;
    break;
  }
  // Signed difference: right across the wrap of the millisecond count.
  int32_t left = (int32_t)(gReports.deadline - now);
  if (left > 0) return (uint32_t)left;
  SendReport(kReportRunning, now);
  // The cadence keeps to whole seconds from the start; a worker held up past a whole period
  // starts the count anew rather than send a burst.
  gReports.deadline += kReportPeriodMs;
  left = (int32_t)(gReports.deadline - now);
  if (left <= 0) {
    gReports.deadline = now + kReportPeriodMs;
    left = (int32_t)kReportPeriodMs;
  }
  return (uint32_t)left;
}

void SendLastReport(void) {
  if (!gReports.on) return;
  SendReport(kReportStopped, NowMilliseconds());
}

void NoteClockResult(bool set, uint32_t error) {
  gReports.clockRefusedInPeriod = !set;
  gReports.clockErrorInPeriod = set ? 0 : error;
}

MODULE_END

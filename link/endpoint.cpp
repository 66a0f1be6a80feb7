// The module's endpoint: the opening sequences step by step, the closing, the network error
// message, and the engines' one send and one receive.
#include "link/endpoint.h"

#include <stdio.h>
#include <string.h>

#include "config/settings.h"
#include "link/datagram.h"
#include "link/destinations.h"

// The address records are written byte by byte in the platform's layout, whose family field is
// a little-endian word on every target this builds for (x86 Windows, x86-64 stand-in).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "address records assume little-endian");

MODULE_BEGIN

EndpointRecord Endpoint = kClosedEndpoint;

#if defined(_WIN32)
int IpxAvailable = 1;
#else
int IpxAvailable = 0;
#endif

static const uint8_t kNodeAny = 0x00;
static const uint8_t kNodeBroadcast = 0xFF;
static const uint16_t kSocketNumberAssigned = 0; // the platform picks the server's own socket
static const uint32_t kInetAddressAny = 0;       // 0.0.0.0
static const int32_t kOptionOn = 1;

// Two lines joined by one line feed: the failed call, then what to do, which fits the step and
// the transport.
static const char kNetworkErrorFormat[] = "Network error %d on %s() in routine %s().\n%s";
static const char kIpxAdvice[] =
    "Tandemix has not been started. This error is usually returned when the IPX protocol is not "
    "installed as required. Please open Windows Control Panel, then Network and click ADD to "
    "insert Microsoft IPX/SPX Compatible Protocol. Please also cross check that IPX is currently "
    "bound to the network card used by Tandemix.";
static const char kNoIpxForUdpTransport0Format[] =
    "Tandemix has not been started. This PC has no IPX protocol, and the line UdpTransport=0 in "
    "%s asks for IPX alone. Remove that line (Tandemix then takes UDP where there is no IPX), "
    "or set UdpTransport=1 in tandemix.ini on every PC of the cockpit.";
static const char kPortTakenFormat[] =
    "Tandemix has not been started. UDP port %u (SocketID %u) is taken on this PC: by another "
    "copy of the module (a second simulator or host that runs it) or by another program. Close "
    "that program, or set another SocketID in tandemix.ini on every PC of the cockpit.";
static const char kBadBroadcastAddressFormat[] =
    "Tandemix has not been started. The line BroadcastAddress=%s in %s is neither * (every "
    "network card that is up), clients (each client PC that reports) nor an address of the form "
    "A.B.C.D (such as 192.168.0.255). Correct that line, or remove it for *.";
static const char kBadDestinationEntryFormat[] =
    "Tandemix has not been started. The entry %s%s%s of the line BroadcastAddress in %s is "
    "neither * (every network card that is up), clients (each client PC that reports) nor an "
    "address of the form A.B.C.D (such as 192.168.0.255). Correct that entry (a comma between "
    "entries, no spaces), or remove the line for *.";
static const char kTooManyDestinationsFormat[] =
    "Tandemix has not been started. The line BroadcastAddress in %s lists %d destinations, "
    "more than the %d a server sends to. List fewer, or use clients (each client PC that "
    "reports) or * (every network card that is up).";
static const char kOtherStepAdvice[] =
    "Tandemix has not been started. Windows refused this step of opening the network link: "
    "start it again, and if the message comes back, restart the PC and check that its network "
    "card works.";
// The longest advice names the longest whole settings path; the first line adds at most 75.
static const int kNetworkErrorTextSize = 1000;
static const int kNetworkAdviceSize = 900;

static int AddressSize(void) { return Endpoint.useUdp ? kInetAddressSize : kIpxAddressSize; }

static uint32_t NowMilliseconds(void) { return gPlatform.GetTickCount(); }

// IPX socket address: family 6, network 0, the node, and the socket number low byte first,
// without conversion to network byte order (the platform reads the field in network order).
void FillIpxAddress(uint8_t* record, uint8_t nodeByte, uint16_t socketNumber) {
  memset(record, 0, 16);
  record[0] = (uint8_t)kAddressFamilyIpx;
  memset(record + 6, nodeByte, 6);
  record[12] = (uint8_t)(socketNumber & 0xFF);
  record[13] = (uint8_t)(socketNumber >> 8);
}

// sockaddr_in with the same two port bytes as the IPX field, so a SocketID meets on the UDP
// port that equals the IPX socket number on the wire (8000 on port 0x401F).
void FillInetAddress(uint8_t* record, uint32_t address, uint16_t socketNumber) {
  memset(record, 0, 16);
  record[0] = (uint8_t)kAddressFamilyInet;
  record[2] = (uint8_t)(socketNumber & 0xFF);
  record[3] = (uint8_t)(socketNumber >> 8);
  memcpy(record + 4, &address, 4);
}

// No key where the platform can offer IPX: both transports, IPX opened first beside UDP.
static int OpensBothTransports(void) {
  return IpxAvailable && ModuleSettings.UdpTransport == kUdpTransportUnset;
}

static void ChooseTransport(void) {
  Endpoint.useUdp = !IpxAvailable || ModuleSettings.UdpTransport != 0;
}

// While the IPX socket is opened beside UDP, a failed step of it is no failure of the start: the
// socket is closed and the opening goes on over UDP alone, without a word. A step that is no
// transport's own (the platform test) still fails the start and says so; `gOpeningReported`
// tells the two apart.
static int gOpeningIpxBeside;
static int gOpeningReported;

static int FailStep(const char* stepName, const char* functionName, int errorNumber) {
  if (gOpeningIpxBeside) {
    if (Endpoint.socket != kInvalidSocket) gPlatform.CloseSocket(Endpoint.socket);
    Endpoint.socket = kInvalidSocket;
    return 0;
  }
  gOpeningReported = 1;
  ReportNetworkError(stepName, functionName, errorNumber);
  return 0;
}

static PlatformSocket CreateSocket(void) {
  return Endpoint.useUdp ? gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp)
                         : gPlatform.Socket(kAddressFamilyIpx, kSocketTypeDatagram, kProtocolIpx);
}

// ---- The steps shared by both sides; each reports its own failure ----

static int StartSocketLayer(void) {
  int result = gPlatform.WsaStartup(kWinsockVersion11);
  if (result != 0) {
    ReportNetworkError("SocketVersion", "WSAStartup", result);
    return 0;
  }
  Endpoint.socketLayerStarted = 1;
  return 1;
}

// Without a UdpTransport key a PC that has no IPX (Vista and later) fails here for want of the
// protocol (10047) while the IPX socket is opened beside UDP, and goes on over UDP alone.
static int AssignSocket(void) {
  Endpoint.socket = CreateSocket();
  if (Endpoint.socket != kInvalidSocket) return 1;
  return FailStep("AssignSocket", "socket", gPlatform.WsaGetLastError());
}

static int SetOption(int option, int32_t value, const char* stepName) {
  if (gPlatform.SetSockOpt(Endpoint.socket, kSolSocket, option, &value, 4) != kSocketError)
    return 1;
  return FailStep(stepName, "setsockopt", gPlatform.WsaGetLastError());
}

static int SetSocketMode(void) {
  uint32_t nonBlocking = (uint32_t)ModuleSettings.NonBlockingMode;
  if (gPlatform.IoctlSocket(Endpoint.socket, kFionbio, &nonBlocking) == 0) return 1;
  return FailStep("AssignSocket", "ioctlsocket", gPlatform.WsaGetLastError());
}

static int BindEndpoint(const uint8_t* address, const char* stepName) {
  if (gPlatform.Bind(Endpoint.socket, address, AddressSize()) != kSocketError) return 1;
  return FailStep(stepName, "bind", gPlatform.WsaGetLastError());
}

// An endpoint left open by a missed close is closed first, so an opening always starts from
// a closed endpoint and never leaks a socket or a use of the socket layer.
static void BeginOpening(void) {
  if (Endpoint.socket != kInvalidSocket || HasBothTransports() || Endpoint.socketLayerStarted)
    CloseEndpoint();
  Endpoint.everyInterface = 0;
  Endpoint.canBroadcast = 0;
  Endpoint.ipxCanBroadcast = 0;
  Endpoint.readyMask = 0;
  Endpoint.separateWaits = 0;
  gOpeningIpxBeside = 0;
  gOpeningReported = 0;
  ChooseTransport();
}

// Opens the IPX socket with `openSocket`, the one sequence of the side, then hands its socket
// and records to the ipx fields, so that the same sequence opens the UDP socket next. Returns 0
// only when a step that is no transport's own has failed and reported (the start ends); an IPX
// step that failed leaves no IPX socket, and the opening goes on over UDP alone.
static int OpenIpxBeside(int (*openSocket)(void)) {
  Endpoint.useUdp = 0;
  gOpeningIpxBeside = 1;
  int opened = openSocket();
  gOpeningIpxBeside = 0;
  if (gOpeningReported) return 0;
  if (opened) {
    Endpoint.ipxSocket = Endpoint.socket;
    memcpy(Endpoint.ipxDestination, Endpoint.destination, sizeof Endpoint.destination);
    memcpy(Endpoint.ipxAddress, Endpoint.address, sizeof Endpoint.address);
    Endpoint.ipxCanBroadcast = Endpoint.canBroadcast;
  }
  Endpoint.socket = kInvalidSocket;
  Endpoint.canBroadcast = 0;
  Endpoint.useUdp = 1;
  return 1;
}

// ---- Server ----

// IPX: network 0, every node, SocketID. UDP: the destinations BroadcastAddress lists, at the
// port of SocketID ("*" for every interface's directed broadcast); a list with a bad entry or
// too many entries is reported like a failed step (error number 0).
static int FillBroadcastDestination(void) {
  if (!Endpoint.useUdp) {
    FillIpxAddress(Endpoint.destination, kNodeBroadcast, ModuleSettings.SocketID);
    return 1;
  }
  if (PrepareDestinations(ModuleSettings.BroadcastAddress, ModuleSettings.SocketID) !=
      kDestinationsTaken)
    return FailStep("BroadcastAddress", "inet_addr", 0);
  const DestinationList* list = LastDestinationList();
  Endpoint.everyInterface = list->everyInterface || list->clients;
  if (Endpoint.everyInterface) {
    // The room for the interface table is made here, on the host's thread: the worker's later
    // looks allocate nothing.
    gPlatform.PrepareLocalSubnets();
    LoadBroadcastTargets(NowMilliseconds());
  }
  // The first listed address stays the endpoint's destination, as one address always was.
  if (list->count > 0)
    FillInetAddress(Endpoint.destination, list->addresses[0], ModuleSettings.SocketID);
  return 1;
}

// One socket of the server, from its creation to its destination.
static int OpenServerSocket(void) {
  if (!AssignSocket()) return 0;
  if (!SetOption(kSoBroadcast, kOptionOn, "SetBroadcast")) return 0;
  if (!SetOption(kSoSndBuf, kServerSendBufferSize, "SetBufferSize")) return 0;
  if (!SetSocketMode()) return 0;
  uint8_t bindAddress[16];
  if (Endpoint.useUdp)
    FillInetAddress(bindAddress, kInetAddressAny, kSocketNumberAssigned);
  else
    FillIpxAddress(bindAddress, kNodeAny, kSocketNumberAssigned);
  if (!BindEndpoint(bindAddress, "SetIpxClient")) return 0;
  return FillBroadcastDestination();
}

int OpenServerEndpoint(void) {
  BeginOpening();
  if (!StartSocketLayer()) return 0;
  if (OpensBothTransports() && !OpenIpxBeside(OpenServerSocket)) return 0;
  return OpenServerSocket();
}

// ---- Client ----

// The platform test is made once per opening, right after the first socket is created: with
// both transports it serves the IPX socket and the UDP one.
static int gPlatformTested;
static int gWindows95Family;

static int TestPlatform(void) {
  if (gPlatformTested) return 1;
  VersionRecord version;
  memset(&version, 0, sizeof version);
  version.size = kVersionRecordSize;
  if (gPlatform.GetVersionExA(&version) == 0) {
    gOpeningReported = 1; // no transport's own step: it fails the start on either
    ReportNetworkError("CheckPlatform", "GetVersionEx", (int)gPlatform.GetLastError());
    return 0;
  }
  gPlatformTested = 1;
  gWindows95Family = version.platformId == kPlatformWin32Windows;
  return 1;
}

// One socket of the client, from its creation to the options after its bind.
static int OpenClientSocket(void) {
  if (!AssignSocket()) return 0;
  if (!TestPlatform()) return 0;
  // The Windows 95 family needs broadcast reception, the receive buffer and address reuse
  // asked for; the NT family keeps its defaults. Several clients on one PC share a UDP port,
  // so the UDP transport asks for address reuse everywhere.
  int windows95Family = gWindows95Family;
  if (windows95Family) {
    if (!SetOption(kSoBroadcast, kOptionOn, "SetBroadcast")) return 0;
    if (!SetOption(kSoRcvBuf, ModuleSettings.MaxQueuedPackets, "SetBufferSize")) return 0;
  }
  if (windows95Family || Endpoint.useUdp) {
    if (!SetOption(kSoReuseAddr, kOptionOn, "Reuse")) return 0;
  }
  if (!SetSocketMode()) return 0;

  if (Endpoint.useUdp)
    FillInetAddress(Endpoint.address, kInetAddressAny, ModuleSettings.SocketID);
  else
    FillIpxAddress(Endpoint.address, kNodeAny, ModuleSettings.SocketID);
  // A failed bind would leave a running Receiver that never receives: report it instead.
  if (!BindEndpoint(Endpoint.address, "BindSocket")) return 0;
  if (Endpoint.useUdp && !windows95Family) {
    int32_t size = kUdpReceiveBufferSize;
    gPlatform.SetSockOpt(Endpoint.socket, kSolSocket, kSoRcvBuf, &size, 4);
  }

  // The stop's bound is the worker's select; the receive time-out only guards a receive that a
  // readiness report without a datagram would leave waiting. The Windows 95 family refuses it,
  // NT may round it up to 500 ms: its result is not tested.
  if (ModuleSettings.NonBlockingMode == 0) {
    int32_t timeout = (int32_t)kReceivePollMs;
    gPlatform.SetSockOpt(Endpoint.socket, kSolSocket, kSoRcvTimeo, &timeout, 4);
  }
  // The client's Reports are broadcasts from this socket. The Windows 95 family has asked for
  // that above; elsewhere one more option, whose refusal only means that no Report goes out.
  Endpoint.canBroadcast = windows95Family;
  if (ModuleSettings.Report != 0 && !windows95Family) {
    int32_t on = kOptionOn;
    Endpoint.canBroadcast =
        gPlatform.SetSockOpt(Endpoint.socket, kSolSocket, kSoBroadcast, &on, 4) != kSocketError;
  }
  Endpoint.addressLength = AddressSize();
  return 1;
}

int OpenClientEndpoint(void) {
  BeginOpening();
  gPlatformTested = 0;
  if (!StartSocketLayer()) return 0;
  if (OpensBothTransports() && !OpenIpxBeside(OpenClientSocket)) return 0;
  if (!OpenClientSocket()) return 0;
  if (Endpoint.useUdp) {
    gPlatform.PrepareLocalSubnets(); // on the host's thread, as on the server
    LoadLocalSubnets(NowMilliseconds());
    ForgetMaster();
  }
  return 1;
}

// ---- Both ----

void CloseEndpoint(void) {
  if (Endpoint.socket != kInvalidSocket) {
    gPlatform.CloseSocket(Endpoint.socket);
    Endpoint.socket = kInvalidSocket;
  }
  if (Endpoint.ipxSocket != kInvalidSocket) {
    gPlatform.CloseSocket(Endpoint.ipxSocket);
    Endpoint.ipxSocket = kInvalidSocket;
  }
  for (int i = 0; i < kReportListenCount; ++i) {
    if (Endpoint.reportSockets[i] == kInvalidSocket) continue;
    gPlatform.CloseSocket(Endpoint.reportSockets[i]);
    Endpoint.reportSockets[i] = kInvalidSocket;
  }
  // Only a WSAStartup that succeeded is balanced: a cleanup without one would take away a use
  // of the socket layer that belongs to someone else in the host's process.
  if (Endpoint.socketLayerStarted) {
    gPlatform.WsaCleanup();
    Endpoint.socketLayerStarted = 0;
  }
}

// A line of one entry is quoted whole (as its entry); in a list the bad entry is named, and an
// empty one is said to be so.
static void FormDestinationAdvice(const char* path, char* out, size_t size) {
  const DestinationList* list = LastDestinationList();
  if (list->entries > kDestinationCapacity)
    snprintf(out, size, kTooManyDestinationsFormat, path, list->entries, kDestinationCapacity);
  else if (list->entries <= 1)
    snprintf(out, size, kBadBroadcastAddressFormat, list->badEntry, path);
  else if (list->badEntry[0] == 0)
    snprintf(out, size, kBadDestinationEntryFormat, "", "(empty)", "", path);
  else
    snprintf(out, size, kBadDestinationEntryFormat, "\"", list->badEntry, "\"", path);
}

// The advice line. The IPX advice only for a step of the IPX socket; the transport's own words
// for the faults a user can mend: UdpTransport=0 where there is no IPX, a client's port held by
// another program, a BroadcastAddress that is no address.
static void FormNetworkAdvice(const char* stepName, int errorNumber, char* out, size_t size) {
  int ipxSocketStep = !Endpoint.useUdp && strcmp(stepName, "SocketVersion") != 0 &&
                      strcmp(stepName, "CheckPlatform") != 0;
  char path[kWholeSettingsPathSize];
  if (ipxSocketStep && errorNumber == kWsaEAfNoSupport && ModuleSettings.UdpTransport == 0) {
    FormWholeSettingsPath(path, sizeof path);
    snprintf(out, size, kNoIpxForUdpTransport0Format, path);
  } else if (ipxSocketStep) {
    snprintf(out, size, "%s", kIpxAdvice);
  } else if (Endpoint.useUdp && strcmp(stepName, "BindSocket") == 0) {
    uint16_t id = ModuleSettings.SocketID;
    unsigned port = (unsigned)(((id & 0xFF) << 8) | (id >> 8)); // the port's bytes are SocketID's
    snprintf(out, size, kPortTakenFormat, port, (unsigned)id);
  } else if (strcmp(stepName, "BroadcastAddress") == 0) {
    FormWholeSettingsPath(path, sizeof path);
    FormDestinationAdvice(path, out, size);
  } else {
    snprintf(out, size, "%s", kOtherStepAdvice);
  }
}

void FormNetworkErrorText(const char* stepName, const char* functionName, int errorNumber,
                          char* out, size_t size) {
  char advice[kNetworkAdviceSize];
  FormNetworkAdvice(stepName, errorNumber, advice, sizeof advice);
  snprintf(out, size, kNetworkErrorFormat, errorNumber, functionName, stepName, advice);
}

void ReportNetworkError(const char* stepName, const char* functionName, int errorNumber) {
  char text[kNetworkErrorTextSize];
  FormNetworkErrorText(stepName, functionName, errorNumber, text, sizeof text);
  gPlatform.MessageBoxA(text, kModuleTitle, kMessageBoxIconWarning);
  CloseEndpoint();
}

// With both transports every Datagram goes out on each: UDP first, whose clients (the PCs
// without IPX) are the more, then IPX.
static void SendOnMainSocket(const uint8_t* datagram) {
  if (Endpoint.useUdp)
    SendToDestinations(datagram);
  else
    gPlatform.SendTo(Endpoint.socket, datagram, kDatagramSize, 0, Endpoint.destination,
                     AddressSize());
}

OUT_OF_LINE static void SendOnBothTransports(const uint8_t* datagram) {
  SendOnMainSocket(datagram);
  gPlatform.SendTo(Endpoint.ipxSocket, datagram, kDatagramSize, 0, Endpoint.ipxDestination,
                   kIpxAddressSize);
}

void SendDatagram(const uint8_t* datagram) {
  if (HasBothTransports())
    SendOnBothTransports(datagram);
  else
    SendOnMainSocket(datagram);
}

// A receive that found nothing, or that failed, is a moment after the master's last datagram:
// over UDP (and across both transports) the master's silence is timed from it.
static PassOutcome ReceiveNothing(PassOutcome outcome) {
  if (Endpoint.useUdp) NoteQuietReceive();
  return outcome;
}

// Whether a failed receive only reports an ICMP answer to an earlier send of this socket. The
// client sends its Reports from its receiving socket, and Windows 2000 and later fail the next
// recvfrom on a UDP socket with WSAECONNRESET for an ICMP port unreachable that came back for
// any earlier send (a unicast BroadcastAddress of a PC where nothing listens on the report
// port, or a forged ICMP of any PC of the LAN), and with WSAENETRESET for an ICMP time
// exceeded. Neither says anything about the socket or the network: the next datagram waits
// behind it, and the pass simply took nothing. SIO_UDP_CONNRESET would keep these errors away
// on Windows 2000 and later, but needs WSAIoctl of WinSock 2 (WS2_32), which the gauges do not
// import: they load with WSOCK32 alone on every Windows from 98 SE, and this rule holds
// everywhere without it.
static bool IsStrayIcmpError(int useUdp, int error) {
  return useUdp && (error == kWsaEConnReset || error == kWsaENetReset);
}

// A failed receive that only means nothing was taken: nothing had arrived, or a stray ICMP.
static bool IsEmptyReceive(int useUdp, int error) {
  return error == kWsaEWouldBlock || error == kWsaETimedOut || IsStrayIcmpError(useUdp, error);
}

static PassOutcome OutcomeOfType(int type) {
  return type == kDatagramPosition ? kPassPosition : kPassCommand;
}

// One recvfrom on the socket of `useUdp`'s transport, the sender into `sender`.
static int ReceiveOn(int useUdp, uint8_t* buffer, DatagramSender* sender) {
  sender->useUdp = useUdp;
  sender->length = useUdp ? kInetAddressSize : kIpxAddressSize;
  PlatformSocket s = useUdp || !HasBothTransports() ? Endpoint.socket : Endpoint.ipxSocket;
  return gPlatform.RecvFrom(s, buffer, kDatagramSize, 0, sender->address, &sender->length);
}

// Both transports: the receive on the followed master's transport first, then on the other;
// each only where the last wait found its socket readable (bit 1 UDP, bit 2 IPX), or, without a
// wait (Interval 0), on the other when the first had nothing.
OUT_OF_LINE static int ReceiveOnEither(uint8_t* buffer, DatagramSender* sender) {
  int followUdp = FollowedTransport() != kTransportIpx;
  int ready = Endpoint.readyMask;
  Endpoint.readyMask = 0;
  if (ready == 0) {
    int received = ReceiveOn(followUdp, buffer, sender);
    if (received >= 0) return received;
    if (!IsEmptyReceive(followUdp, gPlatform.WsaGetLastError())) return received;
    return ReceiveOn(!followUdp, buffer, sender);
  }
  int followedReady = (ready & (followUdp ? 1 : 2)) != 0;
  return ReceiveOn(followedReady ? followUdp : !followUdp, buffer, sender);
}

static PassOutcome OutcomeOfVerdict(MasterVerdict verdict, int type) {
  if (verdict == kMasterTaken) return OutcomeOfType(type);
  return verdict == kMasterCopy ? kPassEmpty : kPassRefused;
}

PassOutcome ReceiveDatagram(uint8_t* buffer, DatagramSender* sender) {
  int both = HasBothTransports();
  int received =
      both ? ReceiveOnEither(buffer, sender) : ReceiveOn(Endpoint.useUdp, buffer, sender);
  if (received < 0) {
    int error = gPlatform.WsaGetLastError();
    if (error == kWsaEMsgSize) return kPassRefused; // a datagram too long for the buffer
    if (IsEmptyReceive(sender->useUdp, error)) return ReceiveNothing(kPassEmpty);
    return ReceiveNothing(kPassFailed);
  }
  // Length and type first: a datagram no client acts on (the monitor's probe among them) must
  // neither pick a master nor keep one.
  int type = TakeDatagramIn(buffer, received);
  if (type == 0) return kPassRefused;
  if (!Endpoint.useUdp) return OutcomeOfType(type);
  // IPX beside UDP has no subnets to check: the master rule alone, by network number and node.
  if (!sender->useUdp)
    return OutcomeOfVerdict(FollowMasterAcross(kTransportIpx, sender->address + 2, 10, buffer),
                            type);
  // A Shutdown from off the LAN must not shut this PC down: only senders on this PC's own
  // subnets count. An address record that is no IPv4 address counts as off the LAN.
  if (sender->length < 8 || sender->address[0] != (uint8_t)kAddressFamilyInet) return kPassRefused;
  uint32_t from;
  memcpy(&from, sender->address + 4, 4);
  // The clock is read only for a sender the list turns away (the list may be stale then):
  // every datagram of the common case is taken in without a clock read.
  if (!IsSenderOnListedSubnets(from) && !AcceptSender(from, NowMilliseconds())) return kPassRefused;
  if (both)
    return OutcomeOfVerdict(FollowMasterAcross(kTransportUdp, (const uint8_t*)&from, 4, buffer),
                            type);
  // One master at a time: another PC's datagrams are refused.
  if (!FollowMaster(from)) return kPassRefused;
  return OutcomeOfType(type);
}

// WinSock 2 hands a select to the service provider of its sockets, and wants them all of one:
// IPX and UDP are both the system's own provider, but a layered provider that some programs
// put over TCP/IP alone makes the two sockets two providers', and the select over both fails
// with WSAEINVAL. Then, for the rest of the run, the followed transport's socket is waited on
// in slices of kSeparateWaitSliceMs and the other one looked at, without a wait, between them:
// a datagram of the other transport waits a slice at most.
static int WaitOnEachInTurn(uint32_t timeoutMs) {
  int followUdp = FollowedTransport() != kTransportIpx;
  PlatformSocket followed = followUdp ? Endpoint.socket : Endpoint.ipxSocket;
  PlatformSocket other = followUdp ? Endpoint.ipxSocket : Endpoint.socket;
  for (uint32_t left = timeoutMs;;) {
    int ready = gPlatform.Select(other, 0);
    if (ready != 0) {
      Endpoint.readyMask = ready > 0 ? (followUdp ? 2 : 1) : 0;
      return ready;
    }
    uint32_t slice = left < kSeparateWaitSliceMs ? left : kSeparateWaitSliceMs;
    ready = gPlatform.Select(followed, slice);
    if (ready != 0) {
      Endpoint.readyMask = ready > 0 ? (followUdp ? 1 : 2) : 0;
      return ready;
    }
    if (left <= slice) return 0;
    left -= slice;
  }
}

OUT_OF_LINE static int WaitOnBoth(uint32_t timeoutMs) {
  if (!Endpoint.separateWaits) {
    int ready = gPlatform.SelectEither(Endpoint.socket, Endpoint.ipxSocket, timeoutMs);
    if (ready != kSocketError || gPlatform.WsaGetLastError() != kWsaEInval) {
      Endpoint.readyMask = ready > 0 ? ready : 0;
      return ready > 0 ? 1 : ready;
    }
    Endpoint.separateWaits = 1;
  }
  return WaitOnEachInTurn(timeoutMs);
}

// A blocking client on a quiet line makes no receive at all: the wait that ran out is the empty
// receive from which the master's silence is timed. With both transports one wait covers both
// sockets, and what it found readable is kept for the receive.
int WaitForDatagram(uint32_t timeoutMs) {
  int ready =
      HasBothTransports() ? WaitOnBoth(timeoutMs) : gPlatform.Select(Endpoint.socket, timeoutMs);
  if (ready == 0 && Endpoint.useUdp) NoteQuietReceive();
  return ready;
}

MODULE_END

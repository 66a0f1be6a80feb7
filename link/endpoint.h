// The module's one endpoint: opening, closing and the network error message.
//
// With the setting UdpTransport 0 (Windows only) the endpoint is a WinSock 1.1 IPX socket;
// with 1, and always on the POSIX stand-in, a UDP socket whose port is the IPX socket number
// as it would go on the wire. Without the key, where the platform can offer IPX: both, an IPX
// socket beside the UDP one, so that a cockpit of PCs with and without IPX meets with no file
// edited; an IPX opening that fails leaves UDP alone, without a word. Every step, step name and
// message is the same for both.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/module.h"
#include "platform/platform.h"

static const int kIpxAddressSize = 14;
static const int kInetAddressSize = 16;

// In blocking mode a client's worker waits for a datagram at most this long at a time (select),
// so that a stop is seen even when no server sends; the worker simply waits again.
static const uint32_t kReceivePollMs = 100;

// The client's receive buffer on the UDP transport (the Windows 95 family keeps
// MaxQueuedPackets): with Interval 0 on both sides the queue must ride out a worker held off
// its CPU for some milliseconds, which the platforms' defaults (a few hundred datagrams on
// Linux) do not. Asked for without a failure report: a refusal leaves the default.
static const int32_t kUdpReceiveBufferSize = 1 << 20;

// The server's send buffer, whatever MaxQueuedPackets says: room for two Datagrams.
static const int32_t kServerSendBufferSize = 100;

// The sender check of the UDP transport keeps at most this many interfaces, and looks at the
// PC's interfaces again at most this often when a sender fails it.
static const int kLocalSubnetCapacity = 64;
static const uint32_t kSubnetRefreshMs = 1000;

// With both transports, where a select over both sockets is refused: the slice of each wait on
// the followed transport's socket, between two looks at the other's.
static const uint32_t kSeparateWaitSliceMs = 5;

// A client over UDP takes datagrams from another master only after this much silence of the
// one it follows.
static const uint32_t kMasterSilenceMs = 1000;

MODULE_BEGIN

// The two transports, numbered as the client's Report carries them.
enum LinkTransport { kTransportIpx = 0, kTransportUdp = 1 };

// Module-wide endpoint state. `socket` and the fields after it are the endpoint's one socket,
// or with both transports open its UDP socket; the `ipx` fields are the IPX socket beside it.
typedef struct EndpointRecord {
  PlatformSocket socket;   // kInvalidSocket when closed
  uint8_t destination[16]; // server: the broadcast destination
  uint8_t address[16];     // client: the bind address
  int addressLength;       // client: the length of the transport's address records
  int useUdp;              // the transport the opening took
  int socketLayerStarted;  // 1 from a successful WSAStartup until its WSACleanup
  int everyInterface;      // server, UDP: BroadcastAddress "*", one copy per interface
  int canBroadcast;        // client: the socket may send broadcasts (its Reports)
  // Both transports (no UdpTransport key on a PC with IPX): the IPX socket, kInvalidSocket
  // while the endpoint has one transport only.
  PlatformSocket ipxSocket;
  uint8_t ipxDestination[16]; // server: the IPX broadcast destination
  uint8_t ipxAddress[16];     // client: the IPX bind address
  int ipxCanBroadcast;        // client: the IPX socket may send broadcasts (its Reports)
  int readyMask;              // client, both: bit 1 UDP, bit 2 IPX readable at the last wait
  int separateWaits;          // client, both: the select over both was refused (WSAEINVAL)
  // Server: the sockets that listen for the clients' Reports on the report port, one per
  // transport it sends on (kReportListenUdp, kReportListenIpx); kInvalidSocket where none is
  // open. Opened after the endpoint, never part of its failure; closed with it.
  PlatformSocket reportSockets[2];
} EndpointRecord;
enum ReportListen { kReportListenUdp = 0, kReportListenIpx = 1, kReportListenCount = 2 };
// An endpoint with no socket open and no socket layer started, as at load.
constexpr EndpointRecord kClosedEndpoint = {kInvalidSocket,
                                            {0},
                                            {0},
                                            0,
                                            0,
                                            0,
                                            0,
                                            0,
                                            kInvalidSocket,
                                            {0},
                                            {0},
                                            0,
                                            0,
                                            0,
                                            {kInvalidSocket, kInvalidSocket}};
extern EndpointRecord Endpoint;

// Whether the open endpoint has both transports.
static inline int HasBothTransports(void) { return Endpoint.ipxSocket != kInvalidSocket; }

// 1 where the platform can offer IPX (Windows); the POSIX stand-in has none, so there the
// endpoint is always UDP. Tests of the IPX steps raise it against the scripted fake.
extern int IpxAvailable;

// Each returns 1 when open, 0 when a step failed (after ReportNetworkError has run).
int OpenServerEndpoint(void);
int OpenClientEndpoint(void);
void CloseEndpoint(void);
void ReportNetworkError(const char* stepName, const char* functionName, int errorNumber);
// The network error message as ReportNetworkError shows it: "Network error N on F() in routine
// S.", a line feed, and the advice that fits the step and the transport.
void FormNetworkErrorText(const char* stepName, const char* functionName, int errorNumber,
                          char* out, size_t size);

// The engines' sends and receives on the open endpoint.
void SendDatagram(const uint8_t* datagram); // one sendto of 40 bytes to the destination

// What one pass of the client's loop did: its wait, its receive and what the receive brought.
// A datagram that arrived is one of the last three, so that the datagrams received are the
// Positions and commands taken plus the ones refused. The receive gives every value but
// kPassFailed of a wait; the pass then acts on a Position or a command.
enum PassOutcome {
  kPassEmpty = 0, // nothing taken: an empty queue, a time-out, a wait that ran out, a stray
                  // ICMP answer to an earlier send of this socket (WSAECONNRESET, WSAENETRESET),
                  // or with both transports the master's datagram again as the other transport
                  // carried it (counted nowhere: the Reports count one transport's datagrams)
  kPassFailed,    // the wait or the receive failed otherwise: the socket is in error
  kPassRefused,   // a datagram not acted on: not exactly 40 bytes, a type outside 10..14,
                  // or (UDP) a sender off this PC's subnets or another PC than the master
  kPassPosition,  // a Position of the master (over UDP), to be applied
  kPassCommand, // a Shutdown, SimClock, SystemClock or BothClocks of the master, to be carried out
};
// Who sent what one receive brought: the address record as the receive filled it, and the
// transport it came on. The caller owns it, so that whatever is received later in the same
// pass cannot change the sender of this datagram.
typedef struct DatagramSender {
  uint8_t address[16]; // a sockaddr_in over UDP, an IPX address record over IPX
  int length;          // the length value the receive took and gave back
  int useUdp;
} DatagramSender;
// One recvfrom into a 40-byte buffer, the sender into `sender` (whose length it sets itself
// before the receive). Over UDP only a datagram to act on picks or keeps the master: a refused
// one of any sender leaves the one-master check as it was. With both transports the receive is
// made on a socket the last wait found readable, the followed master's transport first
// (without a wait, Interval 0: that one, then the other when it had nothing); `sender` says
// which transport it came on.
PassOutcome ReceiveDatagram(uint8_t* buffer, DatagramSender* sender);
// Waits at most `timeoutMs` for a datagram (select on the endpoint, on both sockets when both
// transports are open): 1 when one is there, 0 when the time ran out first (over UDP a quiet
// receive, as for NoteQuietReceive), kSocketError when the wait failed.
int WaitForDatagram(uint32_t timeoutMs);

// ---- The pieces behind the UDP transport, open to tests ----

// Dotted decimal "a.b.c.d" (four parts 0..255, nothing else) into an address in network byte
// order. Returns 1 when the text is such an address, 0 otherwise (and leaves *address alone).
int ParseDottedAddress(const char* text, uint32_t* address);
// The other way: "a.b.c.d" of an address in network byte order, and with `port` >= 0
// "a.b.c.d:port". Returns `out`, cut to `size` as snprintf cuts.
const char* FormatDottedAddress(uint32_t address, int port, char* out, size_t size);

// Whether an IPv4 sender (network byte order) is on this PC: loopback (127.0.0.0/8), or inside
// the subnet of one of the listed interfaces. An interface with netmask 0 counts for nothing.
int IsSenderOnLocalNetwork(uint32_t sender, const LocalSubnet* subnets, int count);

// sockaddr_in at `address` (network byte order) and the port that SocketID stands for.
void FillInetAddress(uint8_t* record, uint32_t address, uint16_t socketNumber);
// The IPX socket address on network 0 at the node whose six bytes are all `nodeByte`.
void FillIpxAddress(uint8_t* record, uint8_t nodeByte, uint16_t socketNumber);

// ---- BroadcastAddress "*": every interface's directed broadcast ----

// Whether the BroadcastAddress text asks for every interface.
int IsEveryInterfaceAddress(const char* text);
// The directed broadcasts (address OR NOT netmask) of the listed interfaces that are up, can
// broadcast and are no loopback, each once, at most `capacity`; returns how many were stored.
int CollectBroadcastTargets(const LocalSubnet* interfaces, int count, uint32_t* targets,
                            int capacity);
// Takes the PC's interface list into `interfaces` (room for kLocalSubnetCapacity) and stores
// its directed broadcasts as CollectBroadcastTargets does; returns how many, or -1 when the
// list could not be taken.
int TakeBroadcastTargets(LocalSubnet* interfaces, uint32_t* targets, int capacity);
// Takes the PC's interface list and makes the targets of it (OpenServerEndpoint does it, after
// PrepareLocalSubnets); a list that cannot be taken keeps the targets there are.
void LoadBroadcastTargets(uint32_t nowMs);
int CountBroadcastTargets(void);
// One sendto per target; the list is taken again first when the last look is at least
// kSubnetRefreshMs old. With no target nothing is sent.
void SendToEveryInterface(const uint8_t* datagram);
// The same targets for `length` bytes at the port of `socketNumber` (in SocketID's byte order),
// the list's age taken from `nowMs`: the client's Reports. Returns how many sends failed; with
// no target at all 1, as nothing went out.
int SendToEveryInterfaceAt(const uint8_t* bytes, int length, uint16_t socketNumber, uint32_t nowMs);

// Takes the PC's interface list into the module-wide list (OpenClientEndpoint does it, after
// PrepareLocalSubnets); a list that cannot be taken keeps the last one.
void LoadLocalSubnets(uint32_t nowMs);
// The check against the module-wide list; a sender that fails it makes the list be taken
// again first, when the last look is at least kSubnetRefreshMs old.
int AcceptSender(uint32_t sender, uint32_t nowMs);
// The check against the module-wide list as last taken, without a new look and without the
// clock: the receive's fast path, which calls AcceptSender only for a sender this turns away.
int IsSenderOnListedSubnets(uint32_t sender);

// The master a client follows over UDP, by address alone (the ports of one PC are one master).
// OpenClientEndpoint forgets it: the first datagram after a start picks the master.
void ForgetMaster(void);
// Whether a datagram to act on from `sender` (network byte order) is taken: from the master, or
// from any address once the master has been silent for kMasterSilenceMs, which makes it the
// master. Only such datagrams are asked about: anything else never picks a master.
int FollowMaster(uint32_t sender);
// A receive that brought nothing, or a wait for one that ran out: the master's silence is timed
// from here.
void NoteQuietReceive(void);

// ---- One master across both transports ----

// What the one-master rule makes of a datagram to act on, with both transports open.
enum MasterVerdict {
  kMasterTaken = 0, // from the master (or it picks the master)
  kMasterCopy,      // the master's datagram as the other transport carried it: not taken
  kMasterRefused,   // another master
};
// How many of the master's latest datagrams a datagram of the other transport is compared with,
// and how many unknown datagrams of the other transport are kept to be compared with the
// master's next ones (a copy may come before the datagram it copies).
static const int kTwinWindow = 8;
// The sender's address on `transport` (kTransportUdp: the IPv4 address, four bytes; IPX: the
// network number and node, ten bytes) and the datagram's 40 bytes. The master is one sender on
// one transport; its twin is the sender on the other transport whose datagrams are the master's
// own: recognised once one of its datagrams equals one of the master's latest kTwinWindow (in
// either order of arrival), and from then on by its address alone. The twin's datagrams are
// copies; once the master has been silent for kMasterSilenceMs the twin's next datagram makes
// the twin the master (the master's other transport goes on where the first one stopped). Any
// other sender is refused while the master is heard, and picks the master after its silence.
MasterVerdict FollowMasterAcross(int transport, const uint8_t* sender, int senderLength,
                                 const uint8_t* datagram);
// The transport of the master followed, or -1 while none is picked.
int FollowedTransport(void);

MODULE_END

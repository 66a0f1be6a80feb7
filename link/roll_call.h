// The roll call of the client PCs: each one's last Report, the master this PC hears, and the
// judgement of each PC's state drawn from them. The monitor prints it; the server's Parameters
// dialog says it in one line. It reads no clock: the caller hands it the time of each datagram,
// in seconds of its run, and this PC's local time. Nothing in it allocates.
#pragma once

#include <stdint.h>

#include "host/module.h"
#include "link/report.h"
#include "platform/platform.h"

static const int kRollCallCapacity = 32;
// A name of 15 bytes, each shown as at most four characters ("\xNN"), and its NUL.
static const int kRollCallNameSize = 4 * kReportNameLength + 1;
// A running client reports once a second: this long without one, it is silent.
static const double kRollCallSilentSeconds = 3.0;
// The master this PC hears is kept until it has been silent this long, as a client keeps it.
static const double kRollCallMasterSilenceSeconds = 1.0;
// More than this many datagrams a millisecond is more than any LAN carries (two million a
// second fill a gigabit line with 40-byte datagrams): such counters are beyond reason.
static const uint32_t kRollCallMostDatagramsPerMs = 2000;
// A Report is due every second; a longer period than this is beyond reason.
static const uint32_t kRollCallLongestPeriodMs = 60000;
// Client PCs of another SocketID the roll call names (their Reports reach this link's report
// port as well); further ones are counted.
static const int kRollCallStrayCapacity = 8;
// This PC's addresses the roll call keeps, to know its own master through any of its cards.
static const int kRollCallOwnCapacity = 16;

MODULE_BEGIN

// Where a datagram came from: the kind of socket it arrived on and the sender's address.
enum RollCallTransport { kRollCallIpx = 0, kRollCallUdp = 1 };
typedef struct RollCallSender {
  int transport;      // RollCallTransport
  uint8_t address[6]; // UDP: IPv4 in network order, 4-5 zero; IPX: the node
  uint32_t network;   // IPX: the network number as on the wire; UDP: 0
  uint16_t port;      // UDP port or IPX socket, host order
} RollCallSender;

// Each state a client PC can be in, the first that applies in this order.
enum RollCallState {
  kPcStopped = 0,  // its last Report was that of a stop
  kPcSilent,       // no Report for kRollCallSilentSeconds
  kPcBeyondReason, // its Report does not add up
  kPcOtherMaster,  // follows another master than the one this PC hears (or the others)
  kPcRefusesAll,   // switched on, refuses every datagram it hears
  kPcHearsNothing, // switched on, hears nothing
  kPcClockRefused, // follows, but SetLocalTime was refused
  kPcFollows,      // follows the master this PC hears, or the one the others follow
  kPcStateCount
};

typedef struct RollCallPc {
  RollCallSender from;
  ReportFields last;            // the last Report read
  char name[kRollCallNameSize]; // its name, escaped
  double firstHeard, lastHeard; // seconds of the monitor's run
  LocalTimeRecord lastHeardAt;  // this PC's local time at the last Report
  long reports;
  int state; // RollCallState, as last judged (JudgeRollCallAt)
} RollCallPc;

// A client PC whose Reports carry another SocketID than this link's.
typedef struct RollCallStray {
  RollCallSender from;
  char name[kRollCallNameSize];
  uint16_t socketId;
  uint8_t transport; // ReportTransport, as it reports it
  double lastHeard;
} RollCallStray;

typedef struct RollCallMaster {
  int heard;           // 1 once a Position came
  RollCallSender from; // its port is not part of its identity: a PC is one master
  double lastPosition;
} RollCallMaster;

typedef struct RollCall {
  uint16_t socketId;
  double begin; // time of the start
  RollCallPc pcs[kRollCallCapacity];
  int pcCount;
  long unlisted;  // Reports of PCs beyond the table
  long otherLink; // Reports of another SocketID
  RollCallStray strays[kRollCallStrayCapacity];
  int strayCount;
  long unlistedStrays;   // Reports of PCs of another SocketID beyond the table
  long unreadable;       // datagrams on the report port that are no Report
  int lastUnreadableWhy; // ReportReading of the last of them
  int lastUnreadableLength;
  int lastUnreadableVersion;
  RollCallSender lastUnreadableFrom;
  RollCallMaster heard[2];                     // the master this PC hears, by RollCallTransport
  int ipxListening;                            // the monitor listens over IPX as well
  uint32_t ownAddresses[kRollCallOwnCapacity]; // this PC's interfaces, network order
  int ownCount;
  // The last judgement (JudgeRollCallAt): each PC's state and the master they are judged
  // against, good until a datagram comes or the time moves on.
  int judged;
  double judgedAt;
  int hasReference, referenceHeard;
  RollCallSender reference;
} RollCall;

// The problems the roll call adds to a link check's verdict.
enum RollCallProblem {
  kRollCallNoReports = 1 << 0,     // no client reports (a problem when the clients are asked for)
  kRollCallNotFollowing = 1 << 1,  // a reporting PC does not follow the master the others follow
  kRollCallClockRefused = 1 << 2,  // a reporting PC follows, but its clock cannot be set
  kRollCallOtherSocketId = 1 << 3, // a client PC reports with another SocketID than this link's
};

void StartRollCall(RollCall* call, double now, uint16_t socketId, int ipxListening);
// This PC's interfaces: a master at any of their addresses is this PC's own, one master
// whichever card a client or this PC hears it through.
void NoteOwnAddresses(RollCall* call, const LocalSubnet* interfaces, int count);

// A datagram on the report port; `at` is this PC's local time now. Returns the ReportReading.
int NoteReportDatagram(RollCall* call, double now, const LocalTimeRecord* at,
                       const RollCallSender* from, const uint8_t* bytes, int length);
// A Position datagram from a sender on this PC's subnets, on the data port.
void NotePositionHeard(RollCall* call, double now, const RollCallSender* from);

// The name as a person can read it: printable ASCII as it is, a backslash doubled, any other
// byte as \xNN; "(no name)" for an empty one. Returns the length written.
int EscapeReportName(const uint8_t* name, int length, char* out, int size);
// What is wrong with a Report's fields, in words, or NULL when they add up.
const char* FindReportFault(const ReportFields* r, char* out, int size);

// The master this PC hears now (heard within kRollCallMasterSilenceSeconds), UDP first; NULL
// when none.
const RollCallMaster* FindHeardMaster(const RollCall* call, double now);
// The master the PCs are judged against: the one this PC hears, else the one most running PCs
// follow (the first of those listed on a tie). Sets *heard to 1 when this PC hears it. The
// sender's port is zero. Returns 0 when there is none.
int ChooseReferenceMaster(const RollCall* call, double now, RollCallSender* master, int* heard);

// The state of one PC, and its plain words ("follows 10.79.0.1", "silent for 5 s", ...).
int JudgeRollCallPc(const RollCall* call, const RollCallPc* pc, double now);
// Judges every PC once for `now` (the printers and JudgeRollCall call it; a second call for the
// same time with nothing new in between does nothing).
void JudgeRollCallAt(RollCall* call, double now);

// The roll call's problems: kRollCallNoReports only when `clientsAsked`.
unsigned JudgeRollCall(RollCall* call, double now, int clientsAsked);

// The state a PC is in, as the roll call judged it last, and its problem.
unsigned ProblemOfPcState(int state);
// A PC's master as its Report names it (the transport of the Report, the address or node).
void TakeMasterOfPc(const RollCallPc* pc, RollCallSender* master);
// Whether a PC of another SocketID was heard within kRollCallSilentSeconds.
int IsStrayHeard(const RollCallStray* stray, double now);
int CountStraysHeard(const RollCall* call, double now);

// The roll call in one line, for the server's dialog: "3 clients follow: LEFT-SEAT, RIGHT-SEAT,
// INSTRUCTOR", "2 follow, 1 does not: RIGHT-SEAT hears nothing", "no client reports". Cut to
// `size` with "..." at its end when the names do not fit.
void FormRollCallLine(RollCall* call, double now, char* out, int size);

MODULE_END

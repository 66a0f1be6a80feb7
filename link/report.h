// The Report: 64 bytes a running client sends once a second, so the master's PC can see which
// client follows, which hears nothing, and why. Both the client (BuildReport) and the monitor
// (ReadReport) use this one layout. Integers are little-endian unless said.
#pragma once

#include <stdint.h>

#include "host/module.h"

static const int kReportSize = 64;
static const uint8_t kReportType = 0x71;         // byte 0: no Datagram type is 0x71
static const uint8_t kReportLayoutVersion = 1;   // byte 1
static const uint16_t kReportRelease10 = 0x0100; // release 1.0

// The Report's fields in the order they lie, one row each: XX(Name, first byte, bytes, kind,
// member). The byte constants, the ReportFields record and the bodies of BuildReport and
// ReadReport are all made from these rows, so a new field is one row here and one assignment
// where the client fills the record. Kinds: Fixed, a constant of this layout (the last column is
// its value, not a member); Byte, Word16, Word32, little-endian numbers; Bytes, raw bytes;
// Text, a name NUL-padded to the field's end, whose last byte is always NUL (the record keeps
// member and member##Length). Bytes that no row covers (7, 14-15) are zero.
// (Comments in the rows are block comments: a line comment would swallow the continuation.)
#define TANDEMIX_REPORT_FIELDS(XX)                                                                 \
  XX(Type, 0, 1, Fixed, kReportType)                                                               \
  XX(Version, 1, 1, Fixed, kReportLayoutVersion)                                                   \
  XX(SocketId, 2, 2, Word16, socketId)  /* the SocketID the Report was built for */                \
  XX(State, 4, 1, Byte, state)          /* ReportState */                                          \
  XX(Transport, 5, 1, Byte, transport)  /* ReportTransport */                                      \
  XX(Flags, 6, 1, Byte, flags)          /* ReportFlag bits */                                      \
  XX(Master, 8, 6, Bytes, master)       /* IPv4 in network order in 8-11, or an IPX node */        \
  XX(Received, 16, 4, Word32, received) /* in the period: applied + commands + refused */          \
  XX(Applied, 20, 4, Word32, applied)   /* Positions applied in the period */                      \
  XX(Refused, 24, 4, Word32, refused)   /* Datagrams refused in the period */                      \
  XX(SincePosition, 28, 4, Word32, sincePositionMs)                                                \
  XX(ClockError, 32, 4, Word32, clockError) /* last refused SetLocalTime's error; 0 none */        \
  XX(Uptime, 36, 4, Word32, uptimeSeconds)                                                         \
  XX(Interval, 40, 2, Word16, interval)                                                            \
  XX(Release, 42, 2, Word16, release)                                                              \
  XX(Period, 44, 4, Word32, periodMs)                                                              \
  XX(Name, 48, 16, Text, name) /* the PC's name, at most 15 bytes */

// Each field's first byte and its length: kReportStateByte, kReportMasterSize, ...
#define TANDEMIX_REPORT_PLACE(Name, at, width, kind, member)                                       \
  static const int kReport##Name##Byte = at;                                                       \
  static const int kReport##Name##Size = width;
TANDEMIX_REPORT_FIELDS(TANDEMIX_REPORT_PLACE)
#undef TANDEMIX_REPORT_PLACE
static const int kReportNameLength = kReportNameSize - 1; // the last byte is the NUL's place

enum ReportState { kReportStopped = 0, kReportRunning = 1 };
enum ReportTransport { kReportTransportIpx = 0, kReportTransportUdp = 1 };
enum ReportFlag {
  kReportFlagNonBlocking = 0x01,
  kReportFlagAutostart = 0x02,
  kReportFlagFollowsMaster = 0x04,
  kReportFlagClockRefused = 0x08, // a SetLocalTime was refused in the period
  kReportFlagSendFailed = 0x10,   // a Report of the period could not be sent
};
static const uint32_t kReportNoPosition = 0xFFFFFFFFu; // no Position applied since the start

// What ReadReport makes of the bytes it is given.
enum ReportReading {
  kReportTaken = 0,
  kReportWrongLength = 1, // not exactly 64 bytes
  kReportWrongType = 2,   // byte 0 is not 0x71
  kReportWrongVersion = 3 // a layout this reader does not know
};

MODULE_BEGIN

// One Report's fields, a member for each row but the Fixed ones (a Text row adds its length,
// 0..15 for the name). Read from the wire every field is the sender's word and nothing more:
// the state, transport and counters are as carried, and the name is its raw bytes (cut at the
// first NUL, at most 15), which whoever shows it must escape.
#define TANDEMIX_REPORT_MEMBER_Fixed(member, width)
#define TANDEMIX_REPORT_MEMBER_Byte(member, width) uint8_t member;
#define TANDEMIX_REPORT_MEMBER_Word16(member, width) uint16_t member;
#define TANDEMIX_REPORT_MEMBER_Word32(member, width) uint32_t member;
#define TANDEMIX_REPORT_MEMBER_Bytes(member, width) uint8_t member[width];
#define TANDEMIX_REPORT_MEMBER_Text(member, width)                                                 \
  uint8_t member[width]; /* NUL-terminated */                                                      \
  int member##Length;
#define TANDEMIX_REPORT_MEMBER(Name, at, width, kind, member)                                      \
  TANDEMIX_REPORT_MEMBER_##kind(member, width)
typedef struct ReportFields {
  TANDEMIX_REPORT_FIELDS(TANDEMIX_REPORT_MEMBER)
} ReportFields;

// The 64 bytes of `fields`; bytes 7 and 14-15 are zero, the name is cut at 15 bytes or at its
// first NUL (nameLength is not trusted beyond that) and padded with NULs.
void BuildReport(const ReportFields* fields, uint8_t* report);
// The fields of `length` bytes, or why they are no Report (ReportReading). On a refusal
// `fields` is left alone.
int ReadReport(const uint8_t* bytes, int length, ReportFields* fields);

// The port (UDP) or socket (IPX) the Reports go to, as numbers on the wire: the one above the
// data's, and for a data port of 65535 the one below.
uint16_t ReportWireNumber(uint16_t dataWireNumber);
// The number on the wire of a SocketID: the endpoint's address records carry SocketID low byte
// first, and the wire reads the field in network order, so its two bytes are swapped
// (8000 = 0x1F40 goes on the wire as 0x401F).
uint16_t WireNumberOfSocketId(uint16_t socketId);
// The value to put into an endpoint address record (FillInetAddress, FillIpxAddress) in place of
// SocketID to reach the report port of `socketId` (8000: the wire's 0x4020).
uint16_t ReportSocketNumber(uint16_t socketId);

MODULE_END

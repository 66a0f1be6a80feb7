// The Report: 64 bytes a running client sends once a second, so the master's PC can see which
// client follows, which hears nothing, and why. Both the client (BuildReport) and the monitor
// (ReadReport) use this one layout. Integers are little-endian unless said.
#pragma once

#include <stdint.h>

#include "host/module.h"

static const int kReportSize = 64;
static const uint8_t kReportType = 0x71;         // byte 0: no Datagram type is 0x71
static const uint8_t kReportLayoutVersion = 1;   // byte 1
static const uint16_t kReportRelease10 = 0x0100; // bytes 42-43: release 1.0
static const int kReportNameLength = 15;         // bytes 48-62 at most, NUL-padded to 63

// Byte positions.
static const int kReportTypeByte = 0;
static const int kReportVersionByte = 1;
static const int kReportSocketId = 2; // 16 bits
static const int kReportStateByte = 4;
static const int kReportTransportByte = 5;
static const int kReportFlagsByte = 6;
static const int kReportMaster = 8; // 6 bytes: IPv4 in network order, or an IPX node
static const int kReportMasterSize = 6;
static const int kReportReceived = 16;      // 32 bits, each counter for the period
static const int kReportApplied = 20;       // 32 bits
static const int kReportRefused = 24;       // 32 bits
static const int kReportSincePosition = 28; // 32 bits, ms
static const int kReportClockError = 32;    // 32 bits
static const int kReportUptime = 36;        // 32 bits, seconds
static const int kReportInterval = 40;      // 16 bits
static const int kReportRelease = 42;       // 16 bits
static const int kReportPeriod = 44;        // 32 bits, ms
static const int kReportName = 48;          // 16 bytes

enum ReportState { kReportStopped = 0, kReportRunning = 1 };
enum ReportTransport { kReportTransportIpx = 0, kReportTransportUdp = 1 };
enum ReportFlag {
  kReportFlagNonBlocking = 0x01,
  kReportFlagAutostart = 0x02,
  kReportFlagFollowsMaster = 0x04,
  kReportFlagClockRefused = 0x08, // the period's last SetLocalTime was refused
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

// One Report's fields. Read from the wire every field is the sender's word and nothing more:
// the state, transport and counters are as carried, and the name is its raw bytes (cut at the
// first NUL, at most 15), which whoever shows it must escape.
typedef struct ReportFields {
  uint16_t socketId;
  uint8_t state;     // ReportState
  uint8_t transport; // ReportTransport
  uint8_t flags;     // ReportFlag bits
  uint8_t master[kReportMasterSize];
  uint32_t received; // Datagrams received in the period: applied + commands + refused
  uint32_t applied;  // Positions applied in the period
  uint32_t refused;  // Datagrams refused in the period
  uint32_t sincePositionMs;
  uint32_t clockError; // GetLastError of the period's last SetLocalTime if refused; else 0
  uint32_t uptimeSeconds;
  uint16_t interval;
  uint16_t release;
  uint32_t periodMs;
  uint8_t name[kReportNameLength + 1]; // NUL-terminated
  int nameLength;                      // 0..15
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

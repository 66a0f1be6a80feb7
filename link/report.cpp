// The Report's 64 bytes, built by the client and read by the monitor, and the report port.
#include "link/report.h"

#include <string.h>

// Turns a ReportFields into the Report's 64 wire bytes and back, and works out the number the
// Reports are sent to. BuildReport and ReadReport go through the same byte positions and the same
// little-endian helpers, so a field changed in one must change in the other. No state is kept
// between calls.
MODULE_BEGIN

static_assert(kReportName + kReportNameLength + 1 == kReportSize, "the name ends the Report");

// Writing byte by byte gives the same layout on any host and needs no alignment: 0x1F40 is stored
// as 40 1F.
static void PutWord16(uint8_t* at, uint16_t value) {
  at[0] = (uint8_t)(value & 0xFF);
  at[1] = (uint8_t)(value >> 8);
}

static void PutWord32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = (uint8_t)(value >> (8 * i));
}

static uint16_t GetWord16(const uint8_t* at) { return (uint16_t)(at[0] | (at[1] << 8)); }

static uint32_t GetWord32(const uint8_t* at) {
  // Each byte is widened before its shift; a top byte of 0x80 or more would not fit a signed int
  // once shifted by 24.
  return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) |
         ((uint32_t)at[3] << 24);
}

// The name's bytes up to the first NUL, at most kReportNameLength of them.
static int MeasureName(const uint8_t* name, int limit) {
  int length = 0;
  // The limit is tested first, so a name without a NUL is never read past it.
  while (length < limit && name[length] != 0)
    ++length;
  return length;
}

void BuildReport(const ReportFields* fields, uint8_t* report) {
  // Clears the unassigned bytes and supplies the NULs after the name, which is copied without one.
  memset(report, 0, kReportSize);
  report[kReportTypeByte] = kReportType;
  report[kReportVersionByte] = kReportLayoutVersion;
  PutWord16(report + kReportSocketId, fields->socketId);
  report[kReportStateByte] = fields->state;
  report[kReportTransportByte] = fields->transport;
  report[kReportFlagsByte] = fields->flags;
  memcpy(report + kReportMaster, fields->master, kReportMasterSize);
  PutWord32(report + kReportReceived, fields->received);
  PutWord32(report + kReportApplied, fields->applied);
  PutWord32(report + kReportRefused, fields->refused);
  PutWord32(report + kReportSincePosition, fields->sincePositionMs);
  PutWord32(report + kReportClockError, fields->clockError);
  PutWord32(report + kReportUptime, fields->uptimeSeconds);
  PutWord16(report + kReportInterval, fields->interval);
  PutWord16(report + kReportRelease, fields->release);
  PutWord32(report + kReportPeriod, fields->periodMs);
  int limit = fields->nameLength;
  // A length out of range becomes 15, not 0, so the name's first 15 bytes must be readable. With
  // nameLength 40 and "PC1" plus its NUL, three bytes are copied.
  if (limit < 0 || limit > kReportNameLength) limit = kReportNameLength;
  memcpy(report + kReportName, fields->name, (size_t)MeasureName(fields->name, limit));
}

int ReadReport(const uint8_t* bytes, int length, ReportFields* fields) {
  // The length comes first, as the checks below read the bytes; fields is cleared only after all
  // three pass.
  if (length != kReportSize) return kReportWrongLength;
  if (bytes[kReportTypeByte] != kReportType) return kReportWrongType;
  if (bytes[kReportVersionByte] != kReportLayoutVersion) return kReportWrongVersion;
  memset(fields, 0, sizeof *fields);
  fields->socketId = GetWord16(bytes + kReportSocketId);
  fields->state = bytes[kReportStateByte];
  fields->transport = bytes[kReportTransportByte];
  fields->flags = bytes[kReportFlagsByte];
  memcpy(fields->master, bytes + kReportMaster, kReportMasterSize);
  fields->received = GetWord32(bytes + kReportReceived);
  fields->applied = GetWord32(bytes + kReportApplied);
  fields->refused = GetWord32(bytes + kReportRefused);
  fields->sincePositionMs = GetWord32(bytes + kReportSincePosition);
  fields->clockError = GetWord32(bytes + kReportClockError);
  fields->uptimeSeconds = GetWord32(bytes + kReportUptime);
  fields->interval = GetWord16(bytes + kReportInterval);
  fields->release = GetWord16(bytes + kReportRelease);
  fields->periodMs = GetWord32(bytes + kReportPeriod);
  // A sender that fills all 16 bytes still gets 15: byte 63 is the terminating NUL's place.
  fields->nameLength = MeasureName(bytes + kReportName, kReportNameLength);
  memcpy(fields->name, bytes + kReportName, (size_t)fields->nameLength);
  // The index is at most 15, the last place in the array.
  fields->name[fields->nameLength] = 0;
  return kReportTaken;
}

uint16_t ReportWireNumber(uint16_t dataWireNumber) {
  // 65535 plus one would wrap to 0, so it steps down to 65534.
  return dataWireNumber == 0xFFFF ? (uint16_t)0xFFFE : (uint16_t)(dataWireNumber + 1);
}

uint16_t WireNumberOfSocketId(uint16_t socketId) {
  // The cast drops what the left shift pushes above 16 bits: 0x1F401F becomes 0x401F.
  return (uint16_t)((socketId << 8) | (socketId >> 8));
}

// Swapping is its own inverse: the wire's number back into the records' byte order.
uint16_t ReportSocketNumber(uint16_t socketId) {
  // The step of one must be made on the wire's number: 0x1F40 becomes 0x401F, then 0x4020, and is
  // returned as 0x2040. Adding one to socketId itself would change the wire's high byte.
  return WireNumberOfSocketId(ReportWireNumber(WireNumberOfSocketId(socketId)));
}

MODULE_END

// The Report's 64 bytes, built by the client and read by the monitor, and the report port.
#include "link/report.h"

#include <string.h>

// Turns a ReportFields into the Report's 64 wire bytes and back, and works out the number the
// Reports are sent to. BuildReport and ReadReport go through the same byte positions and the same
// little-endian helpers, so a field changed in one must change in the other. No state is kept
// between calls.
MODULE_BEGIN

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

// The name's bytes up to the first NUL, at most `limit` of them.
static int MeasureName(const uint8_t* name, int limit) {
  int length = 0;
  // The limit is tested first, so a name without a NUL is never read past it.
  while (length < limit && name[length] != 0)
    ++length;
  return length;
}

// A Text field of `width` bytes: the text cut at its first NUL and at `width` - 1 (its length is
// not trusted beyond that), the rest NUL (BuildReport has zeroed it).
static void PutText(uint8_t* at, int width, const uint8_t* text, int length) {
  int limit = length;
  if (limit < 0 || limit > width - 1) limit = width - 1;
  memcpy(at, text, (size_t)MeasureName(text, limit));
}

// A sender that fills all of the field still gets `width` - 1 bytes: the last is the
// terminating NUL's place.
static int GetText(const uint8_t* at, int width, uint8_t* text) {
  int length = MeasureName(at, width - 1);
  memcpy(text, at, (size_t)length);
  text[length] = 0;
  return length;
}

// Each row's kind says how its bytes are written and read.
#define PUT_Fixed(at, width, value) report[at] = (value);
#define PUT_Byte(at, width, member) report[at] = fields->member;
#define PUT_Word16(at, width, member) PutWord16(report + (at), fields->member);
#define PUT_Word32(at, width, member) PutWord32(report + (at), fields->member);
#define PUT_Bytes(at, width, member) memcpy(report + (at), fields->member, (size_t)(width));
#define PUT_Text(at, width, member)                                                                \
  PutText(report + (at), width, fields->member, fields->member##Length);
#define PUT_FIELD(Name, at, width, kind, member) PUT_##kind(at, width, member)

// Fixed bytes are judged before any field is read.
#define GET_Fixed(at, width, value)
#define GET_Byte(at, width, member) fields->member = bytes[at];
#define GET_Word16(at, width, member) fields->member = GetWord16(bytes + (at));
#define GET_Word32(at, width, member) fields->member = GetWord32(bytes + (at));
#define GET_Bytes(at, width, member) memcpy(fields->member, bytes + (at), (size_t)(width));
#define GET_Text(at, width, member)                                                                \
  fields->member##Length = GetText(bytes + (at), width, fields->member);
#define GET_FIELD(Name, at, width, kind, member) GET_##kind(at, width, member)

// The rows must tile the 64 bytes: in order, none overlapping the one before, each number as
// wide as its kind, the name last up to byte 63.
#define WIDTH_Fixed(width) 1
#define WIDTH_Byte(width) 1
#define WIDTH_Word16(width) 2
#define WIDTH_Word32(width) 4
#define WIDTH_Bytes(width) width
#define WIDTH_Text(width) width
#define CHECK_WIDTH(Name, at, width, kind, member)                                                 \
  static_assert(width == WIDTH_##kind(width), #Name " is as wide as a " #kind);
TANDEMIX_REPORT_FIELDS(CHECK_WIDTH)

struct ReportRow {
  int at, width;
};
#define LIST_ROW(Name, at, width, kind, member) {at, width},
static constexpr ReportRow kRows[] = {TANDEMIX_REPORT_FIELDS(LIST_ROW)};

static constexpr bool RowsTileTheReport(void) {
  int end = 0;
  for (const ReportRow& row : kRows) {
    if (row.at < end || row.width <= 0) return false;
    end = row.at + row.width;
  }
  return kRows[0].at == 0 && end == kReportSize;
}
static_assert(RowsTileTheReport(), "the rows lie in order, apart, from byte 0 to byte 63");
static_assert(kReportNameByte + kReportNameSize == kReportSize, "the name ends the Report");

void BuildReport(const ReportFields* fields, uint8_t* report) {
  memset(report, 0, kReportSize);
  TANDEMIX_REPORT_FIELDS(PUT_FIELD)
}

int ReadReport(const uint8_t* bytes, int length, ReportFields* fields) {
  if (length != kReportSize) return kReportWrongLength;
  if (bytes[kReportTypeByte] != kReportType) return kReportWrongType;
  if (bytes[kReportVersionByte] != kReportLayoutVersion) return kReportWrongVersion;
  memset(fields, 0, sizeof *fields);
  TANDEMIX_REPORT_FIELDS(GET_FIELD)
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

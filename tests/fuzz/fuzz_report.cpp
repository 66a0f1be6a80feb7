// Fuzz target: any bytes arriving on the monitor's report port, read as a Report and taken into
// the roll call. The reader takes exactly the 64 bytes of type 0x71 and layout 1, names the
// first reason of any refusal and leaves the fields alone then; what it takes, built again, is
// the input with the bytes it does not carry cleared. The roll call lists a Report of its link as
// one PC and counts anything else; its name comes back out of the escaping byte for byte, and
// every line of its table is printable text. The master's own listener takes the same bytes into
// its roster (fuzz_report_roster.cpp).
#include <stdio.h>
#include <string.h>

#include "link/report.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/monitor/roll_call.h"

namespace {

const char kTarget[] = "report";
const uint16_t kSocketId = 8000;

using client_module::BuildReport;
using client_module::ReadReport;
using client_module::ReportFields;

// The input as BuildReport would give it back: byte 7, bytes 14-15, and the name's bytes from
// its first NUL on (byte 63 always) cleared.
void ClearUncarried(uint8_t* report) {
  report[7] = 0;
  report[14] = report[15] = 0;
  int nul = kReportNameLength;
  for (int i = 0; i < kReportNameLength; ++i)
    if (report[kReportNameByte + i] == 0) {
      nul = i;
      break;
    }
  memset(report + kReportNameByte + nul, 0, (size_t)(kReportSize - kReportNameByte - nul));
}

// The escaping undone: 1 when `shown` is exactly the escaped form of `raw`.
int UnescapesTo(const char* shown, const uint8_t* raw, int length) {
  if (length == 0) return strcmp(shown, "(no name)") == 0;
  int at = 0;
  for (const char* p = shown; *p; ++at) {
    if (at >= length) return 0;
    unsigned byte = 0;
    if (p[0] == '\\' && p[1] == '\\') {
      byte = '\\';
      p += 2;
    } else if (p[0] == '\\' && p[1] == 'x' && sscanf(p + 2, "%2X", &byte) == 1) {
      if (byte >= 0x20 && byte < 0x7F && byte != '\\') return 0; // printable is shown as it is
      p += 4;
    } else {
      byte = (uint8_t)p[0];
      if (byte < 0x20 || byte >= 0x7F || byte == '\\') return 0;
      p += 1;
    }
    if (byte != raw[at]) return 0;
  }
  return at == length;
}

int IsPrintableText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] != '\n' && (text[i] < 0x20 || text[i] >= 0x7F)) return 0;
  return 1;
}

} // namespace

int FuzzReportInput(const uint8_t* data, size_t size) {
  int length = size > 4096 ? 4096 : (int)size;
  ReportFields fields;
  memset(&fields, 0xA5, sizeof fields);
  ReportFields untouched = fields;
  int why = ReadReport(data, length, &fields);
  int expected = length != kReportSize                              ? kReportWrongLength
                 : data[kReportTypeByte] != kReportType             ? kReportWrongType
                 : data[kReportVersionByte] != kReportLayoutVersion ? kReportWrongVersion
                                                                    : kReportTaken;
  FUZZ_CHECK(kTarget, why == expected);
  if (why != kReportTaken) {
    FUZZ_CHECK(kTarget, memcmp(&fields, &untouched, sizeof fields) == 0);
  } else {
    uint8_t rebuilt[kReportSize], cleared[kReportSize];
    BuildReport(&fields, rebuilt);
    memcpy(cleared, data, kReportSize);
    ClearUncarried(cleared);
    FUZZ_CHECK(kTarget, memcmp(rebuilt, cleared, kReportSize) == 0);
    FUZZ_CHECK(kTarget, fields.nameLength >= 0 && fields.nameLength <= kReportNameLength);
    FUZZ_CHECK(kTarget, fields.name[fields.nameLength] == 0);
  }

  FuzzRosterIntake(data, length, why);

  static RollCall call;
  StartRollCall(&call, 0.0, kSocketId, 0);
  RollCallSender from;
  memset(&from, 0, sizeof from);
  from.transport = kRollCallUdp;
  from.address[0] = 10, from.address[3] = 2;
  LocalTimeRecord at;
  memset(&at, 0, sizeof at);
  FUZZ_CHECK(kTarget, NoteReportDatagram(&call, 0.5, &at, &from, data, length) == why);
  int listed = why == kReportTaken && fields.socketId == kSocketId;
  FUZZ_CHECK(kTarget, call.pcCount == listed);
  FUZZ_CHECK(kTarget, call.unreadable == (why != kReportTaken));
  FUZZ_CHECK(kTarget, call.otherLink == (why == kReportTaken && !listed));
  if (listed) {
    const RollCallPc* pc = &call.pcs[0];
    FUZZ_CHECK(kTarget, UnescapesTo(pc->name, fields.name, fields.nameLength));
    int state = JudgeRollCallPc(&call, pc, 1.0);
    FUZZ_CHECK(kTarget, state >= kPcStopped && state <= kPcFollows);
    char fault[128];
    int faulty = FindReportFault(&fields, fault, sizeof fault) != NULL;
    // A Report adds up exactly when it keeps within the limits as the guide gives them, written
    // here as values: state 0 or 1, transport 0 or 1, a period of at most 60 s, no more applied
    // and refused than received, at most 2,000 datagrams a millisecond, a follow flag with a
    // master, and a last Position no older than its start (to the whole second).
    int masterNamed = 0;
    for (int i = 0; i < 6; ++i)
      masterNamed |= fields.master[i];
    int withinLimits = fields.state <= 1 && fields.transport <= 1 && fields.periodMs <= 60000u &&
                       (uint64_t)fields.applied + fields.refused <= fields.received &&
                       fields.received <= (uint64_t)fields.periodMs * 2000u &&
                       (!(fields.flags & 0x04) || masterNamed) &&
                       (fields.sincePositionMs == 0xFFFFFFFFu ||
                        fields.sincePositionMs / 1000u <= (uint64_t)fields.uptimeSeconds + 1);
    FUZZ_CHECK(kTarget, faulty == !withinLimits);
    FUZZ_CHECK(kTarget, (state == kPcBeyondReason) == (faulty && fields.state != kReportStopped));
    unsigned problems = JudgeRollCall(&call, 1.0, 1);
    FUZZ_CHECK(kTarget, (problems == 0) == (state == kPcFollows));
  }
  // The table and the verdict lines: printable text, whatever came in.
  char text[8192];
  FILE* out = fmemopen(text, sizeof text, "w");
  if (out) {
    PrintRollCall(out, &call, 1.0, 16415);
    PrintRollCallVerdict(out, &call, 1.0, 16415, 1);
    long used = ftell(out);
    fclose(out);
    FUZZ_CHECK(kTarget, used > 0 && used < (long)sizeof text);
    if (used > 0 && used < (long)sizeof text)
      FUZZ_CHECK(kTarget, IsPrintableText(text, (size_t)used));
  }
  return 0;
}

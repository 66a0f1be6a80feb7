// The master's side of the report target: the same bytes, as the server's report listener takes
// them into its roster. The listener's verdict is the reader's; only a Report adds one entry,
// whose fields are the reader's and whose sender and time are the ones given; only a running
// client's Report is a sign of life for the gauge; and the roster reads back whole.
#include <string.h>

#include "engine/link_look.h"
#include "link/report.h"
#include "server/client_roster.h"
#include "server/report_intake.h"
#include "tests/fuzz/fuzz_check.h"

namespace {
const char kTarget[] = "report (the master's roster)";
}

void FuzzRosterIntake(const uint8_t* data, int length, int readerVerdict) {
  using namespace server_module;
  ClearRoster();
  const uint8_t from[16] = {2, 0, 0x40, 0x1F, 10, 0, 0, 2};
  uint32_t signs = LinkSigns.load();
  int verdict = TakeReportDatagram(data, length, 1, from, 0x12345678u);
  FUZZ_CHECK(kTarget, verdict == readerVerdict);
  RosterCopy copy;
  FUZZ_CHECK(kTarget, ReadRoster(&copy));
  FUZZ_CHECK(kTarget, copy.count == (verdict == kReportTaken ? 1 : 0));
  ReportFields fields;
  bool taken = ReadReport(data, length, &fields) == kReportTaken;
  uint32_t moved = LinkSigns.load() - signs;
  FUZZ_CHECK(kTarget, moved == (taken && fields.state == kReportRunning ? 1u : 0u));
  if (!taken || copy.count != 1) return;
  const RosterEntry* e = &copy.entries[0];
  FUZZ_CHECK(kTarget, e->heardMs == 0x12345678u);
  FUZZ_CHECK(kTarget, e->transport == kReportTransportUdp && e->addressSize == 4);
  FUZZ_CHECK(kTarget, memcmp(e->address, from + 4, 4) == 0);
  uint8_t kept[kReportSize], read[kReportSize];
  BuildReport(&e->report, kept);
  BuildReport(&fields, read);
  FUZZ_CHECK(kTarget, memcmp(kept, read, kReportSize) == 0);
}

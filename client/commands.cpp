// The master's one-shot commands: shut this PC down, set the simulator's clock, set the PC's
// local date and time.
#include "client/receiver.h"
#include "client/report_sender.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "platform/platform.h"

MODULE_BEGIN

// First day of each month from February on, in a common year; a leap year adds one from
// March on. December has no upper bound: a day beyond the year's end stays in December and
// the platform refuses it.
static const uint16_t kMonthFirstDay[12] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

static uint16_t DatagramWord(const uint8_t* datagram, int at) {
  return (uint16_t)(datagram[at] | (datagram[at + 1] << 8));
}

void ConvertDayOfYear(uint16_t dayOfYear, uint16_t year, uint16_t* month, uint16_t* day) {
  uint16_t leap = (year % 4 == 0) ? 1 : 0;
  uint16_t m = 1;
  uint16_t first = 1;
  for (uint16_t next = 2; next <= 12; ++next) {
    uint16_t nextFirst = (uint16_t)(kMonthFirstDay[next - 1] + (next >= 3 ? leap : 0));
    if (dayOfYear < nextFirst) break;
    m = next;
    first = nextFirst;
  }
  *month = m;
  // Day 0 comes out as January 0, which the platform refuses like any other impossible date.
  *day = (uint16_t)(dayOfYear - first + 1);
}

// On the NT family ExitWindowsEx fails unless the process holds the shutdown privilege, so
// the privilege is asked for first. Neither result is looked at.
void ApplyShutdown(const uint8_t*) {
  gPlatform.EnableShutdownPrivilege();
  gPlatform.ExitWindowsEx(kExitWindowsShutdown, 0);
}

void ApplySimClock(const uint8_t* datagram) {
  RaiseHostEvent(kEventClockHour, datagram[kDatagramHour]);
  RaiseHostEvent(kEventClockMinute, datagram[kDatagramMinute]);
  RaiseHostEvent(kEventClockDayOfYear, DatagramWord(datagram, kDatagramDayOfYear));
  RaiseHostEvent(kEventClockYear, DatagramWord(datagram, kDatagramYear));
}

void ApplySystemClock(const uint8_t* datagram) {
  LocalTimeRecord time;
  time.year = DatagramWord(datagram, kDatagramYear);
  ConvertDayOfYear(DatagramWord(datagram, kDatagramDayOfYear), time.year, &time.month, &time.day);
  time.dayOfWeek = 0; // ignored by the platform when it sets the clock
  time.hour = datagram[kDatagramHour];
  time.minute = datagram[kDatagramMinute];
  time.second = datagram[kDatagramSecond];
  time.milliseconds = 0;
  // Windows turns local time into UTC with the daylight-saving state in force when it is
  // called, not the one of the date being set: a date across a change of that state ends an
  // hour off. A second call with the same record is made under the new date's state and puts it
  // right. Its result is the one that counts: it is the call that leaves the clock as it stays,
  // and GetLastError still holds its error.
  gPlatform.SetLocalTime(&time);
  int set = gPlatform.SetLocalTime(&time);
  // Windows Vista and later refuse a process without the right to set the clock (1314): no
  // message, as a client PC is often unattended, but the next Report says so.
  NoteClockResult(set != 0, set != 0 ? 0 : gPlatform.GetLastError());
}

MODULE_END

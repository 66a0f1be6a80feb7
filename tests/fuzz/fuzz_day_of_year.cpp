// Fuzz target: the day-of-year conversion of the system-clock command, for any day and year.
// The input's first four bytes are the two 16-bit fields as a clock datagram carries them.
#include <string.h>

#include "client/receiver.h"
#include "tests/fuzz/fuzz_check.h"

namespace {
const char kTarget[] = "day_of_year";
const uint16_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

uint16_t MonthLength(int month, uint16_t year) {
  return (uint16_t)(kMonthLengths[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0));
}
// The day of the year on which `month` begins.
uint16_t FirstDayOf(int month, uint16_t year) {
  uint16_t first = 1;
  for (int m = 1; m < month; ++m)
    first = (uint16_t)(first + MonthLength(m, year));
  return first;
}
} // namespace

int FuzzDayOfYear(const uint8_t* data, size_t size) {
  uint8_t fields[4] = {0, 0, 0, 0};
  if (size > 0) memcpy(fields, data, size < 4 ? size : 4);
  uint16_t dayOfYear = (uint16_t)(fields[0] | (fields[1] << 8));
  uint16_t year = (uint16_t)(fields[2] | (fields[3] << 8));
  uint16_t month = 0xFFFF, day = 0xFFFF;
  client_module::ConvertDayOfYear(dayOfYear, year, &month, &day);

  FUZZ_CHECK(kTarget, month >= 1 && month <= 12);
  if (month < 1 || month > 12) return 0;
  uint16_t yearLength = (uint16_t)(365 + (year % 4 == 0 ? 1 : 0));
  if (dayOfYear >= 1 && dayOfYear <= yearLength) {
    // A real date: the day lies in its month and maps back to the same day of the year.
    FUZZ_CHECK(kTarget, day >= 1 && day <= MonthLength(month, year));
    FUZZ_CHECK(kTarget, FirstDayOf(month, year) + day - 1 == dayOfYear);
  } else if (dayOfYear == 0) {
    FUZZ_CHECK(kTarget, month == 1 && day == 0); // January 0, which the platform refuses
  } else {
    // Beyond the year's end: December 32 and later, which the platform refuses too.
    FUZZ_CHECK(kTarget, month == 12);
    FUZZ_CHECK(kTarget, day == (uint16_t)(dayOfYear - FirstDayOf(12, year) + 1));
    FUZZ_CHECK(kTarget, day > 31);
  }
  return 0;
}

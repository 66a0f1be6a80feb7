// The error list's rows: each number gives back its system name, a number in no row has none,
// and the stand-in's errno map is exactly the rows' errno column.
#include <errno.h>
#include <string.h>

#include <initializer_list>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix_standin.h"

namespace {

struct ErrorRow {
  uint32_t number;
  const char* systemName;
  std::initializer_list<int> causes;
};

#define ERROR_ROW(constant, number, systemName, errnos)                                            \
  {(uint32_t)(constant), #systemName, {PLATFORM_ERRNOS errnos}},
const ErrorRow kWindowsRows[] = {PLATFORM_WINDOWS_ERRORS(ERROR_ROW)};
const ErrorRow kWinsockRows[] = {PLATFORM_WINSOCK_ERRORS(ERROR_ROW)};
#undef ERROR_ROW

struct RowList {
  const ErrorRow* rows;
  size_t count;
};
const RowList kBothLists[] = {{kWindowsRows, std::size(kWindowsRows)},
                              {kWinsockRows, std::size(kWinsockRows)}};

std::string NameOf(uint32_t number) {
  const char* name = PlatformErrorName(number);
  return name ? name : "(none)";
}

// Every row of both lists, so a second row with a number already taken, or a lookup that stops
// short, gives a row the wrong name.
TEST(PlatformErrors, EachRowsNumberGivesItsSystemName) {
  for (const RowList& list : kBothLists)
    for (size_t i = 0; i < list.count; ++i) {
      const ErrorRow& row = list.rows[i];
      EXPECT_EQ(NameOf(row.number), row.systemName) << row.number;
    }
}

// Written out by hand, so a wrong number in the list shows even though every row agrees with
// itself: the first and last of each list, and the ones the modules look for most.
TEST(PlatformErrors, KnownNumbersHaveTheirWindowsNames) {
  const struct {
    uint32_t number;
    const char* name;
  } cases[] = {
      {2, "ERROR_FILE_NOT_FOUND"},        {5, "ERROR_ACCESS_DENIED"},
      {87, "ERROR_INVALID_PARAMETER"},    {97, "TIMERR_NOCANDO"},
      {1314, "ERROR_PRIVILEGE_NOT_HELD"}, {10004, "WSAEINTR"},
      {10035, "WSAEWOULDBLOCK"},          {10040, "WSAEMSGSIZE"},
      {10047, "WSAEAFNOSUPPORT"},         {10054, "WSAECONNRESET"},
      {10092, "WSAVERNOTSUPPORTED"},      {10107, "WSASYSCALLFAILURE"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NameOf(c.number), c.name) << c.number;
  EXPECT_EQ(kWsaEWouldBlock, 10035);
  EXPECT_EQ(kErrorPrivilegeNotHeld, 1314u);
}

// Numbers in no row, beside and between the rows' numbers, and a negative WinSock number passed
// as it is, have no name: NULL, and a log line shows the number alone.
TEST(PlatformErrors, NumbersInNoRowHaveNoName) {
  const uint32_t numbers[] = {0,     1,     4,     96,          98,
                              1313,  4242,  10000, 10003,       10034,
                              10059, 10066, 10108, 0xFFFFFFFFu, (uint32_t)-10047};
  for (uint32_t number : numbers)
    EXPECT_EQ(PlatformErrorName(number), nullptr) << number << " is " << NameOf(number);
}

TEST(PlatformErrors, ALogLineShowsTheNumberAndItsName) {
  const struct {
    uint32_t number;
    size_t size;
    const char* text;
  } cases[] = {
      {10048, kPlatformErrorTextSize, "10048 WSAEADDRINUSE"},
      {206, kPlatformErrorTextSize, "206 ERROR_FILENAME_EXCED_RANGE"},
      {4242, kPlatformErrorTextSize, "4242"},
      {0, kPlatformErrorTextSize, "0"},
      {10048, 9, "10048 WS"}, // cut short, still terminated
  };
  for (const auto& c : cases) {
    char text[kPlatformErrorTextSize];
    memset(text, 'x', sizeof text);
    FormatPlatformError(c.number, text, c.size);
    EXPECT_STREQ(text, c.text);
    if (c.size < sizeof text) {
      EXPECT_EQ(text[c.size], 'x') << "wrote past the size";
    }
  }
}

// The stand-in's map follows the rows: each errno of a row's column gives that row, and an errno
// in no column gives the list's catch-all (every errno Linux has, and 0, the rows' filler).
int RowOfCause(const ErrorRow* rows, size_t count, int cause, int otherwise) {
  for (size_t i = 0; i < count; ++i)
    for (int c : rows[i].causes)
      if (c == cause) return (int)rows[i].number;
  return otherwise;
}

TEST(PlatformErrors, TheStandInsErrnoMapIsTheRowsErrnoColumn) {
  for (int cause = 0; cause < 256; ++cause) {
    int socket = RowOfCause(kWinsockRows, std::size(kWinsockRows), cause, kWsaSysCallFailure);
    EXPECT_EQ(PosixWinsockErrorOf(cause), socket)
        << strerror(cause) << ": " << NameOf((uint32_t)PosixWinsockErrorOf(cause));
    int file =
        RowOfCause(kWindowsRows, std::size(kWindowsRows), cause, (int)kErrorInvalidParameter);
    EXPECT_EQ(PosixWindowsErrorOf(cause), (uint32_t)file)
        << strerror(cause) << ": " << NameOf(PosixWindowsErrorOf(cause));
  }
}

// No errno is in two rows of one list: the map would give the first and hide the second.
TEST(PlatformErrors, NoErrnoIsInTwoRowsOfOneList) {
  for (const RowList& list : kBothLists) {
    int seen[256] = {0};
    for (size_t i = 0; i < list.count; ++i)
      for (int c : list.rows[i].causes) {
        ASSERT_GT(c, 0);
        ASSERT_LT(c, 256);
        EXPECT_EQ(seen[c]++, 0) << strerror(c) << " again under " << list.rows[i].systemName;
      }
  }
}

// A few by hand, one of each kind the column holds: its own name, a borrowed one, the same
// errno in both lists under two names, and the catch-alls.
TEST(PlatformErrors, AFewErrnosByTheirNames) {
  EXPECT_EQ(NameOf((uint32_t)PosixWinsockErrorOf(EAGAIN)), "WSAEWOULDBLOCK");
  EXPECT_EQ(NameOf((uint32_t)PosixWinsockErrorOf(EBADF)), "WSAENOTSOCK");
  EXPECT_EQ(NameOf((uint32_t)PosixWinsockErrorOf(EPIPE)), "WSAESHUTDOWN");
  EXPECT_EQ(NameOf((uint32_t)PosixWinsockErrorOf(ENAMETOOLONG)), "WSAENAMETOOLONG");
  EXPECT_EQ(NameOf(PosixWindowsErrorOf(ENAMETOOLONG)), "ERROR_FILENAME_EXCED_RANGE");
  EXPECT_EQ(NameOf((uint32_t)PosixWinsockErrorOf(EACCES)), "WSAEACCES");
  EXPECT_EQ(NameOf(PosixWindowsErrorOf(EACCES)), "ERROR_ACCESS_DENIED");
  EXPECT_EQ(NameOf(PosixWindowsErrorOf(EISDIR)), "ERROR_ACCESS_DENIED");
  EXPECT_EQ(NameOf((uint32_t)PosixWinsockErrorOf(EIO)), "WSASYSCALLFAILURE");
  EXPECT_EQ(NameOf(PosixWindowsErrorOf(EIO)), "ERROR_INVALID_PARAMETER");
}

} // namespace

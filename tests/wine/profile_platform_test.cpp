// The platform's own profile functions (the Windows side, under Wine) against the table of
// hand-edited files that the POSIX stand-in also runs. For reading the platform is the
// reference: both must give the table's values. For writing both must leave the same sections,
// keys and values in the same order; the bytes differ on purpose, see the last test.
#include <gtest/gtest.h>

#include <direct.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "platform/platform.h"
#include "tests/common/profile_cases.h"
#include "tests/support/test_checks.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// A folder of its own below the current directory, with a full Windows path: a bare file name
// would send the profile functions to the Windows folder.
std::string CaseFolder(void) {
  char directory[400];
  uint32_t length = gPlatform.GetCurrentDirectoryA(sizeof directory, directory);
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, sizeof directory);
  std::string folder = std::string(directory) + "\\profile-cases";
  _mkdir(folder.c_str());
  return folder;
}

// Each run and row gets a file name of its own, so that no cached copy of an earlier file
// with the same name can answer.
std::string CasePath(const char* name) {
  static unsigned serial = 0;
  char suffix[32];
  snprintf(suffix, sizeof suffix, "-%lu-%u.ini", (unsigned long)time(NULL), ++serial);
  std::string path = CaseFolder() + "\\" + name + suffix;
  remove(path.c_str());
  return path;
}

class PlatformProfileTable : public ::testing::TestWithParam<size_t> {
protected:
  void SetUp() override { RestorePlatformDefaults(); }
  void TearDown() override { remove(path_.c_str()); }
  std::string path_;
};

TEST_P(PlatformProfileTable, ReadsAndWritesAsTheTableSays) {
  const ProfileCase& row = kProfileCases[GetParam()];
  std::string path = path_ = CasePath(row.name);
  if (row.fileExists) WriteWholeFile(path, ExpandProfileText(row.content));

  for (const ProfileIntRead& read : row.intReads) {
    if (!read.section) break;
    EXPECT_EQ(
        gPlatform.GetPrivateProfileIntA(read.section, read.key, read.defaultValue, path.c_str()),
        read.expected)
        << "[" << read.section << "] " << read.key;
  }
  for (const ProfileTextRead& read : row.textReads) {
    if (!read.section) break;
    char buffer[128];
    memset(buffer, '#', sizeof buffer);
    uint32_t length = gPlatform.GetPrivateProfileStringA(read.section, read.key, read.defaultValue,
                                                         buffer, read.size, path.c_str());
    EXPECT_STREQ(buffer, read.expected) << "[" << read.section << "] " << read.key;
    EXPECT_EQ(length, strlen(read.expected));
  }
  bool exists = false;
  ReadWholeFile(path, &exists);
  EXPECT_EQ(exists, row.fileExists) << "reading never creates the file";

  if (!row.writes[0].section) return;
  for (const ProfileWrite& write : row.writes) {
    if (!write.section) break;
    EXPECT_EQ(
        gPlatform.WritePrivateProfileStringA(write.section, write.key, write.value, path.c_str()),
        1)
        << "[" << write.section << "] " << write.key;
  }
  EXPECT_EQ(ListProfileEntries(ReadWholeFile(path)), ExpandProfileText(row.entriesAfter));
}

INSTANTIATE_TEST_SUITE_P(HandEditedFiles, PlatformProfileTable,
                         ::testing::Range((size_t)0, kProfileCaseCount),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kProfileCases[info.param].name);
                         });

// The one deliberate difference: the platform rewrites the whole file from its own parse (blank
// lines gone, blanks around '=' gone, every line ending CRLF), while the stand-in changes only
// the written line. The settings that either leaves are the same; the stand-in's bytes are the
// ones a person who edited the file by hand would want back.
TEST(PlatformProfileWrite, RewritesTheWholeFileWhereTheStandInChangesOneLine) {
  std::string path = CasePath("WholeFileRewrite");
  WriteWholeFile(path, "[Settings]\n\nSocketID = 8000\n\n; note\nInterval=5\n");
  ASSERT_EQ(gPlatform.WritePrivateProfileStringA("Settings", "Interval", "6", path.c_str()), 1);
  std::string after = ReadWholeFile(path);
  EXPECT_EQ(ListProfileEntries(after), "[Settings]\nSocketID=8000\nInterval=6");
  EXPECT_EQ(after.find("\n\n"), std::string::npos) << "blank lines are dropped";
  EXPECT_EQ(after.find(" = "), std::string::npos) << "blanks around '=' are dropped";
  EXPECT_NE(after.find("\r\n"), std::string::npos) << "line endings become CRLF";
  // The stand-in leaves "[Settings]\n\nSocketID = 8000\n\n; note\nInterval=6\n" instead.
  EXPECT_NE(after, "[Settings]\n\nSocketID = 8000\n\n; note\nInterval=6\n");
  remove(path.c_str());
}

} // namespace

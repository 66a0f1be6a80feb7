// The POSIX stand-in's profile functions: the shared table of hand-edited files (the same rows
// run against the Windows side under Wine), and what only the stand-in promises: lines it
// doesn't write stay byte for byte, writes are all-or-nothing, Windows paths map below the
// drive root.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/common/profile_cases.h"
#include "tests/support/test_checks.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// Runs the profile reads and writes on real files in a temporary folder made anew for each test,
// then compares return values, the last error and the whole file text. The table suite takes its
// files and expected results from shared rows, while the other tests build their own. Counting the
// folder's entries shows whether a write left an extra file; a folder that can't be opened gives
// -1, which matches no expected count. The path tests change the drive root, which outlives a
// test, so each ends by setting it back with NULL.
int CountFolderEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  int count = 0;
  while (struct dirent* entry = readdir(dir))
    if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) ++count;
  closedir(dir);
  return count;
}

class ProfileFolder : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = test_support::MakeTempFolder("tandemix-profile");
    ASSERT_FALSE(folder_.empty());
    RestorePlatformDefaults();
  }
  void TearDown() override {
    if (!test_support::RemoveFolder(folder_)) ADD_FAILURE() << "could not remove " << folder_;
  }
  std::string PathOf(const char* name) const { return folder_ + "/" + name; }
  std::string folder_;
};

// ---- The shared table ----

class ProfileTable : public ProfileFolder, public ::testing::WithParamInterface<size_t> {};

// The order matters: all reads come first, so the file can be compared with its starting text
// before any write touches it.
TEST_P(ProfileTable, ReadsAndWritesAsTheTableSays) {
  const ProfileCase& row = kProfileCases[GetParam()];
  std::string path = PathOf("case.ini");
  if (row.fileExists) WriteWholeFile(path, ExpandProfileText(row.content));

  for (const ProfileIntRead& read : row.intReads) {
    // A row's lists end at the first entry without a section, so every list needs such an entry or
    // must fill its array.
    if (!read.section) break;
    EXPECT_EQ(
        gPlatform.GetPrivateProfileIntA(read.section, read.key, read.defaultValue, path.c_str()),
        read.expected)
        << "[" << read.section << "] " << read.key;
  }
  for (const ProfileTextRead& read : row.textReads) {
    if (!read.section) break;
    char buffer[128];
    // With '#' in every byte, a missing terminator shows up as extra characters in the comparison
    // instead of passing by luck on a zero byte. The row's size must not exceed these 128 bytes.
    memset(buffer, '#', sizeof buffer);
    uint32_t length = gPlatform.GetPrivateProfileStringA(read.section, read.key, read.defaultValue,
                                                         buffer, read.size, path.c_str());
    EXPECT_STREQ(buffer, read.expected) << "[" << read.section << "] " << read.key;
    // The returned length leaves out the terminator, also when the text was cut to fit read.size.
    EXPECT_EQ(length, strlen(read.expected));
  }
  bool exists = false;
  std::string before = ReadWholeFile(path, &exists);
  EXPECT_EQ(exists, row.fileExists) << "reading never creates the file";
  if (row.fileExists) {
    EXPECT_EQ(before, ExpandProfileText(row.content)) << "reading never writes";
  }

  // A row without writes ends here, and its expected texts for afterwards are not looked at.
  if (!row.writes[0].section) return;
  for (const ProfileWrite& write : row.writes) {
    if (!write.section) break;
    EXPECT_EQ(
        gPlatform.WritePrivateProfileStringA(write.section, write.key, write.value, path.c_str()),
        1)
        << "[" << write.section << "] " << write.key;
  }
  // The writes have all gone to the same file, each on top of the one before, so only their
  // combined result is checked: first as a list of entries, then byte for byte.
  std::string after = ReadWholeFile(path);
  EXPECT_EQ(ListProfileEntries(after), ExpandProfileText(row.entriesAfter));
  EXPECT_EQ(after, ExpandProfileText(row.standInAfter)) << "only the written lines change";
  EXPECT_EQ(CountFolderEntries(folder_), 1) << "no temporary file is left behind";
}

// The start is cast to size_t so that both ends of the range have the parameter's type; the end
// itself is not included.
INSTANTIATE_TEST_SUITE_P(HandEditedFiles, ProfileTable,
                         ::testing::Range((size_t)0, kProfileCaseCount),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // GoogleTest needs each name to be unique and made of letters, digits
                           // or underscores, which binds the names in the table.
                           return std::string(kProfileCases[info.param].name);
                         });

// ---- Writes that must not happen, and what they leave ----

TEST_F(ProfileFolder, FailedWritesReturnZeroAndLeaveEverythingAsItWas) {
  // The blank line, the spaces around '=' and the note would all show it if a failed write had
  // tidied the file.
  const std::string original = "[Settings]\n\nSocketID = 8000\n; note\n";
  std::string readOnly = PathOf("read-only.ini");
  WriteWholeFile(readOnly, original);
  // Replacing a file by rename needs rights on the folder only, so the file's own read-only mode
  // has to be respected for these writes to fail.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  std::string missingFolder = PathOf("missing/tandemix.ini");

  ASSERT_EQ(mkdir(PathOf("folder.ini").c_str(), 0755), 0);

  // The error each leaves for GetLastError, by Windows' numbers.
  struct Attempt {
    // Holds its own copy of the path, because PathOf returns a temporary that a plain pointer
    // would outlive.
    std::string path;
    const char* section;
    const char* key;
    const char* value;
    uint32_t error;
  } attempts[] = {
      {readOnly, "Settings", "SocketID", "1", 5},         // a changed value
      {readOnly, "Settings", "Interval", "1", 5},         // a new key
      {readOnly, "Options", "FSTime", "1", 5},            // a new section
      {readOnly, "Settings", "SocketID", NULL, 5},        // a removal
      {PathOf("folder.ini"), "Settings", "Key", "1", 5},  // a folder where the file would be
      {missingFolder, "Settings", "SocketID", "1", 3},    // a folder that isn't there
      {PathOf("x.ini"), "Settings", "Key", "a\r\nb", 87}, // a value that would break the lines
      {PathOf("x.ini"), "Settings\n[Evil", "Key", "1", 87},
      {PathOf("x.ini"), NULL, "Key", "1", 87},
  };
  for (const Attempt& attempt : attempts) {
    EXPECT_EQ(gPlatform.WritePrivateProfileStringA(attempt.section, attempt.key, attempt.value,
                                                   attempt.path.c_str()),
              0)
        << attempt.path << " " << (attempt.key ? attempt.key : "(null)");
    EXPECT_EQ(gPlatform.GetLastError(), attempt.error) << attempt.path;
  }
  // rmdir removes only an empty folder, so a file left inside would keep it and raise the count
  // below from 1 to 2.
  rmdir(PathOf("folder.ini").c_str());
  EXPECT_EQ(ReadWholeFile(readOnly), original);
  struct stat info;
  ASSERT_EQ(stat(readOnly.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  EXPECT_EQ(CountFolderEntries(folder_), 1) << "nothing created, no temporary file left";
}

TEST_F(ProfileFolder, RewritingTheSameValueLeavesTheFileAlone) {
  std::string path = PathOf("same.ini");
  WriteWholeFile(path, "[Settings]\nSocketID=8000\n");
  struct stat before, after;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // Section and key match whatever their case, so this finds the existing line and has nothing to
  // change.
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("settings", "SOCKETID", "8000", path.c_str()), 1);
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file was not replaced";
  // Case counts in a value: "0x10" and "0X10" are different texts.
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("Settings", "SocketID", "08000", path.c_str()), 1);
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\nSocketID=08000\n");
}

TEST_F(ProfileFolder, ReplacementKeepsPermissionsAndSymbolicLinks) {
  std::string target = PathOf("real.ini");
  std::string link = PathOf("link.ini");
  WriteWholeFile(target, "[Settings]\r\nSocketID=1\r\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Renaming a new file onto the link's own path would turn the link into a plain file and leave
  // real.ini with the old value.
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("Settings", "SocketID", "2", link.c_str()), 1);
  struct stat info;
  // lstat looks at the link itself, whereas the stat below would follow a link to its target.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadWholeFile(target), "[Settings]\r\nSocketID=2\r\n");
}

TEST_F(ProfileFolder, RemovesAKeyOrASectionAsWindowsDoes) {
  std::string path = PathOf("remove.ini");
  WriteWholeFile(path, "[Settings]\nSocketID=1\nInterval=2\n[Options]\nFSTime=1\n[Last]\nA=1\n");
  // A NULL value removes one key, a NULL key removes the section with its heading, and removing a
  // key that isn't there still counts as success.
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("Settings", "Interval", NULL, path.c_str()), 1);
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("Options", NULL, NULL, path.c_str()), 1);
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("Settings", "Absent", NULL, path.c_str()), 1);
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\nSocketID=1\n[Last]\nA=1\n");
}

TEST_F(ProfileFolder, LongValuesAreWrittenWholeAndReadBackCut) {
  std::string path = PathOf("long.ini");
  std::string value(20000, 'v');
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("Settings", "Note", value.c_str(), path.c_str()),
            1);
  // This second write has to carry the 20000-character line over unharmed while adding its own.
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("Settings", "SocketID", "5", path.c_str()), 1);
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\r\nNote=" + value + "\r\nSocketID=5\r\n");
  char buffer[100];
  // A buffer of 100 takes 99 characters and the terminator, and the result is 99, not the full
  // length of the value.
  EXPECT_EQ(gPlatform.GetPrivateProfileStringA("Settings", "Note", "", buffer, sizeof buffer,
                                               path.c_str()),
            99u);
  EXPECT_EQ(std::string(buffer), value.substr(0, 99));
  EXPECT_EQ(gPlatform.GetPrivateProfileIntA("Settings", "SocketID", 0, path.c_str()), 5u);
}

// ---- Windows paths on this machine ----

TEST(PosixMapPath, BackslashPathsLieBelowTheDriveRoot) {
  // Only a leading backslash puts a path below the root, with a single slash at the join even when
  // the root ends in one. A path that starts with '/' or is relative just gets its backslashes
  // turned.
  struct Row {
    const char* root;
    const char* windowsPath;
    const char* expected;
  } rows[] = {
      {"/srv/c", "\\tandemix.ini", "/srv/c/tandemix.ini"},
      {"/srv/c/", "\\tandemix.ini", "/srv/c/tandemix.ini"},
      {"/", "\\tandemix.ini", "/tandemix.ini"},
      {"/srv/c", "\\Games\\FS9\\tandemix.ini", "/srv/c/Games/FS9/tandemix.ini"},
      {"/srv/c", "/home/pilot\\tandemix.ini", "/home/pilot/tandemix.ini"},
      {"/srv/c", "relative\\x.ini", "relative/x.ini"},
      {"/srv/c", "", ""},
  };
  for (const Row& row : rows) {
    PosixSetDriveRoot(row.root);
    char out[256];
    PosixMapPath(row.windowsPath, out, sizeof out);
    EXPECT_STREQ(out, row.expected) << row.root << " + " << row.windowsPath;
  }
  // The root of the last row, "/srv/c", still applies, so the mapped path needs 19 characters and
  // a terminator, far more than 8.
  char small[8];
  PosixMapPath("\\tandemix.ini", small, sizeof small);
  EXPECT_STREQ(small, "") << "a path that doesn't fit is refused, not cut to another name";
  // NULL brings back the default: TANDEMIX_DRIVE_ROOT, else "/".
  const char* saved = getenv("TANDEMIX_DRIVE_ROOT");
  // Copied before the environment changes, since setenv or unsetenv may invalidate the pointer
  // that getenv gave.
  std::string keep = saved ? saved : "";
  setenv("TANDEMIX_DRIVE_ROOT", "/opt/drive", 1);
  PosixSetDriveRoot(NULL);
  char out[64];
  PosixMapPath("\\tandemix.ini", out, sizeof out);
  EXPECT_STREQ(out, "/opt/drive/tandemix.ini");
  unsetenv("TANDEMIX_DRIVE_ROOT");
  PosixSetDriveRoot("");
  PosixMapPath("\\tandemix.ini", out, sizeof out);
  EXPECT_STREQ(out, "/tandemix.ini");
  // The variable goes back first, then the root is reset, so later tests in this process find the
  // default they would have had.
  if (saved) setenv("TANDEMIX_DRIVE_ROOT", keep.c_str(), 1);
  PosixSetDriveRoot(NULL);
}

// The whole path of a settings path, as the messages name it: below the drive root folder for
// "\...", from the current directory for a relative one, the size needed when it does not fit.
TEST(PosixFullPathName, GivesTheWholePathTheProfileFunctionsUse) {
  PosixSetDriveRoot("/srv/c");
  char out[256];
  // When the path fits, the result is its length without the terminator, here 19.
  EXPECT_EQ(kPlatformDefaultCalls.GetFullPathNameA("\\tandemix.ini", sizeof out, out),
            strlen("/srv/c/tandemix.ini"));
  EXPECT_STREQ(out, "/srv/c/tandemix.ini");
  char here[200];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // At most 199 characters from getcwd plus the 10 of "/sub/x.ini" still fit in the 256 bytes of
  // out.
  std::string expected = std::string(here) + "/sub/x.ini";
  EXPECT_EQ(kPlatformDefaultCalls.GetFullPathNameA("sub\\x.ini", sizeof out, out), expected.size());
  EXPECT_EQ(std::string(out), expected);
  char small[8] = "keep";
  // When it doesn't fit, the result counts the terminator too, here 20, so a caller can tell the
  // cases apart by comparing it with the size it passed.
  EXPECT_EQ(kPlatformDefaultCalls.GetFullPathNameA("\\tandemix.ini", sizeof small, small),
            strlen("/srv/c/tandemix.ini") + 1);
  EXPECT_STREQ(small, "keep") << "nothing is written when it does not fit";
  EXPECT_EQ(kPlatformDefaultCalls.GetFullPathNameA("", sizeof out, out), 0u);
  PosixSetDriveRoot(NULL);
}

TEST_F(ProfileFolder, TheProfileFunctionsUseTheMappedPath) {
  // With the test's folder as root, "\sub.ini" becomes sub.ini inside it. The file is then read
  // once by its real path and once by the Windows one, so the write and the read must both map.
  PosixSetDriveRoot(folder_.c_str());
  EXPECT_EQ(gPlatform.WritePrivateProfileStringA("Settings", "SocketID", "7", "\\sub.ini"), 1);
  EXPECT_EQ(ReadWholeFile(PathOf("sub.ini")), "[Settings]\r\nSocketID=7\r\n");
  EXPECT_EQ(gPlatform.GetPrivateProfileIntA("Settings", "SocketID", 0, "\\sub.ini"), 7u);
  PosixSetDriveRoot(NULL);
}

} // namespace

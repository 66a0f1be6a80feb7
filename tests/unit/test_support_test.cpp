// The test support library: whole files come back byte for byte, a missing file reads apart
// from an empty one, and a test's folder goes away with everything a test left in it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

using namespace test_support;

namespace {

// Gives each test its own temporary folder. A failed assertion in SetUp skips the test body, but
// TearDown still runs, then with an empty folder_.
class SupportFolder : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = MakeTempFolder("tandemix-support");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { RemoveFolder(folder_); }
  std::string folder_;
};

TEST_F(SupportFolder, WholeFilesComeBackByteForByte) {
  // The explicit length carries the string past its embedded NUL, where a plain literal would
  // stop. Unix drops the two carriage returns, so these 33 bytes compare with 31 below.
  const std::string bytes("[Settings]\r\nSocketID=8000\r\n\0\x1A\xFF tail", 33);
  const std::string path = folder_ + "/file.ini";
  ASSERT_TRUE(SaveWholeFile(path, bytes));
  bool exists = false;
  EXPECT_EQ(ReadWholeFile(path, &exists), bytes);
  EXPECT_TRUE(exists);
  EXPECT_EQ(ReadFileOrNoFile(path), bytes);
  EXPECT_EQ(Unix(ReadWholeFile(path)),
            std::string("[Settings]\nSocketID=8000\n\0\x1A\xFF tail", 31));
  // Shorter than the first content, so any bytes left from it would show.
  ASSERT_TRUE(SaveWholeFile(path, "short"));
  EXPECT_EQ(ReadWholeFile(path), "short") << "a save replaces the whole file";
}

TEST_F(SupportFolder, AMissingFileReadsApartFromAnEmptyOne) {
  const std::string empty = folder_ + "/empty.ini", missing = folder_ + "/missing.ini";
  ASSERT_TRUE(SaveWholeFile(empty, ""));
  bool exists = false;
  EXPECT_EQ(ReadWholeFile(empty, &exists), "");
  EXPECT_TRUE(exists);
  EXPECT_TRUE(FileExists(empty));
  // Set to true first, so that the false below can only come from the call.
  exists = true;
  EXPECT_EQ(ReadWholeFile(missing, &exists), "");
  EXPECT_FALSE(exists);
  EXPECT_FALSE(FileExists(missing));
  EXPECT_EQ(ReadFileOrNoFile(empty), "");
  EXPECT_EQ(ReadFileOrNoFile(missing), kNoFile);
  EXPECT_FALSE(SaveWholeFile(folder_ + "/no-such-folder/file.ini", "x"));
}

TEST_F(SupportFolder, RemoveFolderTakesReadOnlyFilesAndFolders) {
  const std::string inner = folder_ + "/inner";
  ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
  ASSERT_TRUE(SaveWholeFile(inner + "/kept.ini", "x"));
  ASSERT_EQ(chmod((inner + "/kept.ini").c_str(), 0444), 0);
  // Comes last because the file must be created while the folder is still writable. On POSIX,
  // deleting an entry needs write permission on its folder, so for an ordinary user 0555 here
  // blocks a plain unlink, not the file's 0444.
  ASSERT_EQ(chmod(inner.c_str(), 0555), 0);
  EXPECT_TRUE(RemoveFolder(folder_));
  EXPECT_FALSE(FileExists(folder_));
  // TearDown relies on this too, as it removes the same folder again.
  EXPECT_TRUE(RemoveFolder(folder_)) << "a folder already gone is gone";
}

TEST(WorkFolder, EnterMovesInAndLeaveComesBackAndRemovesIt) {
  char before[4096], inside[4096], after[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  WorkFolder work;
  ASSERT_TRUE(work.Enter("tandemix-support-work"));
  // Copied now because Folder() is empty after Leave.
  const std::string folder = work.Folder();
  ASSERT_NE(getcwd(inside, sizeof inside), nullptr);
  // getcwd gives a path with symbolic links resolved, so Folder() has to match that form.
  EXPECT_EQ(std::string(inside), folder);
  EXPECT_EQ(work.PathOf("tandemix.ini"), folder + "/tandemix.ini");
  // The relative path puts the file in the work folder, so Leave has to remove a folder that isn't
  // empty.
  ASSERT_TRUE(SaveWholeFile("left-behind.ini", "x"));
  EXPECT_TRUE(work.Leave());
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);
  EXPECT_FALSE(FileExists(folder));
  EXPECT_TRUE(work.Folder().empty());
  EXPECT_TRUE(work.Leave()) << "a second Leave does nothing";
}

} // namespace

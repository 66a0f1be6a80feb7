// What the C++ tests and test tools share, on both builds: whole files read and written in one
// call, and folders of a test's own below the temporary folder. Nothing here asserts: the gtest
// checks on top of it are in tests/support/test_checks.h, so that the harness, the benchmarks and
// the fuzz targets can use these too.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace test_support {

// What ReadFileOrNoFile gives for a file that cannot be opened: it reads apart from an empty
// file in a failed comparison.
extern const char kNoFile[];

// What is left of an open file, from where it stands to its end; the file stays open.
std::string ReadRestOfFile(FILE* file);
// The file's bytes; empty when it cannot be opened, and *exists (if given) says which.
std::string ReadWholeFile(const std::string& path, bool* exists = NULL);
// The file's bytes, or kNoFile when it cannot be opened.
std::string ReadFileOrNoFile(const std::string& path);
// The content as the whole file, made or emptied first; false when any of it did not get there.
bool SaveWholeFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// The text with Windows line ends read as plain ones.
std::string Unix(const std::string& text);

// The separator of this build's paths.
#ifdef _WIN32
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

// A new empty folder below the temporary folder whose name starts with prefix; "" when none
// could be made. The POSIX build uses /tmp whatever TMPDIR says.
std::string MakeTempFolder(const char* prefix);
// Removes the folder and everything below it, read-only files and folders included; true when
// it is gone.
bool RemoveFolder(const std::string& folder);

// A stand-in for GetFullPathNameA that answers AnsweredWholePath whatever path it is asked
// about, as Windows answers: its length without the NUL, or the room it needs when it does not fit.
extern std::string AnsweredWholePath;
uint32_t AnswerWholePath(const char* path, uint32_t size, char* buffer);

// A folder of a test's own made the current directory; Leave goes back where the process was
// and removes the folder with all it holds.
class WorkFolder {
public:
  bool Enter(const char* prefix);
  // False when the process could not go back or the folder is not gone; a second Leave, or one
  // without an Enter, does nothing.
  bool Leave();
  const std::string& Folder() const { return folder_; }
  std::string PathOf(const char* name) const { return folder_ + kPathSeparator + name; }

private:
  std::string folder_, previous_;
};

} // namespace test_support

// Whole files and a test's own folders, on the POSIX build and the Windows build alike.
#include "tests/support/test_support.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace test_support {

// Reads and writes whole files through C stdio and gives a test a folder of its own as current
// directory. WorkFolder is written once, on top of helpers that each platform branch supplies:
// make a folder, remove a folder, get and set the current directory. The current directory belongs
// to the whole process, so Enter and Leave have to be paired. Failures come back as return values.
const char kNoFile[] = "<no file>";

// Appends by count, so NUL bytes in the file are kept: 10000 bytes arrive as 4096, 4096 and 1808,
// and the next read of 0 ends the loop.
std::string ReadRestOfFile(FILE* file) {
  std::string content;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
    content.append(chunk, got);
  return content;
}

std::string ReadWholeFile(const std::string& path, bool* exists) {
  // Binary mode keeps Windows from turning CR LF into LF, so callers see the bytes as they are on
  // disk.
  FILE* file = fopen(path.c_str(), "rb");
  if (exists) *exists = file != NULL;
  if (!file) return "";
  std::string content = ReadRestOfFile(file);
  fclose(file);
  return content;
}

std::string ReadFileOrNoFile(const std::string& path) {
  bool exists;
  std::string content = ReadWholeFile(path, &exists);
  return exists ? content : kNoFile;
}

bool SaveWholeFile(const std::string& path, const std::string& content) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool whole = fwrite(content.data(), 1, content.size(), file) == content.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, because buffered bytes may reach the disk, and fail, only there.
  return fclose(file) == 0 && whole;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Drops each CR, not just those before a LF: "a\rb" becomes "ab".
std::string Unix(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

#ifdef _WIN32

// The temporary folder's name is made unique by the time, the process and a count: the Wine
// prefix is shared by every run, and a name used before could meet a cached profile file.
std::string MakeTempFolder(const char* prefix) {
  // Tells apart folders made within the same second by one process: their names end in -1, -2 and
  // so on.
  static unsigned serial;
  char base[MAX_PATH];
  DWORD length = GetTempPathA(sizeof base, base);
  // A result as large as the buffer is the room needed, not a path written. The path ends in a
  // backslash, so the format below puts none before the prefix.
  if (length == 0 || length >= sizeof base) return "";
  char name[MAX_PATH + 64];
  snprintf(name, sizeof name, "%s%s-%lu-%lu-%u", base, prefix, (unsigned long)time(NULL),
           (unsigned long)GetCurrentProcessId(), ++serial);
  return CreateDirectoryA(name, NULL) ? name : "";
}

bool RemoveFolder(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!strcmp(entry.cFileName, ".") || !strcmp(entry.cFileName, "..")) continue;
      std::string path = folder + "\\" + entry.cFileName;
      // Windows refuses to delete a read-only file, so the attribute goes first. The test for a
      // folder below uses the attributes the search returned, which this call does not change.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveFolder(path);
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &entry));
    // The search has to be closed before the folder is removed, since an open search handle keeps
    // the folder in place.
    FindClose(search);
  }
  SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(folder.c_str());
  // Asks the file system instead of adding up the results of the deletions; a folder that never
  // existed counts as gone.
  return GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

static bool GetCurrentFolder(std::string* folder) {
  char path[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof path, path);
  if (length == 0 || length >= sizeof path) return false;
  *folder = path;
  return true;
}
static bool SetCurrentFolder(const std::string& folder) {
  return SetCurrentDirectoryA(folder.c_str()) != 0;
}

#else

std::string MakeTempFolder(const char* prefix) {
  // mkdtemp replaces the six X in place, so this string is both the template and the resulting
  // path.
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  return mkdtemp(&pattern[0]) ? pattern : "";
}

// A folder a test made read-only is made writable first, so that its entries can go.
bool RemoveFolder(const std::string& folder) {
  chmod(folder.c_str(), S_IRWXU);
  DIR* dir = opendir(folder.c_str());
  if (dir) {
    while (struct dirent* entry = readdir(dir)) {
      if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
      std::string path = folder + "/" + entry->d_name;
      struct stat info;
      // lstat does not follow links: a link to a folder is unlinked itself, and the folder it
      // points to keeps its content.
      if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        RemoveFolder(path);
      else
        unlink(path.c_str());
    }
    closedir(dir);
  }
  rmdir(folder.c_str());
  struct stat info;
  return lstat(folder.c_str(), &info) != 0;
}

static bool GetCurrentFolder(std::string* folder) {
  char path[4096];
  if (!getcwd(path, sizeof path)) return false;
  *folder = path;
  return true;
}
static bool SetCurrentFolder(const std::string& folder) { return chdir(folder.c_str()) == 0; }

#endif

bool WorkFolder::Enter(const char* prefix) {
  // A second Enter first gives up the earlier folder; otherwise that folder would be saved as
  // previous_ and never removed.
  Leave();
  if (!GetCurrentFolder(&previous_)) return false;
  folder_ = MakeTempFolder(prefix);
  if (folder_.empty()) return false;
  // If this fails, folder_ stays set, so Leave still removes the new folder.
  return SetCurrentFolder(folder_);
}

bool WorkFolder::Leave() {
  if (folder_.empty()) return true;
  // Going back comes first because Windows does not remove a folder that is a process's current
  // directory. Both results are taken before they are combined, so a failed return does not skip
  // the removal.
  bool back = SetCurrentFolder(previous_);
  bool gone = RemoveFolder(folder_);
  folder_.clear();
  return back && gone;
}

std::string AnsweredWholePath;
uint32_t AnswerWholePath(const char*, uint32_t size, char* buffer) {
  uint32_t length = (uint32_t)AnsweredWholePath.size();
  // The NUL needs room too: a path of 4 characters fits a size of 5 and gives 4, while a size of 4
  // gives 5 and leaves the buffer untouched.
  if (length + 1 > size) return length + 1;
  memcpy(buffer, AnsweredWholePath.c_str(), length + 1);
  return length;
}

} // namespace test_support

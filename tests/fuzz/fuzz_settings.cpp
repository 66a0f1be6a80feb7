// Fuzz target: any content of "tandemix.ini", then ReadSettings and WriteSettings of each
// module through the POSIX stand-in's profile functions. What must hold for every file:
// - the read never writes: the file keeps every byte, and nothing else appears in its folder;
// - Priority is within 0..4 after the read;
// - after WriteSettings every line of the file that is not one of the written keys is still
//   there, byte for byte and in its order, and nothing else appears in the folder;
// - a second ReadSettings gives back what was held, and a second WriteSettings changes nothing.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gauge/module_side.h"
#include "platform/posix/posix_standin.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/test_support.h"

namespace {

const char kTarget[] = "settings";
const char* const kServerKeys[] = {"SocketID", "MaxQueuedPackets", "Priority", "NonBlockingMode",
                                   "Interval"};
const char* const kClientKeys[] = {"SocketID", "MaxQueuedPackets", "Priority", "NonBlockingMode",
                                   "Interval", "Autostart",        "Stutters"};

char gFolder[256];
char gFilePath[300];

void Check(bool holds, const char* side, const char* what) {
  if (holds) return;
  char text[200];
  snprintf(text, sizeof text, "%s module: %s", side, what);
  ReportFuzzFailure(kTarget, text);
}

void SetUpOnce(void) {
  if (gFolder[0]) return;
  // A folder in memory where there is one: every write of the stand-in ends in an fsync.
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  snprintf(gFolder, sizeof gFolder, "%s/tandemix-fuzz-settings-XXXXXX", base);
  if (!mkdtemp(gFolder)) abort();
  snprintf(gFilePath, sizeof gFilePath, "%s/tandemix.ini", gFolder);
  PosixSetMessageBoxEcho(0);
}

void WriteFile(const std::string& content) {
  if (!test_support::SaveWholeFile(gFilePath, content)) abort();
}

std::string ReadFile(void) { return test_support::ReadWholeFile(gFilePath); }

// The folder holds the settings file and nothing else (no file left behind by a write).
bool FolderHoldsOnlyTheFile(void) {
  DIR* dir = opendir(gFolder);
  if (!dir) return false;
  bool only = true;
  while (struct dirent* e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    if (strcmp(e->d_name, "tandemix.ini") != 0) only = false;
  }
  closedir(dir);
  return only;
}

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
}
bool IsBreak(char c) { return c == '\n' || c == '\r'; }

struct Line {
  size_t begin, end; // the content, without its line ending
};

// The file's lines as the platform's reader splits them: at each LF; where no LF is left, at
// each CR.
std::vector<Line> SplitLines(const std::string& file) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < file.size()) {
    size_t stop = file.find('\n', at);
    if (stop == std::string::npos) stop = file.find('\r', at);
    if (stop == std::string::npos) stop = file.size();
    lines.push_back({at, stop});
    at = stop + 1;
  }
  return lines;
}

// Whether the line holds one of the keys WriteSettings stores (in whatever section): such a
// line may get a new value. A section header never does.
bool IsWrittenKeyLine(const std::string& file, const Line& line, const char* const* keys,
                      size_t keyCount) {
  size_t b = line.begin, e = line.end;
  if (b == 0 && file.compare(0, 3, "\xEF\xBB\xBF") == 0) b = 3;
  while (b < e && IsBlank((unsigned char)file[b]))
    ++b;
  while (e > b && IsBlank((unsigned char)file[e - 1]))
    --e;
  if (b >= e) return false;
  if (file[b] == '[' && file.find(']', b + 1) < e) return false;
  size_t nameEnd = file.find('=', b);
  if (nameEnd == std::string::npos || nameEnd > e) nameEnd = e;
  while (nameEnd > b && IsBlank((unsigned char)file[nameEnd - 1]))
    --nameEnd;
  for (size_t k = 0; k < keyCount; ++k) {
    size_t length = strlen(keys[k]);
    if (nameEnd - b == length && strncasecmp(file.data() + b, keys[k], length) == 0) return true;
  }
  return false;
}

// Every line of `before` that holds none of the keys is a whole line of `after`, in order.
bool UnknownLinesKept(const std::string& before, const std::string& after, const char* const* keys,
                      size_t keyCount) {
  size_t from = 0;
  for (const Line& line : SplitLines(before)) {
    if (IsWrittenKeyLine(before, line, keys, keyCount)) continue;
    std::string text = before.substr(line.begin, line.end - line.begin);
    size_t found = std::string::npos;
    for (size_t at = after.find(text, from); at != std::string::npos;
         at = after.find(text, at + 1)) {
      bool startsLine = at == 0 || IsBreak(after[at - 1]);
      size_t end = at + text.size();
      bool endsLine = end == after.size() || IsBreak(after[end]);
      if (startsLine && endsLine) {
        found = at;
        break;
      }
    }
    if (found == std::string::npos) return false;
    from = found + text.size() + 1;
    if (from > after.size()) from = after.size();
  }
  return true;
}

bool SameHeld(const SettingsSnapshot& a, const SettingsSnapshot& b, bool client) {
  bool same = a.socketId == b.socketId && a.maxQueuedPackets == b.maxQueuedPackets &&
              a.priority == b.priority && (a.nonBlockingMode != 0) == (b.nonBlockingMode != 0) &&
              a.interval == b.interval;
  if (client) same = same && a.autostart == b.autostart && a.stutters == b.stutters;
  return same;
}

// ReadSettings, then what the module holds.
void ReadHeld(const ModuleSide& module, SettingsSnapshot* held) {
  module.readSettings();
  module.snapshotSettings(held);
}

void RunSide(const std::string& content, const ModuleSide& module) {
  const bool client = &module == &kClientSide;
  const char* side = module.name;
  const char* const* keys = client ? kClientKeys : kServerKeys;
  size_t keyCount =
      client ? sizeof kClientKeys / sizeof *kClientKeys : sizeof kServerKeys / sizeof *kServerKeys;

  WriteFile(content);
  SettingsSnapshot held;
  ReadHeld(module, &held);
  Check(ReadFile() == content, side, "ReadSettings left the file as it was");
  Check(FolderHoldsOnlyTheFile(), side, "ReadSettings wrote nothing else");
  Check(held.priority >= 0 && held.priority <= 4, side, "Priority within 0..4 after a read");

  module.writeSettings();
  std::string written = ReadFile();
  Check(FolderHoldsOnlyTheFile(), side, "WriteSettings wrote nothing but the file");
  Check(UnknownLinesKept(content, written, keys, keyCount), side,
        "every line but the written keys kept byte for byte");

  SettingsSnapshot again;
  ReadHeld(module, &again);
  Check(SameHeld(held, again, client), side, "a second read gives back what was written");
  module.writeSettings();
  Check(ReadFile() == written, side, "a second write changes nothing");
}

} // namespace

int FuzzSettingsFile(const uint8_t* data, size_t size) {
  SetUpOnce();
  char previous[4096];
  if (!getcwd(previous, sizeof previous)) abort();
  // The server's file lies in the current directory, the client's at the drive's root: both
  // are the one file of the folder.
  if (chdir(gFolder) != 0) abort();
  PosixSetDriveRoot(gFolder);
  std::string content = size > 0 ? std::string((const char*)data, size) : std::string();
  RunSide(content, kServerSide);
  RunSide(content, kClientSide);
  PosixSetDriveRoot(NULL);
  if (chdir(previous) != 0) abort();
  return 0;
}

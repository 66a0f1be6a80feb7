// The monitor finds this PC's tandemix.ini where its module reads it: the file the setup
// recorded, else the master's place (the current folder), else the client's (the root of the
// current drive); or the file named with --settings. It reads SocketID, UdpTransport and
// BroadcastAddress as the modules do. The files here are a table the profile calls answer from.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "platform/platform.h"
#include "tools/monitor/monitor_settings.h"

namespace {

// path -> "Section/Key" -> value
std::map<std::string, std::map<std::string, std::string>> gFiles;

// Answers as the Windows call does: a buffer too small is left untouched and the size needed is
// returned, terminator included, else the length without it. Here a size of 6 returns 7 and copies
// nothing, while a size of 7 copies the folder and returns 6.
uint32_t AnswerCurrentFolder(uint32_t size, char* buffer) {
  const char folder[] = "C:\\FS9";
  if (sizeof folder > size) return sizeof folder;
  memcpy(buffer, folder, sizeof folder);
  return sizeof folder - 1;
}

// "\x" is on drive C:, as on a PC whose current drive is C:.
uint32_t AnswerDrivePath(const char* path, uint32_t size, char* buffer) {
  // The root's path "\tandemix.ini" becomes "C:\tandemix.ini", the spelling of kRoot; a path that
  // does not start with a backslash goes through unchanged.
  std::string whole = path[0] == '\\' ? std::string("C:") + path : std::string(path);
  if (whole.size() + 1 > size) return (uint32_t)whole.size() + 1;
  memcpy(buffer, whole.c_str(), whole.size() + 1);
  return (uint32_t)whole.size();
}

// A missing file and a missing key both give nullptr, so the callers fall back to the default for
// either. The pointer leads into gFiles and holds only until the table changes. Paths and keys
// must match the table's spelling exactly, upper and lower case included.
const std::string* FindValue(const char* section, const char* key, const char* path) {
  // The same drive rule as in AnswerDrivePath, so a file is found whether it is asked for from the
  // root or by its full path.
  std::string whole = path[0] == '\\' ? std::string("C:") + path : std::string(path);
  auto file = gFiles.find(whole);
  if (file == gFiles.end()) return nullptr;
  auto value = file->second.find(std::string(section) + "/" + key);
  return value == file->second.end() ? nullptr : &value->second;
}

uint32_t AnswerString(const char* section, const char* key, const char* defaultValue, char* buffer,
                      uint32_t size, const char* path) {
  const std::string* v = FindValue(section, key, path);
  // An absent key takes the caller's default, and a null default becomes empty text, since a
  // std::string must not be built from a null pointer.
  std::string text = v ? *v : std::string(defaultValue ? defaultValue : "");
  uint32_t n = (uint32_t)text.size() < size - 1 ? (uint32_t)text.size() : size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n;
}

uint32_t AnswerInt(const char* section, const char* key, int defaultValue, const char* path) {
  const std::string* v = FindValue(section, key, path);
  // Base 0 reads "8001" as decimal, a 0x prefix as hex and a leading 0 as octal. A value that is
  // there but holds no number gives 0, not the default. A default of -1 travels as 0xFFFFFFFF.
  return v ? (uint32_t)strtoul(v->c_str(), NULL, 0) : (uint32_t)defaultValue;
}

struct MonitorSettingsTest : ::testing::Test {
  void SetUp() override {
    gFiles.clear();
    OVERRIDE_PLATFORM_CALL(GetCurrentDirectoryA, AnswerCurrentFolder);
    OVERRIDE_PLATFORM_CALL(GetFullPathNameA, AnswerDrivePath);
    OVERRIDE_PLATFORM_CALL(GetPrivateProfileStringA, AnswerString);
    OVERRIDE_PLATFORM_CALL(GetPrivateProfileIntA, AnswerInt);
  }
  void TearDown() override {
    // The overrides live in a table the whole program shares, so without this a later test would
    // get its answers from here.
    RestorePlatformOverrides();
    gFiles.clear();
  }
};

// The folder in this path and the next must stay the one AnswerCurrentFolder gives, or lookups
// there miss the table.
const char kRecord[] = "C:\\FS9\\tandemix-setup.ini";
const char kHere[] = "C:\\FS9\\tandemix.ini";
const char kRoot[] = "C:\\tandemix.ini";

TEST_F(MonitorSettingsTest, EachPlaceInItsOrder) {
  // The longest list the modules keep (639 characters), and one character more.
  const std::string longestList = "10.0.0.255" + std::string(639 - 10, ',');
  // 10 characters of address and 629 commas make 639, so the added digit makes 640, the first
  // length that is refused.
  const std::string tooLong = longestList + "5";
  // The cases keep bare pointers, so both strings must outlive the table below.
  const char* kLongestList = longestList.c_str();
  const char* kTooLongList = tooLong.c_str();
  struct Case {
    const char* what;
    std::map<std::string, std::map<std::string, std::string>> files;
    const char* named; // --settings
    // With 0, path and where are still filled in: the last place looked at, or the file named.
    int found;
    const char* path;
    const char* where;
    // The number is kept to 16 bits: 73537 in the file is expected as 8001, which is 73537 -
    // 65536.
    unsigned socketId;
    // -1 means the file has no UdpTransport line, which differs from a written 0.
    int32_t udpTransport;
    // "*" is the result without a BroadcastAddress line; a list that is too long gives empty text
    // instead.
    const char* broadcast;
  };
  const Case cases[] = {
      {"no file anywhere",
       {},
       NULL,
       0,
       kRoot,
       "the client's place: the root of the current drive",
       8000,
       -1,
       "*"},
      {"a client's file at the root",
       {{kRoot, {{"Settings/SocketID", "8001"}, {"Settings/UdpTransport", "1"}}}},
       NULL,
       1,
       kRoot,
       "the client's place: the root of the current drive",
       8001,
       1,
       "*"},
      {"a master's file in the current folder, before the root's",
       {{kHere, {{"Settings/SocketID", "73537"}, {"Settings/BroadcastAddress", "10.0.0.255"}}},
        {kRoot, {{"Settings/SocketID", "8002"}}}},
       NULL,
       1,
       kHere,
       "the master's place: the current folder",
       8001,
       -1,
       "10.0.0.255"},
      {"a file of [Options] alone is no settings file",
       {{kHere, {{"Options/FSTime", "1"}}}, {kRoot, {{"Settings/Interval", "1"}}}},
       NULL,
       1,
       kRoot,
       "the client's place: the root of the current drive",
       8000,
       -1,
       "*"},
      {"the setup's record names the client's file",
       {{kRecord, {{"Settings/File", "D:\\tandemix.ini"}, {"Install/Role", "client"}}},
        {"D:\\tandemix.ini", {{"Settings/SocketID", "8003"}, {"Settings/UdpTransport", "0"}}},
        {kHere, {{"Settings/SocketID", "8004"}}}},
       NULL,
       1,
       "D:\\tandemix.ini",
       "the client's, as the setup recorded it",
       8003,
       0,
       "*"},
      {"the setup's record names the master's file",
       {{kRecord, {{"Settings/File", "E:\\FS9\\tandemix.ini"}, {"Install/Role", "master"}}},
        {"E:\\FS9\\tandemix.ini", {{"Settings/SocketID", "8005"}}}},
       NULL,
       1,
       "E:\\FS9\\tandemix.ini",
       "the master's, as the setup recorded it",
       8005,
       -1,
       "*"},
      {"a record whose file is gone: the places after it",
       {{kRecord, {{"Settings/File", "D:\\tandemix.ini"}, {"Install/Role", "client"}}},
        {kRoot, {{"Settings/SocketID", "8006"}}}},
       NULL,
       1,
       kRoot,
       "the client's place: the root of the current drive",
       8006,
       -1,
       "*"},
      {"--settings before every place",
       {{"F:\\mine.ini", {{"Settings/SocketID", "9000"}}}, {kHere, {{"Settings/SocketID", "1"}}}},
       "F:\\mine.ini",
       1,
       "F:\\mine.ini",
       "named with --settings",
       9000,
       -1,
       "*"},
      {"--settings of a file without settings: the defaults, not another place",
       {{kHere, {{"Settings/SocketID", "8007"}}}},
       "F:\\none.ini",
       0,
       "F:\\none.ini",
       "named with --settings",
       8000,
       -1,
       "*"},
      {"a BroadcastAddress longer than the modules keep is none",
       {{kRoot, {{"Settings/BroadcastAddress", kTooLongList}}}},
       NULL,
       1,
       kRoot,
       "the client's place: the root of the current drive",
       8000,
       -1,
       ""},
      {"the longest BroadcastAddress the modules keep, and a list of a few",
       {{kRoot, {{"Settings/BroadcastAddress", kLongestList}}}},
       NULL,
       1,
       kRoot,
       "the client's place: the root of the current drive",
       8000,
       -1,
       kLongestList},
      {"a list, as the server takes it",
       {{kRoot, {{"Settings/BroadcastAddress", "clients,192.168.100.255"}}}},
       NULL,
       1,
       kRoot,
       "the client's place: the root of the current drive",
       8000,
       -1,
       "clients,192.168.100.255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gFiles = c.files;
    MonitorSettings s;
    // Filled with a pattern, not zeros, so a field that FindMonitorSettings leaves unset cannot
    // pass by luck where 0 is expected.
    memset(&s, 0x5A, sizeof s);
    FindMonitorSettings(c.named, &s);
    EXPECT_EQ(s.found, c.found);
    EXPECT_STREQ(s.path, c.path);
    EXPECT_STREQ(s.where, c.where);
    EXPECT_EQ(s.socketId, c.socketId);
    EXPECT_EQ(s.udpTransport, c.udpTransport);
    EXPECT_STREQ(s.broadcastAddress, c.broadcast);
  }
}

TEST_F(MonitorSettingsTest, TheLineSaysWhichFileWasRead) {
  struct Case {
    std::map<std::string, std::map<std::string, std::string>> files;
    // Nonzero adds a note after the SocketID, but the number printed remains the one from the
    // file.
    int socketIdGiven;
    const char* line;
  };
  // The transport wording has three forms, for 1, no line and 0, and 0 also brings a second line.
  // Without a file the text ends after the default SocketID.
  const Case cases[] = {
      {{{kRoot, {{"Settings/SocketID", "8001"}, {"Settings/UdpTransport", "1"}}}},
       0,
       "settings: C:\\tandemix.ini (the client's place: the root of the current drive): "
       "SocketID 8001, UDP, BroadcastAddress *\n"},
      {{{kRoot, {{"Settings/SocketID", "8001"}}}},
       1,
       "settings: C:\\tandemix.ini (the client's place: the root of the current drive): "
       "SocketID 8001 (--socket-id given instead), no UdpTransport line: IPX where the PC has "
       "it, else UDP, BroadcastAddress *\n"},
      {{{kHere, {{"Settings/UdpTransport", "0"}}}},
       0,
       "settings: C:\\FS9\\tandemix.ini (the master's place: the current folder): SocketID 8000, "
       "IPX (UdpTransport=0), BroadcastAddress *\n"
       "  this PC's module is on IPX (UdpTransport=0): this listener hears UDP (and Reports "
       "over IPX where the PC has it)\n"},
      {{},
       0,
       "settings: no tandemix.ini with [Settings] found (looked last at C:\\tandemix.ini, the "
       "client's place: the root of the current drive): SocketID 8000\n"},
  };
  for (const Case& c : cases) {
    gFiles = c.files;
    MonitorSettings s;
    FindMonitorSettings(NULL, &s);
    // Capture starts after the search, so the comparison covers just what PrintMonitorSettings
    // writes. GoogleTest allows one stdout capture at a time, so each round must fetch its text
    // before the next begins.
    testing::internal::CaptureStdout();
    PrintMonitorSettings(&s, c.socketIdGiven);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

} // namespace

// The settings tests that hold for both modules, compiled once per module: the including file
// is one module's source (its define comes from the build) and defines SETTINGS_SUITE (the test
// suite's name) first.
// Each side's expectations come from kModuleIsClient; the tests run against the POSIX stand-in
// in a folder of their own (the host's current directory and the drive root both lie in it).
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/common/profile_cases.h"
#include "tests/common/settings_cases.h"
#include "tests/common/write_failure_text.h"
#include "tests/support/test_checks.h"

#ifndef SETTINGS_SUITE
#error "define SETTINGS_SUITE before including this file"
#endif

namespace MODULE_NAMESPACE {
namespace settings_tests {

using test_support::FileExists;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// The file's lines, each with its line ending, split as Windows splits them.
inline std::vector<std::string> SplitLines(const std::string& file) {
  char separator = file.find('\n') != std::string::npos ? '\n' : '\r';
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < file.size()) {
    size_t stop = file.find(separator, at);
    size_t next = stop == std::string::npos ? file.size() : stop + 1;
    lines.push_back(file.substr(at, next - at));
    at = next;
  }
  return lines;
}

inline bool MentionsWrittenKey(const std::string& line) {
  for (const KeyDefault* key : SideKeys())
    if (strcasestr(line.c_str(), key->key)) return true;
  return false;
}

// What the module holds before any code of it has run: this test file's own initialisation
// runs before main and before any test, and sees the record and the path as the module was
// loaded, which only constant initialisation can have filled.
static const Held kHeldAtLoad = HeldNow();
static const std::string kPathAtLoad = SettingsPath;

// A folder with the host's current directory ("cwd") and the drive root ("root") in it.
class SETTINGS_SUITE : public ::testing::Test {
protected:
  void SetUp() override {
    RestorePlatformDefaults();
    folder_ = test_support::MakeTempFolder("tandemix-settings");
    ASSERT_FALSE(folder_.empty());
    root_ = folder_ + "/root";
    cwd_ = folder_ + "/cwd";
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(cwd_.c_str(), 0755), 0);
    ASSERT_NE(getcwd(savedCwd_, sizeof savedCwd_), nullptr);
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    PosixSetDriveRoot(root_.c_str());
    ResetHeldSettings();
  }
  void TearDown() override {
    RemoveFakePlatform();
    if (chdir(savedCwd_) != 0) ADD_FAILURE() << "cannot go back to " << savedCwd_;
    PosixSetDriveRoot(NULL);
    if (!test_support::RemoveFolder(folder_)) ADD_FAILURE() << "could not remove " << folder_;
    ResetHeldSettings();
  }
  // The file this module's settings live in, as the stand-in maps the settings path.
  std::string SideFile() const { return (kModuleIsClient ? root_ : cwd_) + "/tandemix.ini"; }
  std::string folder_, root_, cwd_;
  char savedCwd_[4096];
};

TEST_F(SETTINGS_SUITE, HoldsTheDefaultsAtLoad) {
  Held expected = {8000, 100, 3, 0, kModuleIsClient ? 1 : 5, 0, 1, kUdpTransportUnset, "*"};
  EXPECT_EQ(kHeldAtLoad, expected);
  // The server's directory part is empty until the first read that gets the directory.
  EXPECT_EQ(kPathAtLoad, "\\tandemix.ini");
}

TEST_F(SETTINGS_SUITE, NoFileGivesTheDefaultsAndCreatesNone) {
  ModuleSettings.SocketID = 1;
  ModuleSettings.MaxQueuedPackets = 2;
  ModuleSettings.Priority = 0;
  ModuleSettings.NonBlockingMode = 1;
  ModuleSettings.Interval.store(77);
  ModuleSettings.Autostart = 1;
  ModuleSettings.Stutters.store(0);
  ModuleSettings.UdpTransport = 1;
  ModuleSettings.Report = 0;
  ReadSettings();
  Held expected = {8000,
                   100,
                   3,
                   0,
                   kModuleIsClient ? 1 : 5,
                   kModuleIsClient ? 0 : 1,
                   kModuleIsClient ? 1 : 0,
                   kUdpTransportUnset,
                   "*",
                   kModuleIsClient ? 1 : 0};
  EXPECT_EQ(HeldNow(), expected) << "the server has no Autostart, Stutters or Report to read";
  EXPECT_FALSE(FileExists(SideFile()));
  EXPECT_FALSE(FileExists(cwd_ + "/tandemix.ini"));
  EXPECT_FALSE(FileExists(root_ + "/tandemix.ini"));
}

TEST_F(SETTINGS_SUITE, LoadDefaultSettingsPutsBackTheDialogsDefaults) {
  ModuleSettings.SocketID = 1;
  ModuleSettings.MaxQueuedPackets = 2;
  ModuleSettings.Priority = 0;
  ModuleSettings.NonBlockingMode = 1;
  ModuleSettings.Interval.store(77);
  ModuleSettings.Autostart = 1;
  ModuleSettings.Stutters.store(0);
  ModuleSettings.UdpTransport = 1;
  snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "127.0.0.1");
  ModuleSettings.Report = 0;
  LoadDefaultSettings();
  Held expected = {8000, 100, 3, 0, kModuleIsClient ? 1 : 5, 0, 1, 1, "127.0.0.1", 0};
  EXPECT_EQ(HeldNow(), expected)
      << "UdpTransport, Report and BroadcastAddress come from the file alone";
}

TEST_F(SETTINGS_SUITE, ValuesAreCutAndPriorityCorrectedAsThisModuleDoes) {
  for (const HeldCase& row : kHeldCases) {
    ResetHeldSettings();
    WriteWholeFile(SideFile(), std::string("[Settings]\r\n") + row.key + "=" + row.text + "\r\n");
    ReadSettings();
    // The server keeps the values it has no key for.
    EXPECT_EQ(HeldValueOf(row.key), kModuleIsClient ? row.clientHolds : row.serverHolds)
        << row.key << "=" << row.text;
  }
}

// What WriteSettings stores for a value held.
TEST_F(SETTINGS_SUITE, WritesEachKeyInItsFormatAndOrder) {
  InstallFakePlatform();
  ReadSettings(); // forms the path
  ModuleSettings.SocketID = 4464;
  ModuleSettings.MaxQueuedPackets = -5;
  ModuleSettings.Priority = 4;
  ModuleSettings.NonBlockingMode = 5;
  ModuleSettings.Interval.store(65535);
  ModuleSettings.Autostart = 2;
  ModuleSettings.Stutters.store(-3);
  ModuleSettings.UdpTransport = 1;
  ClearFakeCalls();
  WriteSettings();
  const char* expected[][2] = {{"SocketID", "4464"},  {"MaxQueuedPackets", "-5"},
                               {"Priority", "4"},     {"NonBlockingMode", "1"},
                               {"Interval", "65535"}, {"Autostart", "2"},
                               {"Stutters", "-3"}};
  size_t count = kModuleIsClient ? 7 : 5;
  ASSERT_EQ(FakeCountCalls(kCallWritePrivateProfileStringA), (int)count);
  for (size_t i = 0; i < count; ++i) {
    const FakeCall* call = FakeFindCall(kCallWritePrivateProfileStringA, (int)i + 1);
    ASSERT_NE(call, nullptr);
    EXPECT_STREQ(call->text[0], "Settings");
    EXPECT_STREQ(call->text[1], expected[i][0]);
    EXPECT_STREQ(call->text[2], expected[i][1]);
  }
  EXPECT_EQ(FakeCallCount(), (int)count) << "WriteSettings calls nothing else";
  ModuleSettings.NonBlockingMode = 0;
  ClearFakeCalls();
  WriteSettings();
  EXPECT_STREQ(FakeFindCall(kCallWritePrivateProfileStringA, 4)->text[2], "0");
}

TEST_F(SETTINGS_SUITE, ReadsEveryKeyInOrderWithItsDefaultAndNeverWrites) {
  InstallFakePlatform();
  ClearFakeCalls();
  ReadSettings();
  std::vector<std::pair<std::string, int>> expected;
  if (kModuleIsClient) {
    expected = {{"SocketID", 8000}, {"MaxQueuedPackets", 100},
                {"Priority", 3},    {"NonBlockingMode", 0},
                {"Autostart", 0},   {"Interval", 1},
                {"Stutters", 1},    {"UdpTransport", kUdpTransportUnset}};
  } else {
    expected = {{"SocketID", 8000}, {"MaxQueuedPackets", 100},
                {"Priority", 3},    {"NonBlockingMode", 0},
                {"Interval", 5},    {"UdpTransport", kUdpTransportUnset}};
  }
  ASSERT_EQ(FakeCountCalls(kCallGetPrivateProfileIntA), (int)expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const FakeCall* call = FakeFindCall(kCallGetPrivateProfileIntA, (int)i + 1);
    EXPECT_STREQ(call->text[0], "Settings");
    EXPECT_STREQ(call->text[1], expected[i].first.c_str());
    EXPECT_EQ(call->args[0], expected[i].second) << expected[i].first;
    EXPECT_STREQ(call->text[2], SettingsPath);
  }
  // The keys read as text, after every integer key: the client's Report (a word), then the
  // address.
  std::vector<std::string> texts;
  if (kModuleIsClient) texts.push_back("Report");
  texts.push_back("BroadcastAddress");
  ASSERT_EQ(FakeCountCalls(kCallGetPrivateProfileStringA), (int)texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const FakeCall* call = FakeFindCall(kCallGetPrivateProfileStringA, (int)i + 1);
    EXPECT_STREQ(call->text[0], "Settings");
    EXPECT_STREQ(call->text[1], texts[i].c_str());
    EXPECT_STREQ(call->text[2], SettingsPath);
  }
  EXPECT_EQ(FakeCountCalls(kCallWritePrivateProfileStringA), 0);
  EXPECT_EQ(FakeCountCalls(kCallGetCurrentDirectoryA), kModuleIsClient ? 0 : 1);
  int lastInt = -1, firstText = -1;
  for (int i = 0; i < FakeCallCount(); ++i) {
    if (FakeCallAt(i)->call == kCallGetPrivateProfileIntA) lastInt = i;
    if (FakeCallAt(i)->call == kCallGetPrivateProfileStringA && firstText < 0) firstText = i;
  }
  EXPECT_GT(firstText, lastInt);
}

TEST_F(SETTINGS_SUITE, FirstWriteOnAFreshFileHoldsExactlyTheSectionAndKeys) {
  ReadSettings();
  ModuleSettings.UdpTransport = 1; // held, never written
  WriteSettings();
  std::string expected = "[Settings]\r\n";
  for (const KeyDefault* key : SideKeys())
    expected += std::string(key->key) + "=" + std::to_string(key->value) + "\r\n";
  EXPECT_EQ(ReadWholeFile(SideFile()), expected);
}

static void HoldAutostart3(void) { ModuleSettings.Autostart = 3; }
static void HoldStutters9(void) { ModuleSettings.Stutters.store(9); }

TEST_F(SETTINGS_SUITE, ValuesWrittenComeBackAsWritten) {
  // A value that reads back as it stands would pass with its line left alone: such a row then
  // changes the held value and writes again, and the new value must replace the line.
  struct Row {
    const char* key;
    const char* text;
    const char* written;
    void (*changeHeld)(void);
    const char* changedText;
  } rows[] = {
      {"SocketID", "70000", "4464", NULL, NULL},
      {"NonBlockingMode", "5", "1", NULL, NULL},
      {"NonBlockingMode", "-2", "1", NULL, NULL},
      {"Interval", "65541", "5", NULL, NULL},
      {"Priority", "9", kModuleIsClient ? "1" : "3", NULL, NULL},
      {"Autostart", "2", kModuleIsClient ? "2" : NULL, HoldAutostart3, "3"},
      {"Stutters", "7", kModuleIsClient ? "7" : NULL, HoldStutters9, "9"},
  };
  for (const Row& row : rows) {
    std::string original = std::string("[Settings]\r\n") + row.key + "=" + row.text + "\r\n";
    WriteWholeFile(SideFile(), original);
    ReadSettings();
    WriteSettings();
    std::string after = ReadWholeFile(SideFile());
    if (row.written) {
      EXPECT_NE(after.find(std::string("\r\n") + row.key + "=" + row.written + "\r\n"),
                std::string::npos)
          << row.key << "=" << row.text << " gave\n"
          << after;
    } else {
      EXPECT_NE(after.find(original), std::string::npos) << "the server leaves " << row.key;
    }
    if (!row.changeHeld) continue;
    row.changeHeld();
    WriteSettings();
    after = ReadWholeFile(SideFile());
    std::string changed = std::string("\r\n") + row.key + "=" + row.changedText + "\r\n";
    if (row.written) {
      EXPECT_NE(after.find(changed), std::string::npos)
          << row.key << " held as " << row.changedText << " gave\n"
          << after;
      EXPECT_EQ(after.find(std::string("\r\n") + row.key + "=" + row.text + "\r\n"),
                std::string::npos)
          << "the line of " << row.key << " is replaced, not added to:\n"
          << after;
    } else {
      EXPECT_NE(after.find(original), std::string::npos)
          << "the server leaves " << row.key << " whatever it holds";
    }
  }
}

TEST_F(SETTINGS_SUITE, TransportKeysAreReadButNeverWritten) {
  const std::string original =
      "[Settings]\r\nUdpTransport=1\r\nBroadcastAddress = 127.255.255.255\r\nReport=0\r\n";
  WriteWholeFile(SideFile(), original);
  ModuleSettings.Report = 5;
  ReadSettings();
  EXPECT_EQ(ModuleSettings.UdpTransport, 1);
  EXPECT_STREQ(ModuleSettings.BroadcastAddress, "127.255.255.255");
  EXPECT_EQ(ModuleSettings.Report, kModuleIsClient ? 0 : 5) << "the server has no Report key";
  ModuleSettings.UdpTransport = 0;
  ModuleSettings.Report = 1;
  snprintf(ModuleSettings.BroadcastAddress, sizeof ModuleSettings.BroadcastAddress, "1.2.3.4");
  WriteSettings();
  std::string after = ReadWholeFile(SideFile());
  EXPECT_EQ(after.compare(0, original.size(), original), 0) << after;

  // The field holds a list of 32 dotted destinations and more; the longest text it keeps.
  const std::string longest = "10.0.0.255" + std::string(kBroadcastAddressSize - 1 - 10, ',');
  struct Row {
    std::string line;
    std::string held;
  } rows[] = {
      {"BroadcastAddress=\"127.255.255.255\"", "127.255.255.255"}, // quotes go, as on Windows
      {"BroadcastAddress=127.1", "127.1"},                         // kept as read
      {"BroadcastAddress=not an address", "not an address"},
      {"BroadcastAddress=", ""},
      // Kept as read, whatever the start makes of it: a list, or text that is no address.
      {"BroadcastAddress=127.255.255.2555", "127.255.255.2555"},
      {"BroadcastAddress=10.0.0.255.extra.text.longer.than.sixty.four.characters.here.x",
       "10.0.0.255.extra.text.longer.than.sixty.four.characters.here.x"},
      {"BroadcastAddress=10.0.0.1,10.0.0.2,clients", "10.0.0.1,10.0.0.2,clients"},
      {"BroadcastAddress=" + longest, longest},
      // Too long for the field: not cut to a shorter, perhaps valid, list.
      {"BroadcastAddress=" + longest + "5", ""},
      {"BroadcastAddress=" + longest + std::string(200, '9'), ""},
  };
  for (const Row& row : rows) {
    WriteWholeFile(SideFile(), std::string("[Settings]\r\n") + row.line + "\r\n");
    ReadSettings();
    EXPECT_STREQ(ModuleSettings.BroadcastAddress, row.held.c_str()) << row.line.substr(0, 60);
  }
}

// Every hand-edited file of the profile table, as this module's settings file: a read and a
// write keep every line the module doesn't own, byte for byte and in order.
TEST_F(SETTINGS_SUITE, HandEditedFilesKeepEveryUnknownLine) {
  for (size_t i = 0; i < kProfileCaseCount; ++i) {
    const ProfileCase& row = kProfileCases[i];
    if (!row.fileExists) continue;
    SCOPED_TRACE(row.name);
    std::string original = ExpandProfileText(row.content);
    WriteWholeFile(SideFile(), original);
    ReadSettings();
    Held read = HeldNow();
    WriteSettings();
    std::string after = ReadWholeFile(SideFile());
    std::vector<std::string> before = SplitLines(original), now = SplitLines(after);
    size_t at = 0, changed = 0;
    for (const std::string& line : before) {
      size_t found = at;
      while (found < now.size() && now[found] != line)
        ++found;
      if (found < now.size()) {
        at = found + 1;
        continue;
      }
      ++changed;
      EXPECT_TRUE(MentionsWrittenKey(line)) << "lost a line: " << line;
    }
    EXPECT_LE(changed, SideKeys().size());
    ReadSettings();
    EXPECT_EQ(HeldNow(), read) << "the file gives back what was held";
  }
}

TEST_F(SETTINGS_SUITE, AFailedWriteChangesNothing) {
  const std::string original = "[Settings]\r\nSocketID=8001\r\n; mine\r\n";
  WriteWholeFile(SideFile(), original);
  ASSERT_EQ(chmod(SideFile().c_str(), 0444), 0);
  ReadSettings();
  ModuleSettings.SocketID = 1234;
  ModuleSettings.Interval.store(9);
  Held held = HeldNow();
  PosixSetMessageBoxEcho(0);
  PosixResetSystemRecord();
  WriteSettings();
  PosixSetMessageBoxEcho(1);
  EXPECT_EQ(PosixReadSystemRecord().messageBoxes, 1) << "said once, changing nothing";
  EXPECT_NE(strstr(PosixReadSystemRecord().lastMessageText, "(error 5: access denied)."), nullptr);
  EXPECT_EQ(ReadWholeFile(SideFile()), original);
  EXPECT_EQ(HeldNow(), held);
  ReadSettings();
  EXPECT_EQ(ModuleSettings.SocketID, 8001) << "the next read brings back what the file holds";
}

// Which calls of one write fail, and what the write then shows: every call is still made in
// its order; one box follows the last call and names the first failed call's error.
TEST_F(SETTINGS_SUITE, AFailedWriteIsSaidOnceAfterItsLastCall) {
  struct Case {
    const char* label;
    int firstFailing, secondFailing; // occurrences of the write's calls; 0: none
    int firstError, secondError;
  };
  const int last = kModuleIsClient ? 7 : 5;
  const Case cases[] = {
      {"none fails", 0, 0, 0, 0},
      {"the first fails", 1, 0, 5, 0},
      {"the last fails", last, 0, 32, 0},
      {"two fail: the first's error", 2, 4, 3, 5},
      {"an error without words: its number", 1, 0, 1450, 0},
  };
  ReadSettings();
  // The stand-in's whole path of the file: the drive root's folder or the current directory.
  char whole[4096];
  PosixMapPath(SettingsPath, whole, sizeof whole);
  const std::string wholePath = whole;
  ASSERT_EQ(wholePath[0], '/');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFakePlatform();
    ClearFakeCalls();
    if (c.firstFailing)
      FakeScriptResult(kCallWritePrivateProfileStringA, c.firstFailing, 0, c.firstError);
    if (c.secondFailing)
      FakeScriptResult(kCallWritePrivateProfileStringA, c.secondFailing, 0, c.secondError);
    WriteSettings();
    int count = FakeCallCount();
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
      names.push_back(FakeCallAt(i)->name);
    const FakeCall* box = FakeFindCall(kCallMessageBoxA, 1);
    std::string text = box ? box->text[0] : "";
    std::string caption = box ? box->text[1] : "";
    intptr_t style = box ? box->args[0] : 0;
    int boxes = FakeCountCalls(kCallMessageBoxA);
    RemoveFakePlatform();

    EXPECT_EQ(std::count(names.begin(), names.end(), "WritePrivateProfileStringA"), last);
    if (!c.firstFailing) {
      EXPECT_EQ(boxes, 0);
      continue;
    }
    ASSERT_EQ(boxes, 1);
    EXPECT_EQ(names.back(), "MessageBoxA") << "after the write's last call";
    EXPECT_EQ(text, ExpectedWriteFailureText(wholePath, c.firstError));
    EXPECT_EQ(caption, kModuleTitle);
    EXPECT_EQ(style, 0x30);
  }
}

// The longest whole path Windows may give, with each error: the message holds it whole, and
// its advice to the last word.
TEST_F(SETTINGS_SUITE, TheWriteMessageHoldsTheLongestPathWhole) {
  std::string& longestPath = test_support::AnsweredWholePath;
  longestPath = "C:\\" + std::string(kWholeSettingsPathSize - 1 - 16, 'd') + "\\tandemix.ini";
  ASSERT_EQ(longestPath.size(), kWholeSettingsPathSize - 1);
  for (uint32_t error : {5u, 3u, 32u, 4294967295u}) {
    SCOPED_TRACE(error);
    InstallFakePlatform();
    OVERRIDE_PLATFORM_CALL(GetFullPathNameA, test_support::AnswerWholePath);
    std::vector<char> text(kWriteFailureTextSize);
    FormWriteFailureText(error, text.data(), kWriteFailureTextSize);
    RemoveFakePlatform();
    EXPECT_EQ(std::string(text.data()), ExpectedWriteFailureText(longestPath, error));
  }
  // A path longer than that room is shown as the module holds it.
  longestPath += "x";
  InstallFakePlatform();
  OVERRIDE_PLATFORM_CALL(GetFullPathNameA, test_support::AnswerWholePath);
  std::vector<char> text(kWriteFailureTextSize);
  FormWriteFailureText(5, text.data(), kWriteFailureTextSize);
  RemoveFakePlatform();
  EXPECT_EQ(std::string(text.data()), ExpectedWriteFailureText(SettingsPath, 5));
}

TEST_F(SETTINGS_SUITE, AWriteThatTheSystemRefusesGoesOnKeyByKey) {
  ReadSettings();
  InstallFakePlatform();
  FakeScriptResult(kCallWritePrivateProfileStringA, 1, 0, (int)kErrorAccessDenied);
  ModuleSettings.SocketID = 1234;
  Held held = HeldNow();
  WriteSettings();
  int boxes = FakeCountCalls(kCallMessageBoxA);
  RemoveFakePlatform();
  EXPECT_EQ(boxes, 1) << "the refusal is said";
  EXPECT_EQ(HeldNow(), held);
  std::string after = ReadWholeFile(SideFile());
  EXPECT_EQ(after.find("SocketID"), std::string::npos) << "the refused key is not there";
  EXPECT_NE(after.find("MaxQueuedPackets=100"), std::string::npos) << "the others are";
}

} // namespace settings_tests
} // namespace MODULE_NAMESPACE

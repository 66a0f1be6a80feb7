// The settings tests run against the platform's own profile functions (the Windows build under
// Wine), compiled once per module: the including file is one module's source and defines
// SETTINGS_SUITE first. The host's current directory is a folder of the
// test's own below the temporary folder, on drive C: (the test prefix's drive), so the client's
// file is C:\tandemix.ini and never the root of this machine's own file system.
#pragma once

#include <gtest/gtest.h>

#include <direct.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/common/write_failure_text.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "tests/common/profile_cases.h"
#include "tests/common/settings_cases.h"
#include "tests/support/test_checks.h"

#ifndef SETTINGS_SUITE
#error "define SETTINGS_SUITE before including this file"
#endif

namespace MODULE_NAMESPACE {
namespace settings_tests {

using test_support::FileExists;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

inline void RemoveFile(const std::string& path) {
  _chmod(path.c_str(), _S_IREAD | _S_IWRITE);
  remove(path.c_str());
}

// The module's message boxes, held back: a real one would wait for a click.
struct ShownBox {
  std::string text, caption;
  uint32_t style;
};
inline std::vector<ShownBox> gShownBoxes;
inline int RecordShownBox(const char* text, const char* caption, uint32_t style) {
  gShownBoxes.push_back({text, caption, style});
  return 1; // IDOK
}

class SETTINGS_SUITE : public ::testing::Test {
protected:
  void SetUp() override {
    RestorePlatformDefaults();
    gShownBoxes.clear();
    OVERRIDE_PLATFORM_CALL(MessageBoxA, RecordShownBox);
    base_ = test_support::MakeTempFolder("tandemix-settings");
    ASSERT_FALSE(base_.empty());
    cwd_ = base_ + "\\cwd";
    ASSERT_EQ(_mkdir(cwd_.c_str()), 0);
    uint32_t length = gPlatform.GetCurrentDirectoryA(sizeof savedCwd_, savedCwd_);
    ASSERT_TRUE(length > 0 && length < sizeof savedCwd_);
    ASSERT_EQ(_chdir(cwd_.c_str()), 0);
    RemoveFile(SideFile());
    ResetHeldSettings();
  }
  void TearDown() override {
    RemoveFile(SideFile());
    _rmdir(SideFile().c_str()); // the folder a test put in the file's place
    RemoveFile(cwd_ + "\\tandemix.ini");
    EXPECT_EQ(_chdir(savedCwd_), 0);
    test_support::RemoveFolder(base_);
    ResetHeldSettings();
  }
  std::string SideFile() const {
    return kModuleIsClient ? std::string("C:\\tandemix.ini") : cwd_ + "\\tandemix.ini";
  }
  std::string base_, cwd_;
  char savedCwd_[400];
};

TEST_F(SETTINGS_SUITE, NoFileGivesTheDefaultsAndCreatesNone) {
  ModuleSettings.SocketID = 1;
  ModuleSettings.Priority = 0;
  ModuleSettings.Interval.store(77);
  ReadSettings();
  // ResetHeldSettings leaves Report 0; only the client has the key to read.
  Held expected = {8000,
                   100,
                   3,
                   0,
                   kModuleIsClient ? 1 : 5,
                   0,
                   1,
                   kUdpTransportUnset,
                   "*",
                   kModuleIsClient ? 1 : 0};
  EXPECT_EQ(HeldNow(), expected);
  EXPECT_FALSE(FileExists(SideFile()));
}

TEST_F(SETTINGS_SUITE, ValuesAreCutAndPriorityCorrectedAsThisModuleDoes) {
  for (const HeldCase& row : kHeldCases) {
    ResetHeldSettings();
    WriteWholeFile(SideFile(), std::string("[Settings]\r\n") + row.key + "=" + row.text + "\r\n");
    ReadSettings();
    EXPECT_EQ(HeldValueOf(row.key), kModuleIsClient ? row.clientHolds : row.serverHolds)
        << row.key << "=" << row.text;
  }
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

TEST_F(SETTINGS_SUITE, ValuesReadAreWrittenBackCut) {
  WriteWholeFile(SideFile(),
                 "[Settings]\r\nSocketID=70000\r\nNonBlockingMode=5\r\nAutostart=2\r\n"
                 "Priority=7\r\nUdpTransport=1\r\nBroadcastAddress=127.255.255.255\r\n");
  ReadSettings();
  EXPECT_EQ(ModuleSettings.UdpTransport, 1);
  EXPECT_STREQ(ModuleSettings.BroadcastAddress, "127.255.255.255");
  WriteSettings();
  std::string entries = ListProfileEntries(ReadWholeFile(SideFile()));
  std::string expected =
      std::string("[Settings]\nSocketID=4464\nNonBlockingMode=1\nAutostart=2\n") +
      "Priority=" + (kModuleIsClient ? "1" : "3") +
      "\nUdpTransport=1\nBroadcastAddress=127.255.255.255\nMaxQueuedPackets=100\n" +
      "Interval=" + (kModuleIsClient ? "1" : "5") + (kModuleIsClient ? "\nStutters=1" : "");
  EXPECT_EQ(entries, expected);
}

TEST_F(SETTINGS_SUITE, AWriteToAReadOnlyFileChangesNothing) {
  const std::string original = "[Settings]\r\nSocketID=8001\r\n";
  WriteWholeFile(SideFile(), original);
  ASSERT_EQ(_chmod(SideFile().c_str(), _S_IREAD), 0);
  // Wine run by root writes read-only files all the same; there the platform gives no failure
  // to ignore (the stand-in's tests cover the module's side of it).
  if (gPlatform.WritePrivateProfileStringA("Probe", "Key", "1", SideFile().c_str())) {
    GTEST_SKIP() << "this platform writes read-only files (Wine run as root)";
  }
  ReadSettings();
  ModuleSettings.SocketID = 1234;
  Held held = HeldNow();
  WriteSettings();
  EXPECT_EQ(ReadWholeFile(SideFile()), original);
  EXPECT_EQ(HeldNow(), held);
  EXPECT_EQ(gShownBoxes.size(), 1u);
}

// Root writes read-only files under Wine: a folder of the file's name can't be written by
// anyone. Every call is still made; one box after the last names the path and the error.
TEST_F(SETTINGS_SUITE, AWriteToAFolderOfTheFilesNameIsSaidOnce) {
  ASSERT_EQ(_mkdir(SideFile().c_str()), 0);
  ReadSettings();
  ModuleSettings.SocketID = 1234;
  Held held = HeldNow();
  WriteSettings();
  ASSERT_EQ(gShownBoxes.size(), 1u);
  EXPECT_EQ(gShownBoxes[0].text, ExpectedWriteFailureText(SideFile(), 5));
  EXPECT_EQ(gShownBoxes[0].caption, kModuleTitle);
  EXPECT_EQ(gShownBoxes[0].style, 0x30u);
  EXPECT_EQ(HeldNow(), held);
  EXPECT_EQ(_rmdir(SideFile().c_str()), 0) << "the folder is still empty";
}

} // namespace settings_tests
} // namespace MODULE_NAMESPACE

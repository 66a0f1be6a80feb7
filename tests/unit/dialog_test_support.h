// What the native dialog tests share: a temporary folder that holds the settings file (as the
// server's current directory and the client's drive root), raw file reads, and the stand-in's
// view of the dialogs. The engine and request recorder is tests/support/dialog_recorder.h.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "resources/resource_ids.h"
#include "tests/support/test_checks.h"

namespace dialog_test {

using test_support::ReadFileOrNoFile;
using test_support::Unix;
using test_support::WriteWholeFile;

// A value of the settings file as the platform's reader sees it; "<missing>" when absent.
inline std::string ProfileValue(const char* windowsPath, const char* section, const char* key) {
  char value[64];
  gPlatform.GetPrivateProfileStringA(section, key, "<missing>", value, sizeof value, windowsPath);
  return value;
}

inline std::string DialogText(PlatformWindow dialog, int id) {
  char text[256];
  EXPECT_TRUE(PosixGetDialogText(dialog, id, text, sizeof text)) << "no control " << id;
  return text;
}

// A roll call line former that numbers the lines it forms, so the dialog's text tells how often
// the line was formed. A test sets gLinesFormed to 0 before it hands the former to the dialog.
inline int gLinesFormed = 0;
inline void FormNumberedLine(char* out, int size) {
  snprintf(out, (size_t)size, "line %d", ++gLinesFormed);
}

// A dialog just opened with FormNumberedLine has formed its line once and started one timer of
// its own, `timerId`; a tick of that timer forms the line again, a tick of any other does not.
inline void ExpectTheLineFormedOnOpenAndOnItsOwnTick(PlatformWindow dialog, uintptr_t timerId,
                                                     int timersBefore) {
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "line 1");
  EXPECT_EQ(PosixPendingTimerCount(), timersBefore + 1) << "the dialog's one timer";
  EXPECT_EQ(gPlatform.SendMessageA(dialog, kWmTimer, timerId, 0), 0);
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "line 2");
  gPlatform.SendMessageA(dialog, kWmTimer, timerId + 1, 0); // not the dialog's
  EXPECT_EQ(DialogText(dialog, IDC_ROLL_CALL_LINE), "line 2");
}

// The host's message loop brings the line's tick: within a second, a few on a loaded machine.
inline void PumpUntilTheLineIsNot(PlatformWindow dialog, const std::string& line) {
  for (int waited = 0; waited < 5000 && DialogText(dialog, IDC_ROLL_CALL_LINE) == line;
       waited += 100)
    PosixPumpMessages(100);
}

// A fresh folder for the settings file: the current directory and the drive root point at it.
class SettingsFolder {
public:
  void Enter() {
    ASSERT_TRUE(folder_.Enter("tandemix-dialog"));
    PosixSetDriveRoot(folder_.Folder().c_str());
  }
  void Leave() {
    if (folder_.Folder().empty()) return;
    PosixSetDriveRoot(NULL);
    EXPECT_TRUE(folder_.Leave());
  }
  std::string File() const { return folder_.PathOf("tandemix.ini"); }
  const std::string& Folder() const { return folder_.Folder(); }

private:
  test_support::WorkFolder folder_;
};

} // namespace dialog_test

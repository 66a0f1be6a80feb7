// Open and close a dialog of the real templates many times, each close in one of the ways a
// user has (OK, Cancel, the close box), and see that nothing stays behind: no window of this
// thread, no entry in the module's table of open dialogs, no handle, no USER or GDI object.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "resources/resource_ids.h"
#include "tests/wine/dialog_wine_support.h"

namespace dialogs_soak {

static const int kCycles = 1000;

inline BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*(int*)count;
  return TRUE;
}
inline int CountThreadWindows(void) {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, (LPARAM)&count);
  return count;
}

struct Footprint {
  int windows;
  DWORD handles, userObjects, gdiObjects;
};
inline Footprint TakeFootprint(void) {
  Footprint f;
  f.windows = CountThreadWindows();
  f.handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &f.handles);
  f.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  f.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  return f;
}

enum CloseWay { kCloseOk, kCloseCancel, kCloseBox };

// The figure of a passed soak, for scripts/extra-tests: one file per dialog in figures/.
inline void WriteFigure(const char* name, int cycles) {
  std::string folder = TANDEMIX_FIGURES_DIR;
  CreateDirectoryA(folder.c_str(), NULL);
  std::string path = folder + "\\dialogs-" + name + ".txt";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return;
  fprintf(f, "%s %d\n", name, cycles);
  fclose(f);
}

// Runs the cycles; `open` gives the dialog, `openCount` the module's table of open dialogs.
template <typename Open, typename OpenCount>
void CycleDialog(const char* name, Open open, OpenCount openCount, const CloseWay* ways,
                 int wayCount) {
  // One opening first: whatever Wine loads once (classes, fonts) is not counted as a leak.
  HWND first = open();
  ASSERT_NE(first, nullptr);
  dialog_wine::Click(first, IDC_CANCEL);
  dialog_wine::PumpMessages(20);
  Footprint before = TakeFootprint();
  int failedOpenings = 0, leftOpen = 0;
  for (int i = 0; i < kCycles; ++i) {
    HWND dialog = open();
    if (!dialog) {
      ++failedOpenings;
      continue;
    }
    switch (ways[i % wayCount]) {
    case kCloseOk: dialog_wine::Click(dialog, IDC_OK); break;
    case kCloseCancel: dialog_wine::Click(dialog, IDC_CANCEL); break;
    case kCloseBox: dialog_wine::PressCloseBox(dialog); break;
    }
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (IsWindow(dialog)) ++leftOpen;
  }
  dialog_wine::PumpMessages(50);
  Footprint after = TakeFootprint();
  EXPECT_EQ(failedOpenings, 0);
  EXPECT_EQ(leftOpen, 0) << "every close took the dialog down";
  EXPECT_EQ(openCount(), 0) << "the module's table of open dialogs is empty again";
  EXPECT_EQ(after.windows, before.windows) << "no window left behind";
  EXPECT_EQ(after.handles, before.handles) << "no handle left behind";
  EXPECT_EQ(after.userObjects, before.userObjects);
  EXPECT_EQ(after.gdiObjects, before.gdiObjects);
  printf("dialog soak: %s: %d openings and closings\n", name, kCycles);
  if (!::testing::Test::HasFailure()) WriteFigure(name, kCycles);
}

} // namespace dialogs_soak

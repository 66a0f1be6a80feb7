// What the Wine dialog tests share: the real templates from the built .gau files, real dialog
// windows driven by real messages, a private settings folder, and pictures of the dialogs.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "resources/dialog_layout.h"
#include "tests/support/test_checks.h"

namespace dialog_wine {

// Under Xvfb no window manager answers, and Wine waits two seconds for one whenever a shown
// window goes away. The windows of this test program are made unmanaged instead: Wine draws
// their frames itself and waits for nobody. This is Wine's setting per program, read when the
// program's first window opens, so it is made before main (a static's initialisation).
inline bool MakeWindowsUnmanaged(void) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return false; // not Wine
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
  if (length == 0 || length >= sizeof path) return false;
  const char* name = strrchr(path, '\\');
  name = name ? name + 1 : path;
  std::string key = std::string("Software\\Wine\\AppDefaults\\") + name + "\\X11 Driver";
  HKEY handle;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &handle,
                      NULL) != ERROR_SUCCESS)
    return false;
  bool done = RegSetValueExA(handle, "Managed", 0, REG_SZ, (const BYTE*)"N", 2) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return done;
}

// The module's .gau, loaded as a resource module: its templates, none of its code.
inline HMODULE GauResources(bool client) {
  static HMODULE modules[2];
  HMODULE& module = modules[client ? 1 : 0];
  if (!module) {
    std::string path =
        std::string(TANDEMIX_GAU_DIR) + (client ? "/tandemix_client.gau" : "/tandemix_server.gau");
    module = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
  }
  return module;
}

inline void PumpMessages(DWORD milliseconds) {
  DWORD end = GetTickCount() + milliseconds;
  MSG message;
  do {
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    Sleep(5);
  } while ((int)(end - GetTickCount()) > 0);
}

using test_support::ReadFileOrNoFile;
using test_support::Unix;
using test_support::WriteWholeFile;

// A folder of this process's own under the temporary folder, made the current directory.
class SettingsFolder {
public:
  void Enter() { ASSERT_TRUE(folder_.Enter("tandemix-dialog")) << folder_.Folder(); }
  void Leave() { folder_.Leave(); }
  std::string File() const { return folder_.PathOf("tandemix.ini"); }
  const std::string& Folder() const { return folder_.Folder(); }

private:
  test_support::WorkFolder folder_;
};

// A user's actions, as the messages Windows sends for them.
inline void Click(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0); }
inline void Type(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text); }
inline void PressCloseBox(HWND dialog) { SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }
inline bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
inline bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
inline std::string Text(HWND dialog, int id) {
  char text[256] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// ---- Pictures ----

typedef struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first
} Picture;

// What the dialog shows: its client area, or the whole window with caption and frame.
inline Picture TakePicture(HWND window, bool wholeWindow) {
  Picture picture;
  RECT r;
  if (wholeWindow)
    GetWindowRect(window, &r);
  else
    GetClientRect(window, &r);
  picture.width = r.right - r.left;
  picture.height = r.bottom - r.top;
  HDC source = wholeWindow ? GetWindowDC(window) : GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height; // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = NULL;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, source, 0, 0, SRCCOPY);
  GdiFlush();
  const uint32_t* p = (const uint32_t*)bits;
  picture.pixels.assign(p, p + (size_t)picture.width * picture.height);
  for (uint32_t& pixel : picture.pixels)
    pixel &= 0x00FFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return picture;
}

// A 24-bit BMP of the picture, for the pictures in the documentation.
inline bool SavePicture(const Picture& picture, const std::string& path) {
  int stride = (picture.width * 3 + 3) & ~3;
  std::vector<uint8_t> rows((size_t)stride * picture.height);
  for (int y = 0; y < picture.height; y++)
    for (int x = 0; x < picture.width; x++) {
      uint32_t pixel = picture.pixels[(size_t)y * picture.width + x];
      uint8_t* out = &rows[(size_t)(picture.height - 1 - y) * stride + 3 * x]; // bottom-up
      out[0] = pixel & 0xFF;
      out[1] = (pixel >> 8) & 0xFF;
      out[2] = (pixel >> 16) & 0xFF;
    }
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = picture.width;
  header.biHeight = picture.height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + (DWORD)rows.size();
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  fwrite(&file, sizeof file, 1, out);
  fwrite(&header, sizeof header, 1, out);
  fwrite(rows.data(), 1, rows.size(), out);
  fclose(out);
  return true;
}

// Whether anything was drawn inside a control's rectangle (its caption, frame, circle or box):
// a pixel that differs clearly from the dialog's face colour. Dialog units become pixels of the
// client area.
inline bool DrawnInside(HWND dialog, const Picture& client, const DialogControlLayout& control) {
  RECT r = {control.x, control.y, control.x + control.cx, control.y + control.cy};
  MapDialogRect(dialog, &r);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (int y = r.top; y < r.bottom && y < client.height; y++)
    for (int x = r.left; x < r.right && x < client.width; x++) {
      uint32_t pixel = client.pixels[(size_t)y * client.width + x];
      int difference = abs((int)((pixel >> 16) & 0xFF) - (int)GetRValue(face)) +
                       abs((int)((pixel >> 8) & 0xFF) - (int)GetGValue(face)) +
                       abs((int)(pixel & 0xFF) - (int)GetBValue(face));
      if (difference > 96) return true;
    }
  return false;
}

// Takes the dialog's picture, checks that each control with a caption shows something, and
// saves the whole window as NAME.bmp in the folder TANDEMIX_DIALOG_PICTURES names, if any.
inline void CheckAndSavePicture(HWND dialog, const DialogLayout& layout, const char* name) {
  PumpMessages(300); // let every control paint itself
  Picture client = TakePicture(dialog, false);
  ASSERT_GT(client.width, 0);
  for (int i = 0; i < layout.controlCount; i++) {
    const DialogControlLayout& control = layout.controls[i];
    if (control.caption[0] == '\0' && control.klass != kClassEdit) continue;
    EXPECT_TRUE(DrawnInside(dialog, client, control))
        << name << ": control " << i << " \"" << control.caption << "\" shows nothing";
  }
  const char* folder = getenv("TANDEMIX_DIALOG_PICTURES");
  if (folder && folder[0]) {
    EXPECT_TRUE(SavePicture(TakePicture(dialog, true), std::string(folder) + "\\" + name + ".bmp"));
  }
}

} // namespace dialog_wine

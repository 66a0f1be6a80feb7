// Walks the setup program's pages as a user would, under Wine: pictures each page (and the
// refusal of a folder without fs9.exe) into 24-bit BMP files, and prints what each page holds.
//   tandemix_setup_pages SETUP_EXE PICTURE_FOLDER AIRCRAFT_TO_CHOOSE
// Exit code: the setup's, or 10 when a page did not come.
#include <stdio.h>
#include <string.h>
#include <windows.h>

namespace {

const char kTitle[] = "Tandemix 2004 Setup";
const DWORD kPatience = 60000; // a page that takes longer than this has not come

char pictureFolder[MAX_PATH];

// The window as the screen shows it: 24-bit rows, bottom row first, as a BMP file holds them.
struct Picture {
  int width, height;
  DWORD size;
  unsigned char bits[4096 * 1024 * 3];
};

Picture shot, previous;

void TakePicture(HWND window, Picture* picture) {
  RECT r;
  GetWindowRect(window, &r);
  picture->width = r.right - r.left;
  picture->height = r.bottom - r.top;
  HDC source = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture->width;
  info.bmiHeader.biHeight = picture->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = NULL;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture->width, picture->height, source, 0, 0, SRCCOPY);
  GdiFlush();
  picture->size = (DWORD)(((picture->width * 3 + 3) & ~3) * picture->height);
  if (picture->size > sizeof picture->bits) picture->size = sizeof picture->bits;
  memcpy(picture->bits, bits, picture->size);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
}

// Whether the part of the picture that shows part (a page, or the whole box) holds more than
// one colour: the setup, another process, paints its page when it gets to it.
bool ShowsSomething(HWND window, HWND part, const Picture& picture) {
  RECT w, p;
  GetWindowRect(window, &w);
  GetWindowRect(part, &p);
  int stride = (picture.width * 3 + 3) & ~3;
  const unsigned char* first = NULL;
  for (int y = p.top - w.top; y < p.bottom - w.top && y < picture.height; ++y)
    for (int x = p.left - w.left; x < p.right - w.left && x < picture.width; ++x) {
      const unsigned char* pixel = picture.bits + (picture.height - 1 - y) * stride + 3 * x;
      if (!first) first = pixel;
      if (memcmp(first, pixel, 3) != 0) return true;
    }
  return false;
}

// Pictures the window once part shows something and two looks 100 ms apart agree.
void SavePicture(HWND window, HWND part, const char* name) {
  TakePicture(window, &previous);
  for (int tries = 0; tries < 100; ++tries) {
    Sleep(100);
    TakePicture(window, &shot);
    if (ShowsSomething(window, part, shot) && shot.size == previous.size &&
        memcmp(shot.bits, previous.bits, shot.size) == 0)
      break;
    previous = shot;
  }
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = shot.width;
  header.biHeight = shot.height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + shot.size;
  char path[MAX_PATH * 2];
  snprintf(path, sizeof path, "%s\\%s.bmp", pictureFolder, name);
  FILE* out = fopen(path, "wb");
  if (out) {
    fwrite(&file, sizeof file, 1, out);
    fwrite(&header, sizeof header, 1, out);
    fwrite(shot.bits, 1, shot.size, out);
    fclose(out);
  }
  printf("picture %s %dx%d\n", name, shot.width, shot.height);
}

// Waits for a condition, pumping nothing of its own: the setup is another process.
template <typename Condition> bool WaitFor(Condition condition) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > kPatience) return false;
    Sleep(20);
  }
  return true;
}

HWND Page(HWND setup) { return FindWindowExA(setup, NULL, "#32770", NULL); }

// The page after previous, once it shows and its Next button can be pressed.
HWND WaitForPage(HWND setup, HWND previous, const char* name) {
  HWND page = NULL;
  bool came = WaitFor([&] {
    page = Page(setup);
    return page && page != previous && IsWindowVisible(page) &&
           IsWindowEnabled(GetDlgItem(setup, IDOK));
  });
  if (!came) printf("page %s did not come\n", name);
  return came ? page : NULL;
}

// Prints the texts of a page's controls, one line each.
BOOL CALLBACK PrintControl(HWND control, LPARAM name) {
  char kind[64] = "", text[512] = "";
  GetClassNameA(control, kind, sizeof kind);
  // Another process's control: WM_GETTEXT asks the control itself (GetWindowText would not).
  SendMessageA(control, WM_GETTEXT, sizeof text, (LPARAM)text);
  if (text[0]) printf("%s %s: %s\n", (const char*)name, kind, text);
  if (_stricmp(kind, "ListBox") == 0) {
    int count = (int)SendMessageA(control, LB_GETCOUNT, 0, 0);
    int chosen = (int)SendMessageA(control, LB_GETSELCOUNT, 0, 0);
    printf("%s list: %d items, %d chosen\n", (const char*)name, count, chosen < 0 ? 0 : chosen);
  }
  return TRUE;
}

void Next(HWND setup) { PostMessageA(GetDlgItem(setup, IDOK), BM_CLICK, 0, 0); }

HWND FindChild(HWND page, const char* kind) { return FindWindowExA(page, NULL, kind, NULL); }

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    printf("usage: tandemix_setup_pages SETUP_EXE PICTURE_FOLDER AIRCRAFT\n");
    return 2;
  }
  snprintf(pictureFolder, sizeof pictureFolder, "%s", argv[2]);
  char command[MAX_PATH * 2];
  snprintf(command, sizeof command, "\"%s\"", argv[1]);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    printf("cannot start %s\n", argv[1]);
    return 10;
  }
  HWND setup = NULL;
  if (!WaitFor([&] { return (setup = FindWindowA("#32770", kTitle)) != NULL; })) return 10;

  const char* names[] = {"role", "folder", "aircraft", "install", "done"};
  HWND page = NULL;
  for (int i = 0; i < 5; ++i) {
    page = WaitForPage(setup, page, names[i]);
    if (!page) return 10;
    EnumChildWindows(page, PrintControl, (LPARAM)names[i]);
    char picture[64];
    snprintf(picture, sizeof picture, "setup_%s", names[i]);
    SavePicture(setup, page, picture);
    if (i == 1) {
      // A folder without fs9.exe is refused: the box, then the page again.
      HWND field = FindChild(page, "Edit");
      char kept[MAX_PATH] = "";
      SendMessageA(field, WM_GETTEXT, sizeof kept, (LPARAM)kept);
      SetWindowTextA(field, "C:\\windows");
      Next(setup);
      HWND box = NULL;
      if (!WaitFor([&] {
            box = FindWindowA("#32770", kTitle);
            return box && box != setup;
          }))
        return 10;
      EnumChildWindows(box, PrintControl, (LPARAM) "refusal");
      SavePicture(box, box, "setup_no_fs9");
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      if (!WaitFor([&] { return !IsWindow(box); })) return 10;
      printf("folder still shown: %s\n", Page(setup) == page ? "yes" : "no");
      SetWindowTextA(field, kept);
    }
    if (i == 2) {
      HWND list = FindChild(page, "ListBox");
      int item = (int)SendMessageA(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)argv[3]);
      SendMessageA(list, LB_SETSEL, TRUE, item);
    }
    if (i == 4) {
      // The offer to delete the Block rules for fs9.exe, taken.
      HWND offer = FindChild(page, "Button");
      if (offer) SendMessageA(offer, BM_CLICK, 0, 0);
      printf("done offer: %s\n", offer ? "taken" : "none");
    }
    Next(setup);
  }
  WaitForSingleObject(process.hProcess, kPatience);
  DWORD code = 10;
  GetExitCodeProcess(process.hProcess, &code);
  printf("setup exit code %lu\n", code);
  return (int)code;
}

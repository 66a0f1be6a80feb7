// Walks the setup program's pages as a user would, under Wine: pictures each page (and the
// refusal of a folder without fs9.exe) into 24-bit BMP files, and prints what each page holds.
//   tandemix_setup_pages SETUP_EXE PICTURE_FOLDER AIRCRAFT[;AIRCRAFT...] [READ_ONLY_FILE]
// The role page is read before and after a click on "A client"; the aircraft are chosen by
// their folder, the list showing "title (folder)". READ_ONLY_FILE is made read-only once the
// aircraft are chosen, before the install: a panel that turns read-only in between.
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

// The page after previous, once it shows and (unless it waits for a choice) its Next button
// can be pressed.
HWND WaitForPage(HWND setup, HWND previous, const char* name, bool nextEnabled) {
  HWND page = NULL;
  bool came = WaitFor([&] {
    page = Page(setup);
    return page && page != previous && IsWindowVisible(page) &&
           (!nextEnabled || IsWindowEnabled(GetDlgItem(setup, IDOK)));
  });
  if (!came) printf("page %s did not come\n", name);
  return came ? page : NULL;
}

char text[16384];

// The text's line ends as " | ", so that a control's text is one line of the output.
void PrintOneLine(const char* name, const char* kind, const char* what) {
  printf("%s %s: ", name, kind);
  for (const char* c = what; *c; ++c) {
    if (c[0] == '\r' && c[1] == '\n') {
      printf(" | ");
      ++c;
    } else {
      putchar(*c);
    }
  }
  printf("\n");
}

// Whether a multi-line edit wraps its lines: no sideways scrolling, and more lines shown than
// the text has (the last page's lines are longer than its width).
bool Wraps(HWND edit, const char* what) {
  LONG style = GetWindowLongA(edit, GWL_STYLE);
  int lines = 1;
  for (const char* c = what; *c; ++c)
    if (*c == '\n') ++lines;
  int shown = (int)SendMessageA(edit, EM_GETLINECOUNT, 0, 0);
  return (style & ES_MULTILINE) && !(style & ES_AUTOHSCROLL) && !(style & WS_HSCROLL) &&
         shown > lines;
}

// A list item's text. Asked for in UTF-16: Wine hands another process a list's items so even when
// both sides are ANSI programs. Letters this code page cannot spell come out as '?'.
const char* ItemText(HWND list, int item) {
  static WCHAR wide[4096];
  wide[0] = 0;
  if (SendMessageW(list, LB_GETTEXTLEN, item, 0) < (LRESULT)(sizeof wide / sizeof wide[0]))
    SendMessageW(list, LB_GETTEXT, item, (LPARAM)wide);
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
  return text;
}

// Prints the texts of a page's controls, one line each, and each item of a list.
BOOL CALLBACK PrintControl(HWND control, LPARAM name) {
  char kind[64] = "";
  text[0] = 0;
  GetClassNameA(control, kind, sizeof kind);
  // Another process's control: WM_GETTEXT asks the control itself (GetWindowText would not).
  SendMessageA(control, WM_GETTEXT, sizeof text, (LPARAM)text);
  if (text[0]) PrintOneLine((const char*)name, kind, text);
  if (_stricmp(kind, "Edit") == 0 && (GetWindowLongA(control, GWL_STYLE) & ES_MULTILINE))
    printf("%s wraps: %s\n", (const char*)name, Wraps(control, text) ? "yes" : "no");
  if (_stricmp(kind, "ListBox") == 0) {
    int count = (int)SendMessageA(control, LB_GETCOUNT, 0, 0);
    int chosen = (int)SendMessageA(control, LB_GETSELCOUNT, 0, 0);
    printf("%s list: %d items, %d chosen\n", (const char*)name, count, chosen < 0 ? 0 : chosen);
    for (int i = 0; i < count; ++i)
      printf("%s item: %s\n", (const char*)name, ItemText(control, i));
  }
  return TRUE;
}

const char* RoleChosen(HWND page) {
  HWND button = NULL;
  while ((button = FindWindowExA(page, button, "Button", NULL)) != NULL) {
    if (SendMessageA(button, BM_GETCHECK, 0, 0) != BST_CHECKED) continue;
    SendMessageA(button, WM_GETTEXT, sizeof text, (LPARAM)text);
    return strstr(text, "&master") ? "master" : "client";
  }
  return "none";
}

// The item of the list whose text ends with "(folder)", or is the folder alone.
int FindAircraft(HWND list, const char* folder) {
  char tail[MAX_PATH + 2];
  snprintf(tail, sizeof tail, "(%s)", folder);
  int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    ItemText(list, i);
    size_t n = strlen(text), t = strlen(tail);
    if (strcmp(text, folder) == 0 || (n >= t && strcmp(text + n - t, tail) == 0)) return i;
  }
  return -1;
}

void Next(HWND setup) { PostMessageA(GetDlgItem(setup, IDOK), BM_CLICK, 0, 0); }

HWND FindChild(HWND page, const char* kind) { return FindWindowExA(page, NULL, kind, NULL); }

} // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    printf("usage: tandemix_setup_pages SETUP_EXE PICTURE_FOLDER AIRCRAFT[;AIRCRAFT...] "
           "[READ_ONLY_FILE]\n");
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
    page = WaitForPage(setup, page, names[i], i != 0);
    if (!page) return 10;
    char picture[64];
    snprintf(picture, sizeof picture, "setup_%s", names[i]);
    SavePicture(setup, page, picture);
    EnumChildWindows(page, PrintControl, (LPARAM)names[i]);
    if (i == 0) {
      // Nothing is chosen until the user clicks: Next waits for the click.
      HWND next = GetDlgItem(setup, IDOK);
      printf("role chosen: %s, Next: %s\n", RoleChosen(page),
             IsWindowEnabled(next) ? "enabled" : "disabled");
      HWND client = NULL;
      while ((client = FindWindowExA(page, client, "Button", NULL)) != NULL) {
        SendMessageA(client, WM_GETTEXT, sizeof text, (LPARAM)text);
        if (strstr(text, "&client")) break;
      }
      if (!client) return 10;
      PostMessageA(client, BM_CLICK, 0, 0);
      bool enabled = WaitFor([&] { return IsWindowEnabled(next) != FALSE; });
      printf("role clicked: Next: %s, chosen: %s\n", enabled ? "enabled" : "disabled",
             RoleChosen(page));
    }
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
      char folders[1024];
      snprintf(folders, sizeof folders, "%s", argv[3]);
      for (char* folder = strtok(folders, ";"); folder; folder = strtok(NULL, ";")) {
        int item = FindAircraft(list, folder);
        printf("aircraft choose %s: item %d\n", folder, item);
        if (item >= 0) SendMessageA(list, LB_SETSEL, TRUE, item);
      }
      if (argc == 5) {
        BOOL made = SetFileAttributesA(argv[4], FILE_ATTRIBUTE_READONLY);
        printf("made read-only: %s\n", made ? "yes" : "no");
      }
    }
    Next(setup);
  }
  WaitForSingleObject(process.hProcess, kPatience);
  DWORD code = 10;
  GetExitCodeProcess(process.hProcess, &code);
  printf("setup exit code %lu\n", code);
  return (int)code;
}

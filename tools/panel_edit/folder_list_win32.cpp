// Listing folders on Windows. The NT family keeps names in UTF-16: FindFirstFileA would hand a
// name the ANSI code page cannot spell over with '?' in it, which opens nothing, so the names
// are read wide and each is tried through the code page and back. The 95 family keeps ANSI
// names and has only stubs of the wide calls (ERROR_CALL_NOT_IMPLEMENTED): there the A calls
// list every name, and every name is spellable.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "tools/panel_edit/folder_list.h"

const char kPathSeparator = '\\';

namespace {

bool IsDotName(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

bool SameWide(const WCHAR* a, const WCHAR* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

bool ListWide(const char* pattern, FolderVisitor visit, void* context, bool* notThere) {
  WCHAR widePattern[MAX_PATH + 4];
  if (!MultiByteToWideChar(CP_ACP, 0, pattern, -1, widePattern, MAX_PATH + 4)) return false;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(widePattern, &found);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true; // nothing in it, not even "."
    *notThere = error != ERROR_CALL_NOT_IMPLEMENTED;
    return false;
  }
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    char name[MAX_PATH * 2];
    BOOL usedDefault = FALSE;
    int n =
        WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, name, sizeof name, NULL, &usedDefault);
    if (n == 0 || IsDotName(name)) continue;
    // Best-fit letters ("ł" as "l") come back as another name: only the round trip tells.
    WCHAR back[MAX_PATH];
    bool spellable = !usedDefault &&
                     MultiByteToWideChar(CP_ACP, 0, name, -1, back, MAX_PATH) != 0 &&
                     SameWide(back, found.cFileName);
    visit(context, name, spellable);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return true;
}

} // namespace

bool IsFolder(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ListSubfolders(const char* root, FolderVisitor visit, void* context) {
  char pattern[MAX_PATH + 4];
  int n = snprintf(pattern, sizeof pattern, "%s\\*", root);
  if (n < 0 || (size_t)n >= sizeof pattern) return false;
  bool notThere = false;
  if (ListWide(pattern, visit, context, &notThere)) return true;
  if (notThere) return false;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotName(found.cFileName))
      visit(context, found.cFileName, true);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return true;
}

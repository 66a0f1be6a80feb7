// The POSIX stand-in for listing folders. Names are UTF-8; the stand-in's ANSI code page is
// Latin-1 (close to Windows-1252, the code page of the Western Windows): a name with a letter
// beyond U+00FF, or bytes that are not UTF-8, is one it cannot spell.
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "tools/panel_edit/folder_list.h"

const char kPathSeparator = '/';

namespace {

bool IsLatin1Spellable(const char* name) {
  const unsigned char* p = (const unsigned char*)name;
  while (*p) {
    if (*p < 0x80) {
      ++p;
    } else if ((p[0] == 0xC2 || p[0] == 0xC3) && (p[1] & 0xC0) == 0x80) {
      p += 2;
    } else {
      return false;
    }
  }
  return true;
}

} // namespace

bool IsFolder(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool ListSubfolders(const char* root, FolderVisitor visit, void* context) {
  DIR* dir = opendir(root);
  if (!dir) return false;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    std::string path = std::string(root) + "/" + entry->d_name;
    if (IsFolder(path.c_str())) visit(context, entry->d_name, IsLatin1Spellable(entry->d_name));
  }
  closedir(dir);
  return true;
}

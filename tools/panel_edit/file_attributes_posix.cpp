// The POSIX stand-in for the read-only attribute: no write bit for the owner. Unlike a failed
// open, this holds for root too.
#include <sys/stat.h>

#include "tools/panel_edit/panel_file.h"

bool IsFileReadOnly(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && (status.st_mode & S_IWUSR) == 0;
}

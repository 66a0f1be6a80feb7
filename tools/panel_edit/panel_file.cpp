// panel.cfg on disk: read whole, edited in memory, written back in place (so the file keeps its
// rights), with panel.cfg.before-tandemix kept from before the first edit.
#include "tools/panel_edit/panel_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Follows alias= links from the given panel.cfg until it reaches one with a [Window00] section,
// then adds or removes the switch line there. EditPanelFile drives it all: each hop loads a file,
// probes it with AddSwitchLine and, if the section is missing, has MakeAliasPath build the next
// path. The loop leaves the final file's path and bytes behind, and the real edit works from
// these. Disk is touched only after the edit reports a change, the read-only check passes and, for
// an add, a backup exists.
enum { kPathRoom = 1024, kAliasHops = 4 };

const char kBackupSuffix[] = ".before-tandemix";

// On success the caller owns *bytes and must free it; they carry no closing NUL, so *size goes
// with them. On failure neither output is set.
bool ReadWholeFile(const char* path, char** bytes, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  size_t room = 65536, used = 0;
  char* buffer = (char*)malloc(room);
  while (buffer) {
    used += fread(buffer + used, 1, room - used, f);
    // A short read means end of file or an error, which ferror tells apart below. A file of
    // exactly 65536 bytes fills the buffer, so it grows to 131072 and the next read returns 0.
    if (used < room) break;
    room *= 2;
    char* bigger = (char*)realloc(buffer, room);
    if (!bigger) free(buffer);
    buffer = bigger;
  }
  bool ok = buffer && !ferror(f);
  fclose(f);
  if (!ok) {
    free(buffer);
    return false;
  }
  *bytes = buffer;
  *size = used;
  return true;
}

bool WriteWholeFile(const char* path, const char* bytes, size_t size) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes, 1, size, f) == size;
  // fclose comes first so the file is closed even after a short write; it also flushes, so a full
  // disk may show only here.
  return fclose(f) == 0 && ok;
}

// A file that cannot be opened for reading counts as missing.
bool FileExists(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f) fclose(f);
  return f != NULL;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder part of path, without its last separator: "" when there is none.
void CutLastPart(char* path) {
  size_t n = strlen(path);
  while (n > 0 && !IsSeparator(path[n - 1]))
    --n;
  while (n > 0 && IsSeparator(path[n - 1]))
    --n;
  path[n] = '\0';
}

// Aircraft\<plane>\panel\panel.cfg with alias=<other>\panel uses Aircraft\<other>\panel\panel.cfg.
bool MakeAliasPath(const char* from, const char* alias, char* to, size_t room) {
  char aircraft[kPathRoom];
  if (strlen(from) >= sizeof aircraft) return false;
  strcpy(aircraft, from);
  for (int i = 0; i < 3; ++i)
    CutLastPart(aircraft); // panel.cfg, panel, <plane>
  // With no folder left, as for a bare "panel.cfg", the separator is dropped: a leading "/" would
  // point at the root.
  int n = snprintf(to, room, "%s%s%s%cpanel.cfg", aircraft, aircraft[0] ? "/" : "", alias, '/');
  if (n < 0 || (size_t)n >= room) return false;
#ifdef _WIN32
  for (char* c = to; *c; ++c)
    if (*c == '/') *c = '\\';
#else
  for (char* c = to; *c; ++c)
    if (*c == '\\') *c = '/';
#endif
  // "c172\panel\" and "c172\panel" name the same folder.
  char* doubled = strstr(to, "//");
  if (!doubled) doubled = strstr(to, "\\\\");
  // strlen(doubled) is the length of the tail after the first separator plus its NUL.
  if (doubled) memmove(doubled, doubled + 1, strlen(doubled));
  return true;
}

// The format must hold exactly one %s, which path fills.
PanelFileResult Refuse(char* message, size_t room, const char* format, const char* path) {
  snprintf(message, room, format, path);
  return kPanelFileRefused;
}

} // namespace

PanelFileResult EditPanelFile(const char* path, PanelCommand command, PanelModule module,
                              char* message, size_t messageRoom) {
  char current[kPathRoom];
  if (strlen(path) >= sizeof current)
    return Refuse(message, messageRoom, "path too long: %s", path);
  strcpy(current, path);
  char* text = NULL;
  size_t size = 0;
  for (int hop = 0;; ++hop) {
    if (!ReadWholeFile(current, &text, &size))
      return Refuse(message, messageRoom, "cannot read %s", current);
    char alias[kPathRoom];
    char next[kPathRoom];
    PanelEditOutcome probe;
    size_t ignored;
    int number;
    char* scratch = (char*)malloc(size + kPanelLineRoom);
    if (!scratch) {
      free(text);
      return Refuse(message, messageRoom, "out of memory reading %s", current);
    }
    // A trial run for remove as well: only its outcome counts, to learn whether this file has
    // [Window00].
    probe = AddSwitchLine(text, size, module, scratch, &ignored, &number);
    free(scratch);
    if (probe != kPanelNoWindow00) break;
    bool aliased = FindPanelAlias(text, size, alias, sizeof alias);
    free(text);
    text = NULL;
    if (!aliased) return Refuse(message, messageRoom, "%s has no [Window00] section", current);
    // At most four aliases are followed, so panels that name each other end in a refusal instead
    // of an endless loop.
    if (hop == kAliasHops || !MakeAliasPath(current, alias, next, sizeof next))
      return Refuse(message, messageRoom, "%s: its alias= leads to no panel", current);
    if (!FileExists(next)) {
      snprintf(message, messageRoom, "%s names the panel %s, which has no panel.cfg", current,
               alias);
      return kPanelFileRefused;
    }
    strcpy(current, next);
  }

  char* edited = (char*)malloc(size + kPanelLineRoom);
  if (!edited) {
    free(text);
    return Refuse(message, messageRoom, "out of memory editing %s", current);
  }
  size_t editedSize = 0;
  int number = -1;
  PanelEditOutcome outcome = command == kPanelAdd
                                 ? AddSwitchLine(text, size, module, edited, &editedSize, &number)
                                 : RemoveSwitchLine(text, size, module, edited, &editedSize);
  PanelFileResult result = kPanelFileUnchanged;
  if (outcome == kPanelOtherModule) {
    result =
        Refuse(message, messageRoom,
               "%s already carries the other module's switch: one PC runs one of the two", current);
  } else if (outcome == kPanelChanged && IsFileReadOnly(current)) {
    result =
        Refuse(message, messageRoom, "%s is read-only: clear its read-only box first", current);
  } else if (outcome == kPanelChanged) {
    char backup[kPathRoom + sizeof kBackupSuffix];
    snprintf(backup, sizeof backup, "%s%s", current, kBackupSuffix);
    // The backup is written before the panel, so a failure here leaves the panel untouched. An
    // existing one is kept, or a later add would replace the earliest copy.
    if (command == kPanelAdd && !FileExists(backup) && !WriteWholeFile(backup, text, size)) {
      result = Refuse(message, messageRoom, "cannot write the backup %s", backup);
    } else if (!WriteWholeFile(current, edited, editedSize)) {
      result = Refuse(message, messageRoom, "cannot write %s", current);
    } else {
      result = kPanelFileChanged;
    }
  }
  if (result != kPanelFileRefused) snprintf(message, messageRoom, "%s", current);
  free(edited);
  free(text);
  return result;
}

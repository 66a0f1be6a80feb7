// panel.cfg on disk: read whole, edited in memory, written back in place (so the file keeps its
// rights), with panel.cfg.before-tandemix kept from before the first edit.
#include "tools/panel_edit/panel_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Finds the panel.cfg that counts, has the edit built in memory, and only then decides whether to
// report, refuse or write. EditPanelFile drives it: ReadPanelFollowingAlias walks from alias to
// alias and hands back the bytes, the edit fills a second buffer, and the original bytes stay
// whole for the backup. The report is shared by the steps: its path is the file being looked at
// and later the one written, and its detail holds the last text put there, so a refusal has to
// come after the description. At most kAliasHops aliases are followed, which also ends a loop.
enum { kAliasHops = 4 };

const char kBackupSuffix[] = ".before-tandemix";

bool ReadWholeFile(const char* path, char** bytes, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  size_t room = 65536, used = 0;
  char* buffer = (char*)malloc(room);
  // A full buffer may mean there is more to come, so it is doubled and read again: a file of
  // exactly 65536 bytes takes a second fread that returns 0. An empty file gives a buffer that is
  // not null and size 0.
  while (buffer) {
    used += fread(buffer + used, 1, room - used, f);
    if (used < room) break;
    room *= 2;
    char* bigger = (char*)realloc(buffer, room);
    // A failed realloc leaves the old block allocated, so it is freed here; the null buffer then
    // ends the loop.
    if (!bigger) free(buffer);
    buffer = bigger;
  }
  // A read error gives a short count just as the end of the file does; only ferror tells them
  // apart.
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
  // fclose comes first so that the file is closed after a short fwrite too. It also flushes, so a
  // full disk may show only in its result.
  return fclose(f) == 0 && ok;
}

// True only when the file can be opened for reading: an alias target that this user may not read
// counts as having no panel.cfg.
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
  // Drops a whole run of separators, so "a//b" becomes "a". Without any separator the loop above
  // has already reached 0 and the result is "".
  while (n > 0 && IsSeparator(path[n - 1]))
    --n;
  path[n] = '\0';
}

// Aircraft\<plane>\panel\panel.cfg with alias=<other>\panel uses Aircraft\<other>\panel\panel.cfg.
bool MakeAliasPath(const char* from, const char* alias, char* to, size_t room) {
  char aircraft[kPanelPathRoom];
  if (strlen(from) >= sizeof aircraft) return false;
  strcpy(aircraft, from);
  for (int i = 0; i < 3; ++i)
    CutLastPart(aircraft); // panel.cfg, panel, <plane>
  int n = snprintf(to, room, "%s%s%s%cpanel.cfg", aircraft, aircraft[0] ? "/" : "", alias, '/');
  // snprintf returns the length it needed, so a result cut short is caught here instead of naming
  // some other file.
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
  // strlen(doubled) is one more than the length of the tail being moved, so the terminating zero
  // moves along with it.
  if (doubled) memmove(doubled, doubled + 1, strlen(doubled));
  return true;
}

// format takes exactly one string; callers with a fixed reason pass "%s" and the reason as value.
// It fills only detail, so the caller still has to free its buffers.
PanelFileResult Refuse(PanelFileReport* report, const char* format, const char* value) {
  // A long path may cut the line short; what to do comes first in none of them, so it is the
  // path that is cut.
  if (snprintf(report->detail, sizeof report->detail, format, value) < 0) report->detail[0] = 0;
  return kPanelFileRefused;
}

// " (Main Panel)" after a window's name, or nothing when it has no title.
void FormatWindow(const PanelEditReport& edit, char* text, size_t room) {
  snprintf(text, room, "[Window%02d]%s%s%s", edit.window, edit.title[0] ? " (" : "", edit.title,
           edit.title[0] ? ")" : "");
}

void DescribeAdd(const PanelEditReport& edit, PanelEditOutcome outcome, PanelFileReport* report) {
  char window[128];
  FormatWindow(edit, window, sizeof window);
  snprintf(report->detail, sizeof report->detail, "%sgauge%02d in %s%s",
           outcome == kPanelUnchanged ? "the switch is already there: " : "", edit.gauge, window,
           edit.ownWindow ? ", a window of its own: no 2D window is shown when the aircraft loads"
                          : "");
}

void DescribeRemove(const PanelEditReport& edit, PanelEditOutcome outcome,
                    PanelFileReport* report) {
  char window[128];
  FormatWindow(edit, window, sizeof window);
  // An unchanged removal leaves the window and gauge numbers at -1, so the window text formatted
  // above is not used here.
  if (outcome == kPanelUnchanged) {
    snprintf(report->detail, sizeof report->detail, "no switch of this module to take off");
  } else if (edit.ownWindow) {
    snprintf(report->detail, sizeof report->detail,
             "%s, the switch's own window, taken away with its title", window);
  } else {
    int n = snprintf(report->detail, sizeof report->detail, "gauge%02d taken out of %s", edit.gauge,
                     window);
    // n is the length the first part needed. The tail is added only if that part fitted; otherwise
    // the offset would lie beyond the buffer.
    if (edit.movedDown > 0 && n > 0 && (size_t)n < sizeof report->detail)
      snprintf(report->detail + n, sizeof report->detail - n,
               ", %d gauge line%s after it moved down by one", edit.movedDown,
               edit.movedDown == 1 ? "" : "s");
  }
}

PanelFileResult RefuseEdit(const PanelEditReport& edit, PanelEditOutcome outcome,
                           PanelFileReport* report) {
  char window[128];
  FormatWindow(edit, window, sizeof window);
  if (outcome == kPanelOtherModule) {
    snprintf(report->detail, sizeof report->detail,
             "it already carries the other module's switch (gauge%02d in %s), and one PC runs "
             "one of the two. Take that one off first (uninstall it, or choose that role here)",
             edit.gauge, window);
  } else {
    // For a window with gauge00 and gauge02, missingGauge is 1 and unreadGauge is 2: the user is
    // told that gauge02 becomes gauge01, or goes.
    snprintf(report->detail, sizeof report->detail,
             "gauge%02d in %s is never read: the simulator stops at the missing gauge%02d. "
             "Number that window's gauge lines from gauge00 without a gap (gauge%02d becomes "
             "gauge%02d, or goes), then run the setup again",
             edit.unreadGauge, window, edit.missingGauge, edit.unreadGauge, edit.missingGauge);
  }
  return kPanelFileRefused;
}

// Reads the panel.cfg that path leads to, following alias= lines; false with the report filled.
bool ReadPanelFollowingAlias(const char* path, PanelFileReport* report, char** text, size_t* size) {
  snprintf(report->path, sizeof report->path, "%s", path);
  for (int hop = 0;; ++hop) {
    if (!ReadWholeFile(report->path, text, size)) {
      snprintf(report->detail, sizeof report->detail,
               "cannot read it. Check that the file is there and that this user may read it");
      return false;
    }
    char alias[kPanelPathRoom];
    char next[kPanelPathRoom];
    // An alias counts only in a file with no window and no virtual cockpit section, so a panel
    // with windows of its own ends the walk here.
    if (!FindPanelAlias(*text, *size, alias, sizeof alias)) return true;
    // alias is a copy, so the bytes it came from can go before it is used.
    free(*text);
    *text = NULL;
    // hop counts the aliases already followed: four are taken, and an alias in the fifth file read
    // is refused.
    if (hop == kAliasHops || !MakeAliasPath(report->path, alias, next, sizeof next)) {
      Refuse(report,
             "its alias=%s leads to no panel (from alias to alias without end). Mend the alias= "
             "line in its [fltsim] section",
             alias);
      return false;
    }
    if (!FileExists(next)) {
      Refuse(report,
             "its alias= names %s, which has no panel.cfg. Mend the alias= line in its [fltsim] "
             "section, or install the aircraft it names",
             alias);
      return false;
    }
    // The path moves on only once the next file is known to exist, so a refusal above names the
    // file whose alias= line needs mending.
    snprintf(report->path, sizeof report->path, "%s", next);
  }
}

} // namespace

PanelFileResult EditPanelFile(const char* path, PanelCommand command, PanelModule module,
                              PanelFileReport* report) {
  report->detail[0] = '\0';
  if (strlen(path) >= sizeof report->path) {
    snprintf(report->path, sizeof report->path, "%.*s", (int)sizeof report->path - 1, path);
    return Refuse(report, "%s", "its path is too long. Move the simulator to a shorter path");
  }
  char* text = NULL;
  size_t size = 0;
  if (!ReadPanelFollowingAlias(path, report, &text, &size)) return kPanelFileRefused;
  const char* current = report->path;
  // An add makes the text longer, hence the extra room; a removal does not.
  char* edited = (char*)malloc(size + kPanelEditRoom);
  if (!edited) {
    free(text);
    return Refuse(report, "%s", "there is not enough memory to edit it. Close other programs");
  }
  size_t editedSize = 0;
  PanelEditReport edit;
  // A check runs the same add as kPanelAdd, so it meets the same gaps and windows. Unless the
  // outcome is kPanelChanged, edited is not filled and must not be written.
  PanelEditOutcome outcome = command == kPanelRemove
                                 ? RemoveSwitchLine(text, size, module, edited, &editedSize, &edit)
                                 : AddSwitchLine(text, size, module, edited, &editedSize, &edit);
  PanelFileResult result = kPanelFileUnchanged;
  // A check asks about either module, so the other module's switch counts as already there instead
  // of being refused.
  if (command == kPanelCheck && outcome == kPanelOtherModule) outcome = kPanelUnchanged;
  if (command == kPanelRemove) DescribeRemove(edit, outcome, report);
  if (command != kPanelRemove) DescribeAdd(edit, outcome, report);
  // Replaces the description just written. The read-only test below applies only to a real change:
  // a read-only file that already has the switch is reported as unchanged.
  if (command != kPanelRemove && (outcome == kPanelOtherModule || outcome == kPanelGaugeGap)) {
    result = RefuseEdit(edit, outcome, report);
  } else if (outcome == kPanelChanged && IsFileReadOnly(current)) {
    // Made before any write, whatever the command: as root (or an administrator) a write would
    // succeed, and the user's read-only box says to leave the file as it is.
    result = Refuse(report, "%s",
                    "the file is read-only. Clear its read-only box (Explorer, Properties), then "
                    "run the setup again");
  } else if (outcome == kPanelChanged && command == kPanelCheck) {
    result = kPanelFileChanged;
  } else if (outcome == kPanelChanged) {
    // The suffix's size includes its terminating zero, so even the longest path that report->path
    // can hold fits with the suffix.
    char backup[kPanelPathRoom + sizeof kBackupSuffix];
    snprintf(backup, sizeof backup, "%s%s", current, kBackupSuffix);
    // The backup is written before panel.cfg is opened for writing, and if it fails the panel
    // stays as it was. A backup that exists is kept, so a later add does not replace it, and a
    // removal makes none.
    if (command == kPanelAdd && !FileExists(backup) && !WriteWholeFile(backup, text, size)) {
      result = Refuse(report,
                      "its backup %s cannot be written. Let this user write to the panel folder, "
                      "then run the setup again",
                      backup);
    } else if (!WriteWholeFile(current, edited, editedSize)) {
      result = Refuse(report, "%s",
                      "the file cannot be written. Let this user write to it, then run the setup "
                      "again");
    } else {
      result = kPanelFileChanged;
    }
  }
  free(edited);
  free(text);
  return result;
}

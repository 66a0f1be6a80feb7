// aircraft.cfg read as the simulator reads it for the panels: every [fltsim.N] section is one
// variant of the aircraft, and its panel= names the panel folder that variant loads.
#include "tools/panel_edit/aircraft_text.h"

#include <stdio.h>
#include <string.h>

#include "tools/panel_edit/ini_lines.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool SameFolder(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  // The loop stops at the shorter name's end, so "panel" against "panel.a" compares a terminator
  // with '.' and differs.
  return *a == *b;
}

// An empty range stands for a missing panel= as well, so callers pass 0, 0 for it.
void KeepFolder(AircraftVariants* v, const char* text, size_t from, size_t to) {
  // Stripped before the empty test, so "" in quotes also gives "panel"; a lone quote is too short
  // to count as a pair.
  if (to - from >= 2 && text[from] == '"' && text[to - 1] == '"') {
    ++from;
    --to;
  }
  char folder[kPanelFolderRoom];
  int n = from == to ? snprintf(folder, sizeof folder, "panel")
                     : snprintf(folder, sizeof folder, "panel.%.*s", (int)(to - from), text + from);
  // snprintf returns the full length wanted: after "panel." a value of 121 bytes fits, 122 does
  // not.
  if (n < 0 || (size_t)n >= sizeof folder) {
    v->folderTooLong = true;
    return;
  }
  for (int i = 0; i < v->folderCount; ++i)
    if (SameFolder(v->folders[i], folder)) return;
  if (v->folderCount < kMaxPanelFolders) strcpy(v->folders[v->folderCount++], folder);
}

} // namespace

void ReadAircraftVariants(const char* text, size_t size, AircraftVariants* v) {
  memset(v, 0, sizeof *v);
  bool inVariant = false, hasPanel = false;
  IniLine line;
  for (size_t pos = 0; ReadIniLine(text, size, pos, &line); pos = line.end) {
    size_t a, b, c, d;
    if (ReadIniSectionName(text, line, &a, &b)) {
      // A missing panel= is known only once the next header ends the section, so this settles the
      // previous variant before its flags are reset.
      if (inVariant && !hasPanel) KeepFolder(v, text, 0, 0);
      // 7 skips "fltsim."; [fltsim.x] reads as -1 and its keys are ignored.
      inVariant = StartsWithIniWord(text, a, b, "fltsim.") && ReadIniNumber(text, a + 7, b) >= 0;
      hasPanel = false;
      if (inVariant) ++v->variantCount;
      continue;
    }
    if (!inVariant || !ReadIniKeyValue(text, line, &a, &b, &c, &d)) continue;
    CutIniComment(text, c, &d);
    if (IsIniWord(text, a, b, "panel") && !hasPanel) {
      hasPanel = true;
      KeepFolder(v, text, c, d);
    }
    if (IsIniWord(text, a, b, "title") && v->variantCount == 1 && !v->title[0]) {
      size_t n = d - c < sizeof v->title ? d - c : sizeof v->title - 1;
      memcpy(v->title, text + c, n);
      v->title[n] = '\0';
    }
  }
  // No header follows the last section, so it is settled here.
  if (inVariant && !hasPanel) KeepFolder(v, text, 0, 0);
}

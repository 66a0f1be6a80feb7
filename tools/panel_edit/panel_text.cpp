// The switch's line in panel.cfg, edited as bytes: lines keep their own line ends, nothing but
// the one line (and, at the end of a file without a last line end, the line end before it)
// changes.
#include "tools/panel_edit/panel_text.h"

#include <stdio.h>
#include <string.h>

namespace {

const char* const kGaugeValue[] = {"tandemix_server!Tandemix 2004 Server",
                                   "tandemix_client!Tandemix 2004 Client"};
// A line of the module's file is its switch, whatever the user made of its place and size.
const char* const kModulePrefix[] = {"tandemix_server!", "tandemix_client!"};
const char* const kGaugePlace = ", 10, 10, 22, 38";

struct PanelLine {
  size_t start;      // first byte
  size_t contentEnd; // first byte of the line end, or the end of the file
  size_t end;        // first byte of the next line
};

bool ReadLine(const char* text, size_t size, size_t pos, PanelLine* line) {
  if (pos >= size) return false;
  line->start = pos;
  while (pos < size && text[pos] != '\n' && text[pos] != '\r')
    ++pos;
  line->contentEnd = pos;
  if (pos < size && text[pos] == '\r') ++pos;
  if (pos < size && text[pos] == '\n') ++pos;
  line->end = pos;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const char* text, size_t size, const char* prefix) {
  size_t n = strlen(prefix);
  if (size < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

// The line without its leading and trailing blanks.
void TrimLine(const char* text, const PanelLine& line, size_t* from, size_t* to) {
  size_t a = line.start, b = line.contentEnd;
  while (a < b && IsBlank(text[a]))
    ++a;
  while (b > a && IsBlank(text[b - 1]))
    --b;
  *from = a;
  *to = b;
}

bool IsComment(const char* text, size_t from, size_t to) {
  return (to - from >= 2 && text[from] == '/' && text[from + 1] == '/') ||
         (to > from && text[from] == ';');
}

// A section header's name, or false for any other line.
bool ReadSectionName(const char* text, const PanelLine& line, size_t* nameFrom, size_t* nameTo) {
  size_t from, to;
  TrimLine(text, line, &from, &to);
  if (to - from < 2 || text[from] != '[') return false;
  size_t close = from + 1;
  while (close < to && text[close] != ']')
    ++close;
  if (close == to) return false;
  *nameFrom = from + 1;
  *nameTo = close;
  return true;
}

// A key=value line: the key's and the value's trimmed bounds.
bool ReadKeyValue(const char* text, const PanelLine& line, size_t* keyFrom, size_t* keyTo,
                  size_t* valueFrom, size_t* valueTo) {
  size_t from, to;
  TrimLine(text, line, &from, &to);
  if (from == to || IsComment(text, from, to) || text[from] == '[') return false;
  size_t equals = from;
  while (equals < to && text[equals] != '=')
    ++equals;
  if (equals == to) return false;
  size_t k = equals;
  while (k > from && IsBlank(text[k - 1]))
    --k;
  size_t v = equals + 1;
  while (v < to && IsBlank(text[v]))
    ++v;
  *keyFrom = from;
  *keyTo = k;
  *valueFrom = v;
  *valueTo = to;
  return true;
}

// gaugeNN: its number, or -1 for another key.
int ReadGaugeNumber(const char* text, size_t from, size_t to) {
  if (!StartsWithNoCase(text + from, to - from, "gauge") || to - from == 5) return -1;
  int number = 0;
  for (size_t i = from + 5; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9' || number > 100000) return -1;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

// What [Window00] holds: where it is, its gauge lines, and where each module's switch is.
struct WindowSection {
  bool found;
  PanelLine lastGauge; // the last gauge line, when there is one
  bool hasGauge;
  PanelLine lastContent; // the last line that is not blank (the header at least)
  int highest;           // the highest gauge number, -1 for none
  bool hasSwitch[2];
  PanelLine switchLine[2];
};

void ReadWindowSection(const char* text, size_t size, WindowSection* section) {
  memset(section, 0, sizeof *section);
  section->highest = -1;
  bool inside = false;
  PanelLine line;
  for (size_t pos = 0; ReadLine(text, size, pos, &line); pos = line.end) {
    size_t a, b, c, d;
    if (ReadSectionName(text, line, &a, &b)) {
      if (section->found && inside) return; // only the first [Window00] counts
      inside = b - a == 8 && StartsWithNoCase(text + a, 8, "window00");
      if (inside) {
        section->found = true;
        section->lastContent = line;
      }
      continue;
    }
    if (!inside) continue;
    TrimLine(text, line, &a, &b);
    if (a < b) section->lastContent = line;
    if (!ReadKeyValue(text, line, &a, &b, &c, &d)) continue;
    int number = ReadGaugeNumber(text, a, b);
    if (number < 0) continue;
    section->hasGauge = true;
    section->lastGauge = line;
    if (number > section->highest) section->highest = number;
    for (int m = 0; m < 2; ++m) {
      if (!section->hasSwitch[m] && StartsWithNoCase(text + c, d - c, kModulePrefix[m])) {
        section->hasSwitch[m] = true;
        section->switchLine[m] = line;
      }
    }
  }
}

// The line end the file uses: its first one, or CRLF for a file of one line.
const char* FileLineEnd(const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\r') return (i + 1 < size && text[i + 1] == '\n') ? "\r\n" : "\r";
    if (text[i] == '\n') return "\n";
  }
  return "\r\n";
}

} // namespace

PanelEditOutcome AddSwitchLine(const char* text, size_t size, PanelModule module, char* out,
                               size_t* outSize, int* number) {
  WindowSection section;
  ReadWindowSection(text, size, &section);
  *number = -1;
  if (!section.found) return kPanelNoWindow00;
  if (section.hasSwitch[module]) return kPanelUnchanged;
  if (section.hasSwitch[1 - module]) return kPanelOtherModule;
  const PanelLine& after = section.hasGauge ? section.lastGauge : section.lastContent;
  *number = section.highest + 1;
  char added[kPanelLineRoom];
  int length;
  if (after.end > after.contentEnd) {
    // Inserted after a line that has a line end: the new line takes the same one.
    char lineEnd[3] = {0, 0, 0};
    memcpy(lineEnd, text + after.contentEnd, after.end - after.contentEnd);
    length = snprintf(added, sizeof added, "gauge%02d=%s%s%s", *number, kGaugeValue[module],
                      kGaugePlace, lineEnd);
  } else {
    // The last line of a file without a last line end: the line end goes before the new line.
    length = snprintf(added, sizeof added, "%sgauge%02d=%s%s", FileLineEnd(text, size), *number,
                      kGaugeValue[module], kGaugePlace);
  }
  memcpy(out, text, after.end);
  memcpy(out + after.end, added, (size_t)length);
  memcpy(out + after.end + length, text + after.end, size - after.end);
  *outSize = size + (size_t)length;
  return kPanelChanged;
}

PanelEditOutcome RemoveSwitchLine(const char* text, size_t size, PanelModule module, char* out,
                                  size_t* outSize) {
  WindowSection section;
  ReadWindowSection(text, size, &section);
  if (!section.found) return kPanelNoWindow00;
  if (!section.hasSwitch[module]) return kPanelUnchanged;
  size_t from = section.switchLine[module].start, to = section.switchLine[module].end;
  if (section.switchLine[module].contentEnd == to && from > 0) {
    // The file's last line, without a line end: the line end before it goes too.
    --from;
    if (from > 0 && text[from] == '\n' && text[from - 1] == '\r') --from;
  }
  memcpy(out, text, from);
  memcpy(out + from, text + to, size - to);
  *outSize = size - (to - from);
  return kPanelChanged;
}

bool FindPanelAlias(const char* text, size_t size, char* alias, size_t aliasRoom) {
  PanelLine line;
  for (size_t pos = 0; ReadLine(text, size, pos, &line); pos = line.end) {
    size_t a, b, c, d;
    if (!ReadKeyValue(text, line, &a, &b, &c, &d)) continue;
    if (b - a != 5 || !StartsWithNoCase(text + a, 5, "alias") || c == d) continue;
    if (d - c >= aliasRoom) return false;
    memcpy(alias, text + c, d - c);
    alias[d - c] = '\0';
    return true;
  }
  return false;
}

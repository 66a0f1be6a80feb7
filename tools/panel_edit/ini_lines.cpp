// The simulator's reading of panel.cfg and aircraft.cfg, as far as the switch needs it. What it
// relies on, from the files that ship with the simulator and with the aircraft of others:
// - a UTF-8 byte-order mark before the first section is not part of the first line (files
//   saved by newer editors carry one and the simulator reads their first section);
// - "[ Window00 ]" names the section Window00: blanks inside the brackets do not count;
// - a line whose first non-blank characters are "//" or ";" is a comment, and a value ends
//   where "//" begins ("alias=c172\panel // shared"); gauge lines keep theirs, they are
//   never read for their value;
// - keys and section names are compared without regard to ASCII case.
#include "tools/panel_edit/ini_lines.h"

#include <string.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool IsComment(const char* text, size_t from, size_t to) {
  return (to - from >= 2 && text[from] == '/' && text[from + 1] == '/') ||
         (to > from && text[from] == ';');
}

} // namespace

bool ReadIniLine(const char* text, size_t size, size_t pos, IniLine* line) {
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

void TrimIniLine(const char* text, const IniLine& line, size_t* from, size_t* to) {
  size_t a = line.start, b = line.contentEnd;
  if (a == 0 && b >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) a = 3;
  while (a < b && IsBlank(text[a]))
    ++a;
  while (b > a && IsBlank(text[b - 1]))
    --b;
  *from = a;
  *to = b;
}

bool IsIniBlank(const char* text, const IniLine& line) {
  size_t from, to;
  TrimIniLine(text, line, &from, &to);
  return from == to || IsComment(text, from, to);
}

bool ReadIniSectionName(const char* text, const IniLine& line, size_t* nameFrom, size_t* nameTo) {
  size_t from, to;
  TrimIniLine(text, line, &from, &to);
  if (to - from < 2 || text[from] != '[') return false;
  size_t close = from + 1;
  while (close < to && text[close] != ']')
    ++close;
  if (close == to) return false;
  size_t a = from + 1, b = close;
  while (a < b && IsBlank(text[a]))
    ++a;
  while (b > a && IsBlank(text[b - 1]))
    --b;
  *nameFrom = a;
  *nameTo = b;
  return true;
}

bool ReadIniKeyValue(const char* text, const IniLine& line, size_t* keyFrom, size_t* keyTo,
                     size_t* valueFrom, size_t* valueTo) {
  size_t from, to;
  TrimIniLine(text, line, &from, &to);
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

void CutIniComment(const char* text, size_t valueFrom, size_t* valueTo) {
  size_t end = valueFrom;
  while (end < *valueTo && !(text[end] == '/' && end + 1 < *valueTo && text[end + 1] == '/'))
    ++end;
  while (end > valueFrom && IsBlank(text[end - 1]))
    --end;
  *valueTo = end;
}

bool IsIniWord(const char* text, size_t from, size_t to, const char* word) {
  return to - from == strlen(word) && StartsWithIniWord(text, from, to, word);
}

bool StartsWithIniWord(const char* text, size_t from, size_t to, const char* prefix) {
  size_t n = strlen(prefix);
  if (to - from < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (LowerAscii(text[from + i]) != LowerAscii(prefix[i])) return false;
  return true;
}

int ReadIniNumber(const char* text, size_t from, size_t to) {
  if (from == to) return -1;
  int number = 0;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9' || number > 100000) return -1;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

const char* FindIniLineEnd(const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\r') return (i + 1 < size && text[i + 1] == '\n') ? "\r\n" : "\r";
    if (text[i] == '\n') return "\n";
  }
  return "\r\n";
}

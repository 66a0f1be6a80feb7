// The switch in panel.cfg, edited as bytes: lines keep their own line ends, and nothing changes
// but what the switch needs: its one line (and the gauge numbers after it when it comes off),
// or the window of its own that it gets where no 2D window is shown when the aircraft loads.
// Only the first section of a name counts, as in the simulator's own reading; a window is shown
// on load unless it says visible=0, which is how the simulator's own panels leave it out.
#include "tools/panel_edit/panel_text.h"

#include <stdio.h>
#include <string.h>

#include "tools/panel_edit/ini_lines.h"

namespace {

enum { kMaxWindows = 256, kMaxGauges = 1000, kFirstIdent = 27400 };

const char* const kModuleTitle[] = {"Tandemix 2004 Server", "Tandemix 2004 Client"};
// A line of the module's file is its switch, whatever the user made of its place and size.
const char* const kModulePrefix[] = {"tandemix_server!", "tandemix_client!"};
const char kGaugePlace[] = ", 10, 10, 22, 38";
const char kOwnGaugePlace[] = ", 0, 0, 22, 38";
// The first line of every section the tool adds: the removal knows its own by it.
const char kOwnMark[] = "// Tandemix 2004: added with the switch, taken away with it";

enum SectionKind { kSectionOther, kSectionWindow, kSectionTitles, kSectionFltsim };

struct SectionBounds {
  IniLine header;
  IniLine lastContent; // the last line that is not blank or a comment (the header at least)
  bool blankBefore;    // an empty line right before the header
  size_t blankStart;
  bool marked; // its first line after the header is kOwnMark
};

struct WindowInfo {
  int number;
  SectionBounds bounds;
  size_t end; // where the next section begins
  bool hidden;
  bool main;
  bool bitmap;
  int ident; // -1 when not a number
};

struct PanelModel {
  WindowInfo windows[kMaxWindows];
  int windowCount;
  bool windowSeen[kMaxWindows]; // a [WindowNN] section: only its first counts
  bool numberUsed[kMaxWindows]; // by a window section or a title line
  bool hasCockpit;
  bool hasTitles;
  SectionBounds titles;
  IniLine lastTitle; // the last WindowNN= line of [Window Titles]
  bool hasTitleLine;
  size_t aliasFrom, aliasTo; // alias= of [fltsim], empty for none
  bool hasSwitch[2];
  int switchWindow[2]; // index into windows
  IniLine switchLine[2];
  int switchGauge[2];
};

int ReadNumberAfter(const char* text, size_t from, size_t to, const char* word) {
  if (!StartsWithIniWord(text, from, to, word)) return -1;
  return ReadIniNumber(text, from + strlen(word), to);
}

bool IsEmptyLine(const IniLine& line) { return line.start == line.contentEnd; }

void ReadWindowKey(const char* text, size_t a, size_t b, size_t c, size_t d, WindowInfo* window) {
  CutIniComment(text, c, &d);
  if (IsIniWord(text, a, b, "visible")) window->hidden = ReadIniNumber(text, c, d) == 0;
  if (IsIniWord(text, a, b, "ident")) {
    window->ident = ReadIniNumber(text, c, d);
    window->main = window->ident == 0 || IsIniWord(text, c, d, "MAIN_PANEL");
  }
  // file=, and file_1024= and the like for the screen sizes.
  if ((IsIniWord(text, a, b, "file") || StartsWithIniWord(text, a, b, "file_")) && c < d)
    window->bitmap = true;
}

void ReadPanelModel(const char* text, size_t size, PanelModel* m) {
  memset(m, 0, sizeof *m);
  SectionKind kind = kSectionOther;
  SectionBounds* bounds = NULL;
  WindowInfo* window = NULL;
  bool firstLine = false;
  bool seenTitles = false, seenFltsim = false;
  IniLine line, previous = {0, 0, 0};
  bool hasPrevious = false;
  for (size_t pos = 0; ReadIniLine(text, size, pos, &line); pos = line.end) {
    size_t a, b, c, d;
    if (ReadIniSectionName(text, line, &a, &b)) {
      if (window) window->end = line.start;
      kind = kSectionOther;
      bounds = NULL;
      window = NULL;
      int number = ReadNumberAfter(text, a, b, "window");
      if (number >= 0 && number < kMaxWindows && !m->windowSeen[number] &&
          m->windowCount < kMaxWindows) {
        kind = kSectionWindow;
        window = &m->windows[m->windowCount++];
        window->number = number;
        window->ident = -1;
        window->end = size;
        bounds = &window->bounds;
      } else if (IsIniWord(text, a, b, "Window Titles") && !seenTitles) {
        kind = kSectionTitles;
        seenTitles = m->hasTitles = true;
        bounds = &m->titles;
      } else if (IsIniWord(text, a, b, "fltsim") && !seenFltsim) {
        kind = kSectionFltsim;
        seenFltsim = true;
      }
      if (number >= 0 && number < kMaxWindows) m->numberUsed[number] = m->windowSeen[number] = true;
      if (ReadNumberAfter(text, a, b, "vcockpit") >= 0) m->hasCockpit = true;
      if (bounds) {
        bounds->header = line;
        bounds->lastContent = line;
        bounds->blankBefore = hasPrevious && IsEmptyLine(previous);
        bounds->blankStart = previous.start;
      }
      firstLine = true;
    } else if (bounds && !IsIniBlank(text, line)) {
      bounds->lastContent = line;
    }
    if (bounds && firstLine && line.start != bounds->header.start) {
      size_t from, to;
      TrimIniLine(text, line, &from, &to);
      if (from < to) {
        bounds->marked = IsIniWord(text, from, to, kOwnMark);
        bounds->lastContent = line;
        firstLine = false;
      }
    }
    previous = line;
    hasPrevious = true;
    if (!ReadIniKeyValue(text, line, &a, &b, &c, &d)) continue;
    if (kind == kSectionFltsim && IsIniWord(text, a, b, "alias") && m->aliasFrom == m->aliasTo) {
      CutIniComment(text, c, &d);
      m->aliasFrom = c;
      m->aliasTo = d;
    }
    if (kind == kSectionTitles) {
      int number = ReadNumberAfter(text, a, b, "window");
      if (number >= 0) {
        m->lastTitle = line;
        m->hasTitleLine = true;
        if (number < kMaxWindows) m->numberUsed[number] = true;
      }
    }
    if (kind != kSectionWindow) continue;
    ReadWindowKey(text, a, b, c, d, window);
    int gauge = ReadNumberAfter(text, a, b, "gauge");
    for (int module = 0; module < 2 && gauge >= 0; ++module) {
      if (!m->hasSwitch[module] && StartsWithIniWord(text, c, d, kModulePrefix[module])) {
        m->hasSwitch[module] = true;
        m->switchWindow[module] = (int)(window - m->windows);
        m->switchLine[module] = line;
        m->switchGauge[module] = gauge;
      }
    }
  }
}

// The window shown when the aircraft loads, an index into windows, or -1.
int ChooseWindow(const PanelModel& m) {
  int mainPanel = -1, firstShown = -1;
  for (int i = 0; i < m.windowCount; ++i) {
    const WindowInfo& w = m.windows[i];
    if (w.hidden) continue;
    if (w.main && (mainPanel < 0 || w.number < m.windows[mainPanel].number)) mainPanel = i;
    if (w.bitmap && (firstShown < 0 || w.number < m.windows[firstShown].number)) firstShown = i;
  }
  return mainPanel >= 0 ? mainPanel : firstShown;
}

// The gauge lines of a window: the last one, the first missing number, and the lowest number
// above it (-1 for none), which the simulator never reads.
struct GaugeNumbers {
  bool hasGauge;
  IniLine lastGauge;
  int missing;
  int unread;
};

void ReadGaugeNumbers(const char* text, const WindowInfo& w, GaugeNumbers* g) {
  bool seen[kMaxGauges];
  memset(seen, 0, sizeof seen);
  memset(g, 0, sizeof *g);
  g->unread = -1;
  int highest = -1;
  IniLine line;
  for (size_t pos = w.bounds.header.end; pos < w.end && ReadIniLine(text, w.end, pos, &line);
       pos = line.end) {
    size_t a, b, c, d;
    if (!ReadIniKeyValue(text, line, &a, &b, &c, &d)) continue;
    int gauge = ReadNumberAfter(text, a, b, "gauge");
    if (gauge < 0) continue;
    g->hasGauge = true;
    g->lastGauge = line;
    if (gauge < kMaxGauges) seen[gauge] = true;
    if (gauge > highest) highest = gauge;
  }
  while (g->missing < kMaxGauges && seen[g->missing])
    ++g->missing;
  for (int n = g->missing + 1; n <= highest && g->unread < 0; ++n)
    if (n >= kMaxGauges || seen[n]) g->unread = n;
}

void CopyWindowTitle(const char* text, size_t size, const PanelModel& m, int number,
                     PanelEditReport* report) {
  report->title[0] = '\0';
  if (!m.hasTitles) return;
  IniLine line;
  for (size_t pos = m.titles.header.end; ReadIniLine(text, size, pos, &line); pos = line.end) {
    size_t a, b, c, d;
    if (ReadIniSectionName(text, line, &a, &b)) return;
    if (!ReadIniKeyValue(text, line, &a, &b, &c, &d)) continue;
    if (ReadNumberAfter(text, a, b, "window") != number) continue;
    CutIniComment(text, c, &d);
    size_t n = d - c < sizeof report->title ? d - c : sizeof report->title - 1;
    memcpy(report->title, text + c, n);
    report->title[n] = '\0';
    return;
  }
}

// Puts content in as a line after the line `after`: with the same line end as that line, or,
// after the last line of a file without a last line end, with the file's line end before it.
size_t InsertLineAfter(const char* text, size_t size, const IniLine& after, const char* content,
                       char* out) {
  const char* lineEnd = FindIniLineEnd(text, size);
  char own[3] = {0, 0, 0};
  bool ended = after.end > after.contentEnd;
  if (ended) memcpy(own, text + after.contentEnd, after.end - after.contentEnd);
  size_t o = after.end;
  memcpy(out, text, o);
  if (!ended) o += (size_t)sprintf(out + o, "%s", lineEnd);
  o += (size_t)sprintf(out + o, "%s%s", content, ended ? own : "");
  memcpy(out + o, text + after.end, size - after.end);
  return o + size - after.end;
}

// Copies text without [from, to); where that reached the end of a file without a last line end,
// the line end before it goes too, as the add put it there.
size_t CutRange(const char* text, size_t size, size_t from, size_t to, bool lastOpen, char* out) {
  if (lastOpen && from > 0) {
    --from;
    if (from > 0 && text[from] == '\n' && text[from - 1] == '\r') --from;
  }
  memmove(out, text, from);
  memmove(out + from, text + to, size - to);
  return size - (to - from);
}

size_t CutSection(const char* text, size_t size, const SectionBounds& s, char* out) {
  size_t from = s.blankBefore ? s.blankStart : s.header.start;
  const IniLine& last = s.lastContent;
  return CutRange(text, size, from, last.end, last.contentEnd == last.end, out);
}

int FindFreeIdent(const PanelModel& m) {
  for (int ident = kFirstIdent;; ++ident) {
    bool used = false;
    for (int i = 0; i < m.windowCount && !used; ++i)
      used = m.windows[i].ident == ident;
    if (!used) return ident;
  }
}

PanelEditOutcome AddOwnWindow(const char* text, size_t size, PanelModule module,
                              const PanelModel& m, char* out, size_t* outSize,
                              PanelEditReport* report) {
  int number = 0;
  while (number < kMaxWindows - 1 && m.numberUsed[number])
    ++number;
  const char* le = FindIniLineEnd(text, size);
  char titleLine[96];
  snprintf(titleLine, sizeof titleLine, "Window%02d=%s", number, kModuleTitle[module]);
  size_t o = size;
  if (m.hasTitles) {
    o = InsertLineAfter(text, size, m.hasTitleLine ? m.lastTitle : m.titles.header, titleLine, out);
  } else {
    memcpy(out, text, size);
  }
  bool open = o > 0 && out[o - 1] != '\n' && out[o - 1] != '\r';
  // After a last line with a line end the window takes that one: an LF after a file's last CR
  // would join it as one CRLF, and the blank line before the window would be gone.
  if (o >= 2 && out[o - 2] == '\r' && out[o - 1] == '\n')
    le = "\r\n";
  else if (o >= 1 && out[o - 1] == '\n')
    le = "\n";
  else if (o >= 1 && out[o - 1] == '\r')
    le = "\r";
  if (open) o += (size_t)sprintf(out + o, "%s", le);
  if (o > 0) o += (size_t)sprintf(out + o, "%s", le);
  if (!m.hasTitles)
    o += (size_t)sprintf(out + o, "[Window Titles]%s%s%s%s%s%s", le, kOwnMark, le, titleLine, le,
                         le);
  o += (size_t)sprintf(out + o,
                       "[Window%02d]%s%s%ssize_mm=22,38%swindow_pos=0.0,0.0%s"
                       "window_size=0.030,0.070%svisible=1%sident=%d%sgauge00=%s%s%s%s",
                       number, le, kOwnMark, le, le, le, le, le, FindFreeIdent(m), le,
                       kModulePrefix[module], kModuleTitle[module], kOwnGaugePlace, open ? "" : le);
  *outSize = o;
  report->window = number;
  report->gauge = 0;
  report->ownWindow = true;
  snprintf(report->title, sizeof report->title, "%s", kModuleTitle[module]);
  return kPanelChanged;
}

void ClearReport(PanelEditReport* report) {
  memset(report, 0, sizeof *report);
  report->window = report->gauge = report->missingGauge = report->unreadGauge = -1;
}

void ReportSwitch(const char* text, size_t size, const PanelModel& m, int module,
                  PanelEditReport* report) {
  const WindowInfo& w = m.windows[m.switchWindow[module]];
  report->window = w.number;
  report->gauge = m.switchGauge[module];
  report->ownWindow = w.bounds.marked;
  CopyWindowTitle(text, size, m, w.number, report);
}

// The switch's line out, and the gauge lines above it in its window one number lower.
size_t CutSwitchLine(const char* text, size_t size, const PanelModel& m, int module, char* out,
                     int* movedDown) {
  const WindowInfo& w = m.windows[m.switchWindow[module]];
  const IniLine& cut = m.switchLine[module];
  size_t o = 0;
  IniLine line;
  for (size_t pos = 0; ReadIniLine(text, size, pos, &line); pos = line.end) {
    if (line.start == cut.start) {
      if (line.contentEnd == line.end && o > 0) {
        // The file's last line, without a line end: the line end before it goes too.
        --o;
        if (o > 0 && out[o] == '\n' && out[o - 1] == '\r') --o;
      }
      continue;
    }
    size_t a, b, c, d;
    int gauge = -1;
    if (line.start >= w.bounds.header.end && line.start < w.end &&
        ReadIniKeyValue(text, line, &a, &b, &c, &d))
      gauge = ReadNumberAfter(text, a, b, "gauge");
    if (gauge > m.switchGauge[module]) {
      size_t digits = a + 5;
      memcpy(out + o, text + line.start, digits - line.start);
      o += digits - line.start;
      // No wider than it was, so the file never grows: gauge5 becomes gauge4, gauge10 gauge09.
      int width = b - digits < 2 ? (int)(b - digits) : 2;
      o += (size_t)sprintf(out + o, "%0*d", width, gauge - 1);
      memcpy(out + o, text + b, line.end - b);
      o += line.end - b;
      ++*movedDown;
    } else {
      memcpy(out + o, text + line.start, line.end - line.start);
      o += line.end - line.start;
    }
  }
  return o;
}

// The own window's title line, or the own [Window Titles] that holds nothing else. out may be
// text: the cut is made in place.
size_t CutOwnTitle(const char* text, size_t size, int number, PanelModule module, char* out) {
  PanelModel model;
  PanelModel* m = &model;
  ReadPanelModel(text, size, m);
  size_t result = size;
  bool found = false, others = false;
  IniLine title = {0, 0, 0};
  IniLine line;
  for (size_t pos = m->hasTitles ? m->titles.header.end : size; ReadIniLine(text, size, pos, &line);
       pos = line.end) {
    size_t a, b, c, d;
    if (ReadIniSectionName(text, line, &a, &b)) break;
    if (!ReadIniKeyValue(text, line, &a, &b, &c, &d)) continue;
    CutIniComment(text, c, &d);
    if (!found && ReadNumberAfter(text, a, b, "window") == number &&
        IsIniWord(text, c, d, kModuleTitle[module])) {
      found = true;
      title = line;
    } else {
      others = true;
    }
  }
  if (found && m->titles.marked && !others) {
    result = CutSection(text, size, m->titles, out);
  } else if (found) {
    result = CutRange(text, size, title.start, title.end, title.contentEnd == title.end, out);
  } else {
    memmove(out, text, size);
  }
  return result;
}

// True when the window holds no gauge line but the module's switch.
bool HoldsOnlyTheSwitch(const char* text, const WindowInfo& w, PanelModule module) {
  IniLine line;
  for (size_t pos = w.bounds.header.end; pos < w.end && ReadIniLine(text, w.end, pos, &line);
       pos = line.end) {
    size_t a, b, c, d;
    if (!ReadIniKeyValue(text, line, &a, &b, &c, &d)) continue;
    if (ReadNumberAfter(text, a, b, "gauge") >= 0 &&
        !StartsWithIniWord(text, c, d, kModulePrefix[module]))
      return false;
  }
  return true;
}

} // namespace

PanelEditOutcome AddSwitchLine(const char* text, size_t size, PanelModule module, char* out,
                               size_t* outSize, PanelEditReport* report) {
  ClearReport(report);
  PanelModel model;
  PanelModel* m = &model;
  ReadPanelModel(text, size, m);
  int chosen = ChooseWindow(*m);
  if (m->hasSwitch[module]) {
    ReportSwitch(text, size, *m, module, report);
    return kPanelUnchanged;
  }
  if (m->hasSwitch[1 - module]) {
    ReportSwitch(text, size, *m, 1 - module, report);
    return kPanelOtherModule;
  }
  if (chosen < 0) return AddOwnWindow(text, size, module, *m, out, outSize, report);
  const WindowInfo& w = m->windows[chosen];
  report->window = w.number;
  CopyWindowTitle(text, size, *m, w.number, report);
  GaugeNumbers g;
  ReadGaugeNumbers(text, w, &g);
  if (g.unread >= 0) {
    report->missingGauge = g.missing;
    report->unreadGauge = g.unread;
    return kPanelGaugeGap;
  }
  char line[96];
  snprintf(line, sizeof line, "gauge%02d=%s%s%s", g.missing, kModulePrefix[module],
           kModuleTitle[module], kGaugePlace);
  *outSize =
      InsertLineAfter(text, size, g.hasGauge ? g.lastGauge : w.bounds.lastContent, line, out);
  report->gauge = g.missing;
  return kPanelChanged;
}

PanelEditOutcome RemoveSwitchLine(const char* text, size_t size, PanelModule module, char* out,
                                  size_t* outSize, PanelEditReport* report) {
  ClearReport(report);
  PanelModel model;
  PanelModel* m = &model;
  ReadPanelModel(text, size, m);
  // The own window goes whole while it holds no gauge of the user's, with or without the switch.
  int own = -1;
  for (int i = 0; i < m->windowCount && own < 0; ++i)
    if (m->windows[i].bounds.marked && HoldsOnlyTheSwitch(text, m->windows[i], module)) own = i;
  PanelEditOutcome outcome = kPanelChanged;
  if (own >= 0) {
    const WindowInfo& w = m->windows[own];
    report->window = w.number;
    report->gauge = 0;
    report->ownWindow = true;
    CopyWindowTitle(text, size, *m, w.number, report);
    // The window first, then its title: the reverse of the add, so the bytes come back.
    size_t cutSize = CutSection(text, size, w.bounds, out);
    *outSize = CutOwnTitle(out, cutSize, w.number, module, out);
  } else if (m->hasSwitch[module]) {
    ReportSwitch(text, size, *m, module, report);
    report->ownWindow = false; // its own window, if it was, stays for the user's gauges
    *outSize = CutSwitchLine(text, size, *m, module, out, &report->movedDown);
  } else {
    outcome = kPanelUnchanged;
  }
  return outcome;
}

bool FindPanelAlias(const char* text, size_t size, char* alias, size_t aliasRoom) {
  PanelModel model;
  PanelModel* m = &model;
  ReadPanelModel(text, size, m);
  size_t n = m->aliasTo - m->aliasFrom;
  bool found = m->windowCount == 0 && !m->hasCockpit && n > 0 && n < aliasRoom;
  if (found) {
    memcpy(alias, text + m->aliasFrom, n);
    alias[n] = '\0';
  }
  return found;
}

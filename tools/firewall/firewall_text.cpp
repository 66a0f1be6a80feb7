// How the firewall compares what it keeps: program paths and rule names without case, ports as
// a list of numbers; and its errors in words for the setup's log.
#include <stdio.h>
#include <string.h>

#include "tools/firewall/firewall_rules.h"

// One code point of UTF-8 text; a byte that starts no sequence stands for itself, so that
// text in another encoding still compares byte for byte.
static uint32_t ReadCodePoint(const char** text) {
  const unsigned char* s = (const unsigned char*)*text;
  uint32_t c = s[0];
  int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c >= 0xF8) more = 0;
  uint32_t value = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : c & 0x1F;
  for (int i = 1; i <= more; i++) {
    if ((s[i] & 0xC0) != 0x80) {
      *text += 1;
      return c;
    }
    value = value << 6 | (s[i] & 0x3F);
  }
  *text += 1 + more;
  return more ? value : c;
}

// Windows compares file and rule names by upper-casing each letter: the scripts a path is
// likely to be written in (Latin, Greek, Cyrillic) fold here the same way.
static uint32_t FoldCase(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x17F) {
    bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddLower) return (c & 1) ? c : c - 1;
    return c & ~1u;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

bool IsSameRuleName(const char* a, const char* b) {
  while (*a && *b)
    if (FoldCase(ReadCodePoint(&a)) != FoldCase(ReadCodePoint(&b))) return false;
  return *a == *b;
}

// The path without surrounding blanks and quotes, its %variables% expanded where expand knows
// them; a variable it does not know stays as written.
static void NormaliseProgram(const char* path, FirewallExpand expand, char* out, size_t room) {
  while (*path == ' ' || *path == '"')
    path++;
  size_t length = strlen(path);
  while (length > 0 && (path[length - 1] == ' ' || path[length - 1] == '"'))
    length--;
  size_t used = 0;
  for (size_t i = 0; i < length && used + 1 < room;) {
    const char* close =
        path[i] == '%' ? (const char*)memchr(path + i + 1, '%', length - i - 1) : NULL;
    char variable[128];
    char value[kRuleProgramRoom];
    size_t nameLength = close ? (size_t)(close - (path + i + 1)) : 0;
    if (close && nameLength > 0 && nameLength < sizeof variable && expand) {
      memcpy(variable, path + i + 1, nameLength);
      variable[nameLength] = 0;
      if (expand(variable, value, sizeof value)) {
        for (const char* v = value; *v && used + 1 < room; v++)
          out[used++] = *v;
        i += nameLength + 2;
        continue;
      }
    }
    out[used++] = path[i] == '/' ? '\\' : path[i];
    i++;
  }
  out[used] = 0;
}

bool IsSameProgram(const char* a, const char* b, FirewallExpand expand) {
  static char left[kRuleProgramRoom];
  static char right[kRuleProgramRoom];
  NormaliseProgram(a, expand, left, sizeof left);
  NormaliseProgram(b, expand, right, sizeof right);
  return left[0] != 0 && IsSameRuleName(left, right);
}

bool ReadUdpPorts(const char* text, char* ports, size_t portsRoom, int32_t* numbers,
                  size_t numbersRoom, size_t* count) {
  *count = 0;
  size_t used = 0;
  const char* s = text;
  if (portsRoom) ports[0] = 0;
  for (;;) {
    if (*s < '0' || *s > '9') return false;
    int32_t port = 0;
    while (*s >= '0' && *s <= '9') {
      port = port * 10 + (*s++ - '0');
      if (port > 65535) return false;
    }
    if (port == 0 || *count >= numbersRoom) return false;
    for (size_t i = 0; i < *count; i++)
      if (numbers[i] == port) return false;
    numbers[(*count)++] = port;
    int wrote = snprintf(ports + used, portsRoom - used, used ? ",%d" : "%d", (int)port);
    if (wrote < 0 || (size_t)wrote >= portsRoom - used) return false;
    used += (size_t)wrote;
    if (*s == 0) return true;
    if (*s++ != ',') return false;
  }
}

// The errors the setup's user can act on, and those that say this Windows lacks the interface.
static const struct {
  FirewallStatus status;
  const char* meaning;
} kStatusMeanings[] = {
    {0x80070005, "access denied: run the setup as an administrator"},
    {0x800706D9, "the Windows Firewall service is not running: start it (services.msc)"},
    {0x80070426, "the Windows Firewall service is not started: start it (services.msc)"},
    {0x800706BA, "the Windows Firewall service is not available"},
    {0x80040154, "this Windows has not this firewall interface"},
    {0x80004001, "this Windows does not implement the call"},
    {0x8007000E, "out of memory"},
    {0x80070057, "the firewall refused a value"},
    {0x800700B7, "the firewall already has this entry"},
    {0x80004005, "the firewall failed without saying why"},
};

void DescribeFirewallStatus(FirewallStatus status, char* text, size_t room) {
  for (size_t i = 0; i < sizeof kStatusMeanings / sizeof kStatusMeanings[0]; i++)
    if (kStatusMeanings[i].status == status) {
      snprintf(text, room, "error 0x%08X: %s", (unsigned)status, kStatusMeanings[i].meaning);
      return;
    }
  snprintf(text, room, "error 0x%08X", (unsigned)status);
}

// Profile: the stand-in's profile functions, initialization files read and written with the
// semantics of the Windows calls, the mapping of Windows paths onto this machine's folders, and
// the current directory.
//
// Reading follows what the Windows side does with a hand-edited file: names compared without
// regard to case, the first of duplicate sections and keys wins, blanks around names and
// values ignored, surrounding quotes stripped, the value's text converted as the system's
// string-to-integer routine does. Writing differs on purpose: Windows rewrites the whole file
// from its own parse, the stand-in changes only the one line it must (or inserts one), so every
// other byte of the file stays as it was. A write goes to a new file beside the old one, which
// then replaces it, so that a failed write leaves the old file whole.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_sides.h"
#include "platform/posix/posix_standin.h"

namespace {

const size_t kPathCapacity = 4096;
// GetPrivateProfileIntA converts the value through a 30-character buffer, as Windows does.
const uint32_t kIntegerTextSize = 30;

char gDriveRoot[kPathCapacity];
bool gDriveRootKnown = false;

const char* DriveRoot(void) {
  if (!gDriveRootKnown) {
    const char* fromEnvironment = getenv("TANDEMIX_DRIVE_ROOT");
    snprintf(gDriveRoot, sizeof gDriveRoot, "%s",
             fromEnvironment && fromEnvironment[0] ? fromEnvironment : "/");
    gDriveRootKnown = true;
  }
  return gDriveRoot;
}

// A path that does not fit is refused rather than cut: a cut path names another file.
bool MapPath(const char* windowsPath, char* out, size_t outSize) {
  if (!windowsPath || !windowsPath[0] || outSize == 0) return false;
  size_t used = 0;
  if (windowsPath[0] == '\\') {
    const char* root = DriveRoot();
    size_t rootLength = strlen(root);
    while (rootLength > 0 && root[rootLength - 1] == '/')
      --rootLength; // "/" joins as ""
    if (rootLength >= outSize) return false;
    memcpy(out, root, rootLength);
    used = rootLength;
  }
  for (const char* p = windowsPath; *p; ++p) {
    if (used + 1 >= outSize) return false;
    out[used++] = *p == '\\' ? '/' : *p;
  }
  out[used] = '\0';
  return true;
}

// Blanks as the Windows parser sees them; ^Z (the old DOS end of file) counts as one.
bool IsProfileBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
}

// A section or key name as Windows takes it from the caller: without surrounding blanks.
std::string TrimName(const char* name) {
  const char* begin = name;
  while (*begin && IsProfileBlank((unsigned char)*begin))
    ++begin;
  const char* end = begin + strlen(begin);
  while (end > begin && IsProfileBlank((unsigned char)end[-1]))
    --end;
  return std::string(begin, (size_t)(end - begin));
}

bool EqualNoCase(const std::string& text, size_t begin, size_t end, const std::string& name) {
  return end - begin == name.size() &&
         strncasecmp(text.data() + begin, name.data(), name.size()) == 0;
}

// One line of the file as byte offsets into it. The content runs from `begin` to `end` (a
// CR before the LF is content, and a blank); `next` is where the following line begins.
struct ProfileLine {
  size_t begin, end, next;
  bool terminated; // a line ending follows the content
  bool isSection;  // "[name]"; the name runs to the line's last ']'
  bool hasValue;   // a key line with '='; a key line without one reads as missing
  size_t nameBegin, nameEnd;
  size_t valueBegin, valueEnd;
  size_t textBegin, textEnd; // the content without surrounding blanks; empty: a blank line
};

// Windows' own line split: a line ends at the next LF; where none is left, at the next CR.
ProfileLine ParseLine(const std::string& file, size_t begin) {
  ProfileLine line = {};
  line.begin = begin;
  size_t stop = file.find('\n', begin);
  if (stop == std::string::npos) stop = file.find('\r', begin);
  line.terminated = stop != std::string::npos;
  line.end = line.terminated ? stop : file.size();
  line.next = line.terminated ? stop + 1 : file.size();

  size_t first = begin;
  // A UTF-8 byte order mark in front of the first line is not part of it.
  if (begin == 0 && file.compare(0, 3, "\xEF\xBB\xBF") == 0) first = 3;
  while (first < line.end && IsProfileBlank((unsigned char)file[first]))
    ++first;
  size_t last = line.end;
  while (last > first && IsProfileBlank((unsigned char)file[last - 1]))
    --last;
  line.textBegin = first;
  line.textEnd = last;
  if (first >= last) return line;

  if (file[first] == '[') {
    size_t close = last;
    while (close > first + 1 && file[close - 1] != ']')
      --close;
    if (close > first + 1) {
      line.isSection = true;
      // Blanks inside the brackets are not part of the name.
      line.nameBegin = first + 1;
      line.nameEnd = close - 1;
      while (line.nameBegin < line.nameEnd && IsProfileBlank((unsigned char)file[line.nameBegin]))
        ++line.nameBegin;
      while (line.nameEnd > line.nameBegin && IsProfileBlank((unsigned char)file[line.nameEnd - 1]))
        --line.nameEnd;
      return line;
    }
    // "[" without "]" is no section: Windows reads it as a key line.
  }
  size_t equals = file.find('=', first);
  if (equals == std::string::npos || equals >= last) {
    line.nameBegin = first;
    line.nameEnd = last;
    return line;
  }
  line.hasValue = true;
  line.nameBegin = first;
  line.nameEnd = equals;
  while (line.nameEnd > first && IsProfileBlank((unsigned char)file[line.nameEnd - 1]))
    --line.nameEnd;
  line.valueBegin = equals + 1;
  while (line.valueBegin < last && IsProfileBlank((unsigned char)file[line.valueBegin]))
    ++line.valueBegin;
  line.valueEnd = last;
  return line;
}

bool IsKeyLine(const ProfileLine& line) { return !line.isSection && line.textBegin < line.textEnd; }

// Where a key lives: its section's header and, when present, its own line.
struct KeyPlace {
  bool sectionFound;
  ProfileLine header;
  bool keyFound;
  ProfileLine key;
  bool anchorFound; // the section's last line with '=' that is no comment
  ProfileLine anchor;
  size_t sectionEnd; // where the next section's header (or the end of the file) begins
};

// The first section of that name, and in it the first key of that name (or only the section).
KeyPlace FindKey(const std::string& file, const char* sectionName, const char* keyName) {
  std::string section = TrimName(sectionName);
  std::string key = keyName ? TrimName(keyName) : std::string();
  KeyPlace place = {};
  place.sectionEnd = file.size();
  size_t at = 0;
  bool inSection = false;
  while (at < file.size()) {
    ProfileLine line = ParseLine(file, at);
    if (line.isSection) {
      if (inSection) {
        place.sectionEnd = line.begin;
        return place;
      }
      if (EqualNoCase(file, line.nameBegin, line.nameEnd, section)) {
        inSection = true;
        place.sectionFound = true;
        place.header = line;
      }
    } else if (inSection && IsKeyLine(line)) {
      if (keyName && !place.keyFound && EqualNoCase(file, line.nameBegin, line.nameEnd, key)) {
        place.keyFound = true;
        place.key = line;
      }
      if (line.hasValue && file[line.textBegin] != ';') {
        place.anchorFound = true;
        place.anchor = line;
      }
    }
    at = line.next;
  }
  return place;
}

// The whole file, or false when it cannot be read; a missing file reads as empty.
bool LoadFile(const char* path, std::string* content, bool* exists) {
  content->clear();
  *exists = false;
  FILE* file = fopen(path, "rb");
  if (!file) return errno == ENOENT || errno == ENOTDIR;
  *exists = true;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
    content->append(chunk, got);
  bool failed = ferror(file) != 0;
  fclose(file);
  return !failed;
}

// The value as Windows hands it out: surrounding quotes (' or ") removed, the text cut to
// size - 1 characters. Returns the length stored.
uint32_t CopyValue(const char* value, size_t length, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  bool quoted = false;
  if (length >= 2 && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0]) {
    quoted = true;
    ++value;
    --length;
  }
  size_t copied = length < size - 1 ? length : size - 1;
  memcpy(buffer, value, copied);
  buffer[copied] = '\0';
  // Windows drops the last character copied whenever the closing quote may be in the buffer,
  // even when the cut already took the quote off.
  if (quoted && size >= length && copied > 0) buffer[--copied] = '\0';
  return (uint32_t)copied;
}

// The system's string-to-integer conversion with base 0: leading blanks and control
// characters, one sign, "0x" (hex), "0o" (octal) or "0b" (binary), digits up to the first
// that doesn't belong; 32-bit arithmetic that wraps.
uint32_t ConvertProfileInteger(const char* text) {
  const unsigned char* p = (const unsigned char*)text;
  while (*p && *p <= ' ')
    ++p;
  bool negative = false;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    negative = true;
    ++p;
  }
  uint32_t base = 10;
  if (p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  } else if (p[0] == '0' && p[1] == 'o') {
    base = 8;
    p += 2;
  } else if (p[0] == '0' && p[1] == 'b') {
    base = 2;
    p += 2;
  }
  uint32_t total = 0;
  for (;; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (*p >= 'A' && *p <= 'Z')
      digit = *p - 'A' + 10;
    else if (*p >= 'a' && *p <= 'z')
      digit = *p - 'a' + 10;
    else
      break;
    if (digit >= base) break;
    total = total * base + digit;
  }
  return negative ? 0u - total : total;
}

// The file's own line ending, used for the lines the stand-in adds (CRLF for a new file).
std::string LineEndingOf(const std::string& file) {
  size_t lf = file.find('\n');
  if (lf != std::string::npos) return lf > 0 && file[lf - 1] == '\r' ? "\r\n" : "\n";
  if (file.find('\r') != std::string::npos) return "\r";
  return "\r\n";
}

// Past the file's last LF the lines are split at CRs: an LF added there would join them into
// one line and hide the sections and keys among them, so lines added there end in CR. A line
// added right after the last LF ends in LF, as the line above it does.
std::string EndingAt(const std::string& file, size_t at, const std::string& fileEnding) {
  size_t lastLf = file.rfind('\n');
  size_t tail = lastLf == std::string::npos ? 0 : lastLf + 1;
  if (at > tail && file.find('\r', tail) != std::string::npos) return "\r";
  return fileEnding;
}

// Inserts a line after `line` (or at the end of the file), giving the line before a line ending
// when it has none.
void InsertLineAfter(std::string* file, const ProfileLine* line, const std::string& text,
                     const std::string& fileEnding) {
  size_t at = line ? line->next : file->size();
  const std::string ending = EndingAt(*file, at, fileEnding);
  bool needsEnding =
      line ? !line->terminated : !file->empty() && file->back() != '\n' && file->back() != '\r';
  std::string insert = (needsEnding ? ending : std::string()) + text + ending;
  file->insert(at, insert);
}

bool HasLineBreak(const char* text) { return text && strpbrk(text, "\r\n") != NULL; }

// Builds the file's new content. Returns false when nothing needs to change.
bool ChangeContent(std::string* file, const char* section, const char* key, const char* value) {
  std::string ending = LineEndingOf(*file);
  KeyPlace place = FindKey(*file, section, key);
  if (!key) { // remove the whole section
    if (!place.sectionFound) return false;
    file->erase(place.header.begin, place.sectionEnd - place.header.begin);
    return true;
  }
  if (!value) { // remove the key's line
    if (!place.keyFound) return false;
    file->erase(place.key.begin, place.key.next - place.key.begin);
    return true;
  }
  if (place.keyFound) {
    const ProfileLine& line = place.key;
    if (line.hasValue) {
      size_t length = line.valueEnd - line.valueBegin;
      if (file->compare(line.valueBegin, length, value) == 0) return false;
      file->replace(line.valueBegin, length, value);
    } else {
      file->insert(line.nameEnd, std::string("=") + value);
    }
    return true;
  }
  // New lines carry the names as they are compared: without surrounding blanks.
  std::string keyLine = TrimName(key) + "=" + value;
  if (place.sectionFound) {
    InsertLineAfter(file, place.anchorFound ? &place.anchor : &place.header, keyLine, ending);
    return true;
  }
  std::string endingAtEnd = EndingAt(*file, file->size(), ending);
  InsertLineAfter(file, NULL, "[" + TrimName(section) + "]" + endingAtEnd + keyLine, ending);
  return true;
}

bool WriteAll(int descriptor, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t wrote = write(descriptor, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += (size_t)wrote;
  }
  return true;
}

// Writes the content to a new file beside `path`, then puts it in the old one's place. The old
// file's permission bits and owner carry over; a new file gets the usual ones (0666 less umask).
bool ReplaceFile(const char* path, const std::string& content, const struct stat* old) {
  static unsigned counter = 0;
  char temporary[kPathCapacity + 32];
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    snprintf(temporary, sizeof temporary, "%s.~%ld-%u", path, (long)getpid(), ++counter);
    descriptor = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0 && errno != EEXIST) return false;
  }
  if (descriptor < 0) return false;
  bool ok = WriteAll(descriptor, content);
  if (ok && old) {
    ok = fchmod(descriptor, old->st_mode & 07777) == 0;
    if (fchown(descriptor, old->st_uid, old->st_gid) != 0) {
      // Only root may give a file away; another owner is no reason to refuse the write.
    }
  }
  if (ok) ok = fsync(descriptor) == 0;
  if (close(descriptor) != 0) ok = false;
  if (ok) ok = rename(temporary, path) == 0;
  if (!ok) {
    int cause = errno;
    unlink(temporary);
    errno = cause;
  }
  return ok;
}

} // namespace

// NULL or "" puts the default back (TANDEMIX_DRIVE_ROOT, else "/").
void PosixSetDriveRoot(const char* folder) {
  gDriveRootKnown = folder && folder[0];
  if (gDriveRootKnown) snprintf(gDriveRoot, sizeof gDriveRoot, "%s", folder);
}

void PosixMapPath(const char* windowsPath, char* out, size_t outSize) {
  if (!MapPath(windowsPath, out, outSize) && outSize > 0) out[0] = '\0';
}

uint32_t PosixGetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, uint32_t size,
                                       const char* path) {
  if (!buffer || size == 0) return 0;
  // Windows drops trailing spaces of the default, and hands it out as it does a value.
  const char* fallback = defaultValue ? defaultValue : "";
  size_t fallbackLength = strlen(fallback);
  while (fallbackLength > 0 && fallback[fallbackLength - 1] == ' ')
    --fallbackLength;

  char mapped[kPathCapacity];
  std::string file;
  bool exists = false;
  if (section && key && MapPath(path, mapped, sizeof mapped) && LoadFile(mapped, &file, &exists)) {
    KeyPlace place = FindKey(file, section, key);
    if (place.keyFound && place.key.hasValue)
      return CopyValue(file.data() + place.key.valueBegin,
                       place.key.valueEnd - place.key.valueBegin, buffer, size);
  }
  return CopyValue(fallback, fallbackLength, buffer, size);
}

uint32_t PosixGetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                    const char* path) {
  char text[kIntegerTextSize];
  if (PosixGetPrivateProfileStringA(section, key, "", text, sizeof text, path) == 0)
    return (uint32_t)defaultValue;
  return ConvertProfileInteger(text);
}

// value NULL removes the key, key NULL the whole section, as on Windows. A name or value with
// a line break is refused (returns 0): Windows would write it and break the file's lines.
static int WriteProfileString(const char* section, const char* key, const char* value,
                              const char* path) {
  errno = EINVAL;
  if (!section || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return 0;
  char mapped[kPathCapacity];
  if (!MapPath(path, mapped, sizeof mapped)) return 0;
  // Write through a symbolic link to the file it names, and keep the link.
  char resolved[PATH_MAX];
  if (realpath(mapped, resolved) && strlen(resolved) < sizeof mapped)
    snprintf(mapped, sizeof mapped, "%s", resolved);

  std::string file;
  bool exists = false;
  if (!LoadFile(mapped, &file, &exists)) return 0;
  struct stat old;
  if (exists) {
    if (stat(mapped, &old) != 0) return 0;
    errno = EACCES; // Windows refuses a folder or a read-only file with "access denied"
    if (!S_ISREG(old.st_mode)) return 0;
    // A file without any write bit is read-only, also for root, as a read-only file on Windows.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(mapped, W_OK) != 0) return 0;
  }
  if (!ChangeContent(&file, section, key, value)) return 1;
  return ReplaceFile(mapped, file, exists ? &old : NULL) ? 1 : 0;
}

// A failed write leaves its cause for GetLastError, as a Windows error number.
int PosixWritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                    const char* path) {
  if (WriteProfileString(section, key, value, path)) return 1;
  PosixSetLastErrorFromErrno(errno);
  return 0;
}

// GetCurrentDirectoryA's contract: the length without the NUL when it fits, else the size
// needed with the NUL; 0 on failure.
uint32_t PosixGetCurrentDirectoryA(uint32_t size, char* buffer) {
  char path[4096];
  if (!getcwd(path, sizeof path)) return 0;
  uint32_t length = (uint32_t)strlen(path);
  if (length + 1 > size) return length + 1;
  memcpy(buffer, path, length + 1);
  return length;
}

// The path as the stand-in's profile functions find it: "\..." at the drive root folder, any
// other relative path from the current directory. Same contract as GetCurrentDirectoryA.
uint32_t PosixGetFullPathNameA(const char* path, uint32_t size, char* buffer) {
  char mapped[kPathCapacity];
  if (!MapPath(path, mapped, sizeof mapped)) return 0;
  char whole[2 * kPathCapacity];
  if (mapped[0] == '/') {
    snprintf(whole, sizeof whole, "%s", mapped);
  } else {
    char directory[kPathCapacity];
    if (!getcwd(directory, sizeof directory)) return 0;
    snprintf(whole, sizeof whole, "%s/%s", directory, mapped);
  }
  uint32_t length = (uint32_t)strlen(whole);
  if (length + 1 > size) return length + 1;
  memcpy(buffer, whole, length + 1);
  return length;
}

// The line-by-line reading that panel.cfg and aircraft.cfg share: the simulator's own reading of
// its configuration files, on the file's bytes in memory, without copying or changing them.
#pragma once
#include <stddef.h>

struct IniLine {
  size_t start;      // first byte
  size_t contentEnd; // first byte of the line end, or the end of the file
  size_t end;        // first byte of the next line
};

// The line that begins at pos; false at the end of the file. CR, LF and CRLF each end a line.
bool ReadIniLine(const char* text, size_t size, size_t pos, IniLine* line);

// The line without its leading and trailing blanks (and, on the first line, without a UTF-8
// byte-order mark).
void TrimIniLine(const char* text, const IniLine& line, size_t* from, size_t* to);

// A line that is blank or a comment ("//" or ";" first) says nothing to the simulator.
bool IsIniBlank(const char* text, const IniLine& line);

// A section header's name, blanks inside the brackets left out; false for any other line.
bool ReadIniSectionName(const char* text, const IniLine& line, size_t* nameFrom, size_t* nameTo);

// A key=value line: the key's and the value's trimmed bounds.
bool ReadIniKeyValue(const char* text, const IniLine& line, size_t* keyFrom, size_t* keyTo,
                     size_t* valueFrom, size_t* valueTo);

// The value before a "//" comment, its trailing blanks left out.
void CutIniComment(const char* text, size_t valueFrom, size_t* valueTo);

// text[from, to) equals word, ASCII case ignored.
bool IsIniWord(const char* text, size_t from, size_t to, const char* word);

// text[from, to) begins with prefix, ASCII case ignored.
bool StartsWithIniWord(const char* text, size_t from, size_t to, const char* prefix);

// The decimal number that fills text[from, to), or -1 (no digits, another character, too big).
int ReadIniNumber(const char* text, size_t from, size_t to);

// The line end the file uses: its first one, or CRLF for a file of one line.
const char* FindIniLineEnd(const char* text, size_t size);

// Initialization files as people leave them, with what reading them must give and what writing
// into them must leave. The same table runs against the POSIX stand-in (native unit tests) and
// against the platform's own profile functions (the Windows build under Wine), which is the
// reference for reading.
//
// File texts may hold "{{N*c}}": N copies of the character c, for very long lines.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// Each row of the table gives a file's bytes, what reads of it must return before anything is
// written, the writes to make, and two views of the result. ExpandProfileText turns the long-line
// markers in these texts into real bytes. ListProfileEntries reduces a written file to its
// sections and key lines, so that writers which treat blanks and comments differently can both be
// held to entriesAfter, while standInAfter gives exact bytes. File texts carry their length along,
// because one row has a NUL in the middle.
struct ProfileText {
  const char* data;
  size_t size; // the bytes may hold NULs
};
// sizeof counts a NUL inside the literal, where strlen would stop, and also the closing one, which
// the 1 takes off. The argument must be a literal: for a pointer, sizeof would give the pointer's
// own size.
#define PROFILE_TEXT(literal)                                                                      \
  { literal, sizeof(literal) - 1 }

// The expected value is unsigned while the default is signed, so negative results appear wrapped:
// a default of -5 for a missing key is expected as 0xFFFFFFFB, and the text -1 as 0xFFFFFFFF.
struct ProfileIntRead {
  const char* section;
  const char* key;
  // Expected back when the key is missing or its value is empty or blank. Text that is no number
  // gives 0 instead: with 77 here, "E=" gives 77 but "N=abc" gives 0.
  int defaultValue;
  // Reading stops at the first character that doesn't fit, and the result wraps at 32 bits: 1e3
  // gives 1, 42abc gives 42, and 99999999999 gives 99999999999 - 23 * 4294967296 = 1215752191. The
  // prefixes 0x, 0b and 0o set the base in lower case; 0X10 gives 0.
  uint32_t expected;
};

struct ProfileTextRead {
  const char* section;
  const char* key;
  // Stands in for a missing key, cut to the buffer and without its trailing blanks. Unlike in a
  // number read, an empty value counts as present: "B=" with the default "x" gives an empty text.
  const char* defaultValue;
  uint32_t size;        // the buffer's size
  const char* expected; // what the buffer holds; the call returns its length
};

struct ProfileWrite {
  const char* section;
  // Blanks around section and key names don't count and are not written: " Interval " adds the
  // line "Interval=2".
  const char* key;
  const char* value;
};

struct ProfileCase {
  const char* name;
  // Tells a missing file from an empty one, as both rows have empty content. Writing to either
  // must create the section and its keys with CRLF line ends.
  bool fileExists;
  ProfileText content;
  // Slots left out of a row are zero, so a null section marks the end of the list. NumberTexts
  // fills all 20, so a loop over them must stop at the array's bound too.
  ProfileIntRead intReads[20];
  ProfileTextRead textReads[4];
  // A new key goes below the section's last line that is neither blank nor a comment, and a new
  // section goes to the end of the file. In NewKeysAmidOtherSections, Interval lands above ";
  // about Options", and [Extra] follows "Name=x".
  ProfileWrite writes[4]; // in order; none when the first has no section
  // After the writes: the file's sections and key lines (comments and blank lines left out),
  // one a line, blanks around '=' removed, "\n" between them. Both sides must give this.
  const char* entriesAfter;
  // After the writes, byte for byte, as the stand-in leaves it: only the written lines differ.
  ProfileText standInAfter;
};

// The first section of a name counts, and in it the first key, whatever the case: Interval below a
// second [settings] header is not found and reads as its default 5. A bare "SocketID" line hides
// the "SocketID=8014" under it, so that read gives 8000. Added lines end as the lines around them
// do, with LF, CR or CRLF. Rows without writes have null in both result fields, so there is
// nothing to compare for them.
static const ProfileCase kProfileCases[] = {
    {"CrlfPlain",
     true,
     PROFILE_TEXT("[Settings]\r\nSocketID=8001\r\nMaxQueuedPackets=50\r\nPriority=2\r\n"),
     {{"Settings", "SocketID", 8000, 8001},
      {"Settings", "MaxQueuedPackets", 100, 50},
      {"Settings", "Priority", 3, 2},
      {"Settings", "Interval", 5, 5},
      {"Options", "FSTime", 1, 1}},
     {},
     {{"Settings", "SocketID", "4464"}},
     "[Settings]\nSocketID=4464\nMaxQueuedPackets=50\nPriority=2",
     PROFILE_TEXT("[Settings]\r\nSocketID=4464\r\nMaxQueuedPackets=50\r\nPriority=2\r\n")},

    {"LfBlankLinesAndComments",
     true,
     PROFILE_TEXT("; Tandemix settings\n\n[Settings]\nSocketID=8002\n\n; pause in ms\nInterval=7\n"
                  "\n[Options]\nFSTime=0\n"),
     {{"Settings", "SocketID", 8000, 8002},
      {"Settings", "Interval", 5, 7},
      {"Options", "FSTime", 1, 0},
      {"Options", "SystemTime", 0, 0}},
     {},
     {{"Settings", "Priority", "1"}, {"Options", "SystemTime", "1"}},
     "[Settings]\nSocketID=8002\nInterval=7\nPriority=1\n[Options]\nFSTime=0\nSystemTime=1",
     PROFILE_TEXT("; Tandemix settings\n\n[Settings]\nSocketID=8002\n\n; pause in ms\nInterval=7\n"
                  "Priority=1\n\n[Options]\nFSTime=0\nSystemTime=1\n")},

    {"ByteOrderMark",
     true,
     PROFILE_TEXT("\xEF\xBB\xBF[Settings]\r\nSocketID=8003\r\n"),
     {{"Settings", "SocketID", 8000, 8003}},
     {},
     {{"Settings", "Interval", "9"}},
     "[Settings]\nSocketID=8003\nInterval=9",
     PROFILE_TEXT("\xEF\xBB\xBF[Settings]\r\nSocketID=8003\r\nInterval=9\r\n")},

    {"TabsAndSpacesAroundEquals",
     true,
     PROFILE_TEXT("[Settings]\r\n\tSocketID\t=\t8004\t\r\n  Priority = 4  \r\nInterval= 12\r\n"
                  "NonBlockingMode =1\r\n"),
     {{"Settings", "SocketID", 8000, 8004},
      {"Settings", "Priority", 3, 4},
      {"Settings", "Interval", 5, 12},
      {"Settings", "NonBlockingMode", 0, 1}},
     {},
     {{"Settings", "SocketID", "8005"}, {"Settings", "Priority", "0"}},
     "[Settings]\nSocketID=8005\nPriority=0\nInterval=12\nNonBlockingMode=1",
     PROFILE_TEXT("[Settings]\r\n\tSocketID\t=\t8005\t\r\n  Priority = 0  \r\nInterval= 12\r\n"
                  "NonBlockingMode =1\r\n")},

    {"QuotedValues",
     true,
     PROFILE_TEXT("[Settings]\r\nSocketID=\"8006\"\r\nInterval='3'\r\nPriority=\"2\r\n"
                  "MaxQueuedPackets=\"\"\r\nAutostart=\"  42\"\r\nStutters='\r\n"
                  "BroadcastAddress=\"127.255.255.255\"\r\n"),
     {{"Settings", "SocketID", 8000, 8006},
      {"Settings", "Interval", 5, 3},
      {"Settings", "Priority", 3, 0},
      {"Settings", "MaxQueuedPackets", 100, 100},
      {"Settings", "Autostart", 0, 42},
      {"Settings", "Stutters", 1, 0}},
     {{"Settings", "BroadcastAddress", "255.255.255.255", 64, "127.255.255.255"},
      // Cut to 4 characters, then the last one goes too, as the closing quote would.
      {"Settings", "SocketID", "", 5, "800"},
      {"Settings", "Interval", "", 3, "3"}},
     {{"Settings", "SocketID", "8007"}},
     "[Settings]\nSocketID=8007\nInterval='3'\nPriority=\"2\nMaxQueuedPackets=\"\"\n"
     "Autostart=\"  42\"\nStutters='\nBroadcastAddress=\"127.255.255.255\"",
     PROFILE_TEXT("[Settings]\r\nSocketID=8007\r\nInterval='3'\r\nPriority=\"2\r\n"
                  "MaxQueuedPackets=\"\"\r\nAutostart=\"  42\"\r\nStutters='\r\n"
                  "BroadcastAddress=\"127.255.255.255\"\r\n")},

    {"DuplicateSectionsAndKeys",
     true,
     PROFILE_TEXT("[Settings]\r\nSocketID=8008\r\nsocketid=9\r\nSOCKETID=10\r\n[settings]\r\n"
                  "SocketID=11\r\nInterval=13\r\n"),
     {{"Settings", "SocketID", 8000, 8008},
      {"SETTINGS", "socketid", 8000, 8008},
      {"Settings", "Interval", 5, 5}},
     {},
     {{"Settings", "SocketID", "12"}},
     "[Settings]\nSocketID=12\nsocketid=9\nSOCKETID=10\n[settings]\nSocketID=11\nInterval=13",
     PROFILE_TEXT("[Settings]\r\nSocketID=12\r\nsocketid=9\r\nSOCKETID=10\r\n[settings]\r\n"
                  "SocketID=11\r\nInterval=13\r\n")},

    {"KeysInOtherCase",
     true,
     PROFILE_TEXT("[SETTINGS]\r\nsocketid=8009\r\nINTERVAL=0x10\r\n"),
     {{"Settings", "SocketID", 8000, 8009}, {"settings", "Interval", 5, 16}},
     {},
     {{"Settings", "Interval", "20"}, {"Settings", "Priority", "2"}},
     "[SETTINGS]\nsocketid=8009\nINTERVAL=20\nPriority=2",
     PROFILE_TEXT("[SETTINGS]\r\nsocketid=8009\r\nINTERVAL=20\r\nPriority=2\r\n")},

    {"NumberTexts",
     true,
     PROFILE_TEXT("[Settings]\r\nA=0x10\r\nB=-1\r\nC=1e3\r\nD=  42abc\r\nE=\r\nF=4294967295\r\n"
                  "G=0X10\r\nH=0b101\r\nI=0o17\r\nJ=+7\r\nK=-0x10\r\nL=4294967296\r\n"
                  "M=12345678901234567890123456789012345\r\nN=abc\r\nO=0x\r\nP=   \r\n"
                  "Q=99999999999\r\nR=- 5\r\nS=007\r\n"),
     {{"Settings", "A", 77, 16},
      {"Settings", "B", 77, 0xFFFFFFFFu},
      {"Settings", "C", 77, 1},
      {"Settings", "D", 77, 42},
      {"Settings", "E", 77, 77},
      {"Settings", "F", 77, 0xFFFFFFFFu},
      {"Settings", "G", 77, 0},
      {"Settings", "H", 77, 5},
      {"Settings", "I", 77, 15},
      {"Settings", "J", 77, 7},
      {"Settings", "K", 77, 0xFFFFFFF0u},
      {"Settings", "L", 77, 0},
      // Only the first 29 characters count.
      {"Settings", "M", 77, 1849262357u},
      {"Settings", "N", 77, 0},
      {"Settings", "O", 77, 0},
      {"Settings", "P", 77, 77},
      {"Settings", "Q", 77, 1215752191u},
      {"Settings", "R", 77, 0},
      {"Settings", "S", 77, 7},
      {"Settings", "Missing", -5, 0xFFFFFFFBu}},
     {},
     {},
     NULL,
     {NULL, 0}},

    {"LongLines",
     true,
     PROFILE_TEXT("[Settings]\r\nNote={{10000*x}}\r\nSocketID=8010\r\n{{12000*;}}\r\n"
                  "Digits={{10000*7}}\r\nInterval=14\r\n"),
     {{"Settings", "SocketID", 8000, 8010},
      {"Settings", "Interval", 5, 14},
      {"Settings", "Digits", 0, 3519487089u}},
     {{"Settings", "Note", "", 8, "xxxxxxx"}},
     {{"Settings", "SocketID", "1"}, {"Settings", "Priority", "4"}},
     "[Settings]\nNote={{10000*x}}\nSocketID=1\nDigits={{10000*7}}\nInterval=14\nPriority=4",
     PROFILE_TEXT("[Settings]\r\nNote={{10000*x}}\r\nSocketID=1\r\n{{12000*;}}\r\n"
                  "Digits={{10000*7}}\r\nInterval=14\r\nPriority=4\r\n")},

    {"NoTrailingNewline",
     true,
     PROFILE_TEXT("[Settings]\r\nSocketID=8011"),
     {{"Settings", "SocketID", 8000, 8011}},
     {},
     {{"Settings", "SocketID", "1"}, {"Settings", "Interval", "2"}},
     "[Settings]\nSocketID=1\nInterval=2",
     PROFILE_TEXT("[Settings]\r\nSocketID=1\r\nInterval=2\r\n")},

    {"BinaryJunk",
     true,
     PROFILE_TEXT("; hand-edited\r\n\x01\x02\xfe\xff junk\r\n[Settings]\r\n\x80\x81garbage\x7f\r\n"
                  "ju\x00nk\r\nSocketID=8012\r\n\x1a\r\n"),
     {{"Settings", "SocketID", 8000, 8012}, {"Settings", "Interval", 5, 5}},
     {},
     {{"Settings", "Interval", "6"}},
     "[Settings]\nSocketID=8012\nInterval=6",
     PROFILE_TEXT("; hand-edited\r\n\x01\x02\xfe\xff junk\r\n[Settings]\r\n\x80\x81garbage\x7f\r\n"
                  "ju\x00nk\r\nSocketID=8012\r\nInterval=6\r\n\x1a\r\n")},

    {"SectionHeaderSpacing",
     true,
     PROFILE_TEXT("[ Settings ]\r\nSocketID=8013\r\n  [Settings] ; main\r\nInterval=15\r\n"),
     // Blanks inside the brackets and around the names asked for don't count, so the second
     // header repeats the first and its keys are not read.
     {{"Settings", "SocketID", 8000, 8013},
      {" Settings\t", "  SocketID ", 8000, 8013},
      {"Settings", "Interval", 5, 5}},
     {},
     {{"Settings", "Priority", "1"}, {" Settings ", " Interval ", "2"}},
     "[Settings]\nSocketID=8013\nPriority=1\nInterval=2\n[Settings]\nInterval=15",
     PROFILE_TEXT("[ Settings ]\r\nSocketID=8013\r\nPriority=1\r\nInterval=2\r\n"
                  "  [Settings] ; main\r\nInterval=15\r\n")},

    {"CommentedOutKeys",
     true,
     PROFILE_TEXT("[Settings]\r\n;SocketID=1\r\n# Interval=9\r\nSocketID=8017\r\n; end\r\n"),
     {{"Settings", "SocketID", 8000, 8017},
      {"Settings", "Interval", 5, 5},
      {"Settings", ";SocketID", 0, 1},
      {"Settings", "# Interval", 0, 9}},
     {},
     {{"Settings", "Interval", "8"}},
     "[Settings]\n# Interval=9\nSocketID=8017\nInterval=8",
     PROFILE_TEXT("[Settings]\r\n;SocketID=1\r\n# Interval=9\r\nSocketID=8017\r\nInterval=8\r\n"
                  "; end\r\n")},

    {"KeyWithoutEquals",
     true,
     PROFILE_TEXT("[Settings]\r\nSocketID\r\nSocketID=8014\r\nInterval=16\r\n"),
     {{"Settings", "SocketID", 8000, 8000}, {"Settings", "Interval", 5, 16}},
     {},
     {{"Settings", "SocketID", "5"}},
     "[Settings]\nSocketID=5\nSocketID=8014\nInterval=16",
     PROFILE_TEXT("[Settings]\r\nSocketID=5\r\nSocketID=8014\r\nInterval=16\r\n")},

    {"KeysBeforeAnySection",
     true,
     PROFILE_TEXT("SocketID=1\r\n[Settings]\r\nInterval=17\r\n"),
     {{"Settings", "SocketID", 8000, 8000}, {"Settings", "Interval", 5, 17}},
     {},
     {{"Settings", "SocketID", "2"}},
     "SocketID=1\n[Settings]\nInterval=17\nSocketID=2",
     PROFILE_TEXT("SocketID=1\r\n[Settings]\r\nInterval=17\r\nSocketID=2\r\n")},

    {"NewKeysAmidOtherSections",
     true,
     PROFILE_TEXT("[Settings]\r\nSocketID=8015\r\n; about Options\r\n\r\n[Options]\r\nFSTime=1\r\n"
                  "[Other]\r\nName=x\r\n"),
     {{"Settings", "SocketID", 8000, 8015}, {"Options", "FSTime", 0, 1}},
     {},
     {{"Settings", "Interval", "3"}, {"Options", "SystemTime", "0"}, {"Extra", "Key", "v"}},
     "[Settings]\nSocketID=8015\nInterval=3\n[Options]\nFSTime=1\nSystemTime=0\n[Other]\n"
     "Name=x\n[Extra]\nKey=v",
     PROFILE_TEXT(
         "[Settings]\r\nSocketID=8015\r\nInterval=3\r\n; about Options\r\n\r\n[Options]\r\n"
         "FSTime=1\r\nSystemTime=0\r\n[Other]\r\nName=x\r\n[Extra]\r\nKey=v\r\n")},

    {"EmptySection",
     true,
     PROFILE_TEXT("[Options]\nFSTime=0\n[Settings]\n"),
     {{"Settings", "SocketID", 8000, 8000}, {"Options", "FSTime", 1, 0}},
     {},
     {{"Settings", "SocketID", "8000"}, {"Settings", "MaxQueuedPackets", "100"}},
     "[Options]\nFSTime=0\n[Settings]\nSocketID=8000\nMaxQueuedPackets=100",
     PROFILE_TEXT("[Options]\nFSTime=0\n[Settings]\nSocketID=8000\nMaxQueuedPackets=100\n")},

    {"CarriageReturnsOnly",
     true,
     PROFILE_TEXT("[Settings]\rSocketID=8016\rInterval=18\r"),
     {{"Settings", "SocketID", 8000, 8016}, {"Settings", "Interval", 5, 18}},
     {},
     {},
     NULL,
     {NULL, 0}},

    // Past the last LF lines end at CRs; lines added there must end in CR too, or an LF would
    // join everything after it into one line.
    {"CarriageReturnsAfterTheLastLineFeed",
     true,
     PROFILE_TEXT("[Options]\nFSTime=0\n[Settings]\rSocketID=8019\r"),
     {{"Settings", "SocketID", 8000, 8019}, {"Options", "FSTime", 1, 0}},
     {},
     {{"Settings", "Interval", "3"}, {"Extra", "Key", "v"}, {"Options", "SystemTime", "1"}},
     "[Options]\nFSTime=0\nSystemTime=1\n[Settings]\nSocketID=8019\nInterval=3\n[Extra]\nKey=v",
     PROFILE_TEXT("[Options]\nFSTime=0\nSystemTime=1\n[Settings]\rSocketID=8019\rInterval=3\r"
                  "[Extra]\rKey=v\r")},

    {"EmptyFile",
     true,
     PROFILE_TEXT(""),
     {{"Settings", "SocketID", 8000, 8000}},
     {{"Settings", "BroadcastAddress", "255.255.255.255", 16, "255.255.255.255"}},
     {{"Settings", "SocketID", "8000"}, {"Settings", "Priority", "3"}},
     "[Settings]\nSocketID=8000\nPriority=3",
     PROFILE_TEXT("[Settings]\r\nSocketID=8000\r\nPriority=3\r\n")},

    {"MissingFile",
     false,
     PROFILE_TEXT(""),
     {{"Settings", "SocketID", 8000, 8000}, {"Settings", "Priority", -1, 0xFFFFFFFFu}},
     {{"Settings", "BroadcastAddress", "255.255.255.255", 16, "255.255.255.255"},
      {"Settings", "BroadcastAddress", "255.255.255.255", 8, "255.255"},
      {"Settings", "Name", "trailing   ", 32, "trailing"}},
     {{"Settings", "SocketID", "8000"}, {"Settings", "Interval", "5"}},
     "[Settings]\nSocketID=8000\nInterval=5",
     PROFILE_TEXT("[Settings]\r\nSocketID=8000\r\nInterval=5\r\n")},

    {"AddressTexts",
     true,
     PROFILE_TEXT("[Settings]\r\nBroadcastAddress=127.255.255.2555\r\nA=127.255.255.255\r\n"
                  "B=\r\nC=\"127.255.255.255\"\r\n"),
     {},
     {{"Settings", "BroadcastAddress", "255.255.255.255", 16, "127.255.255.255"},
      {"Settings", "A", "x", 16, "127.255.255.255"},
      {"Settings", "B", "x", 16, ""},
      {"Settings", "C", "x", 16, "127.255.255.25"}},
     {},
     NULL,
     {NULL, 0}},
};

// Derived from the array, so a new row is counted without a change here.
static const size_t kProfileCaseCount = sizeof kProfileCases / sizeof kProfileCases[0];

// The text with every "{{N*c}}" replaced by N copies of c.
inline std::string ExpandProfileText(const char* data, size_t size) {
  // The result may hold NULs, so callers must go by its size and not by c_str() alone.
  std::string out;
  for (size_t i = 0; i < size;) {
    // The first test keeps data[i + 1] inside the text when a single brace is its last character.
    if (i + 1 < size && data[i] == '{' && data[i + 1] == '{') {
      // memchr takes a length, so the search neither stops at a NUL in the text nor runs past its
      // end.
      const char* star = (const char*)memchr(data + i, '*', size - i);
      // The bound is checked before star[2] and star[3] are read. If the shape doesn't match, the
      // brace is copied below like any other character and the scan goes on from the next one.
      if (star && star + 3 < data + size && star[2] == '}' && star[3] == '}') {
        // atoi stops at the star by itself, and star[1] is the character to repeat, which may be a
        // ';' as in the long comment line.
        out.append((size_t)atoi(data + i + 2), star[1]);
        // Continues after the closing braces. For "{{10000*x}}" the star is 7 characters in, so i
        // moves on by 11.
        i = (size_t)(star + 4 - data);
        continue;
      }
    }
    out.push_back(data[i++]);
  }
  return out;
}
// Uses the stored size, so the NUL in the BinaryJunk row survives. A null text with size 0 gives
// an empty string, since the loop never runs.
inline std::string ExpandProfileText(const ProfileText& text) {
  return ExpandProfileText(text.data, text.size);
}
// For texts without NULs, such as entriesAfter. The pointer must not be null, because strlen reads
// through it: skip rows whose entriesAfter is null.
inline std::string ExpandProfileText(const char* text) {
  return ExpandProfileText(text, strlen(text));
}

// A file's sections and key lines in order, as "[name]" and "key=value": blank lines, comment
// lines (';') and lines without '=' left out, blanks around names and values (also inside the
// brackets) removed, a byte order mark ignored. Joined by "\n".
inline std::string ListProfileEntries(const std::string& file) {
  std::vector<std::string> entries;
  // compare shortens its range to what the file has, so a file of fewer than three bytes is simply
  // no match.
  size_t at = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // CR is a blank here, which strips it from CRLF lines. 0x1A is one as well, so a line with
  // nothing else in it is dropped as empty.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x1A; };
  while (at < file.size()) {
    // A CR ends a line only when no LF is left from here on. In
    // "FSTime=0\n[Settings]\rSocketID=8019\r" the first line ends at the LF and the other two at
    // their CRs; a CR with an LF still to come stays part of its line.
    size_t stop = file.find('\n', at);
    if (stop == std::string::npos) stop = file.find('\r', at);
    // The last line may have no line end at all.
    if (stop == std::string::npos) stop = file.size();
    size_t b = at, e = stop;
    // Moved on before the line is looked at, so that each continue below still makes progress.
    // After a last line without a line end this is one past the size, which ends the loop.
    at = stop + 1;
    while (b < e && blank(file[b]))
      ++b;
    while (e > b && blank(file[e - 1]))
      --e;
    // From here on the line has at least one character, and neither its first nor its last is a
    // blank.
    if (b >= e) continue;
    std::string line = file.substr(b, e - b);
    if (line[0] == '[') {
      // Searching from the end and cutting there drops what follows the bracket: "[Settings] ;
      // main" is listed as "[Settings]". A '[' line without a ']' falls through and is judged as a
      // key line.
      size_t close = line.rfind(']');
      if (close != std::string::npos && close > 0) {
        // Starts behind the opening bracket, so "[ Settings ]" and "[Settings]" give the same
        // entry.
        size_t nb = 1, ne = close;
        while (nb < ne && blank(line[nb]))
          ++nb;
        while (ne > nb && blank(line[ne - 1]))
          --ne;
        entries.push_back("[" + line.substr(nb, ne - nb) + "]");
        continue;
      }
    }
    // The first '=' divides name from value; later ones stay in the value.
    size_t equals = line.find('=');
    // Only ';' makes a comment. A line such as "# Interval=9" is listed, and the CommentedOutKeys
    // row expects it.
    if (line[0] == ';' || equals == std::string::npos) continue;
    size_t nameEnd = equals, valueBegin = equals + 1;
    // The line's outer blanks are already gone, so only those beside the '=' remain:
    // "SocketID\t=\t8004" becomes "SocketID=8004". Quotes are kept as part of the value.
    while (nameEnd > 0 && blank(line[nameEnd - 1]))
      --nameEnd;
    while (valueBegin < line.size() && blank(line[valueBegin]))
      ++valueBegin;
    entries.push_back(line.substr(0, nameEnd) + "=" + line.substr(valueBegin));
  }
  std::string joined;
  // The separator goes in front of every entry but the first, so there is no trailing newline and
  // a file without entries gives an empty string.
  for (size_t i = 0; i < entries.size(); ++i)
    joined += (i ? "\n" : "") + entries[i];
  return joined;
}

// How GetDlgItemInt reads the text of an edit field: the cases that both the native stand-in
// test and the Wine test check, the latter against Windows' own GetDlgItemInt.
#pragma once

#include <stdint.h>

typedef struct DialogNumberCase {
  const char* text;
  uint32_t asUnsigned; // GetDlgItemInt(..., FALSE)
  int32_t asSigned;    // GetDlgItemInt(..., TRUE)
} DialogNumberCase;

static const DialogNumberCase kDialogNumberCases[] = {
    {"", 0, 0},
    {" ", 0, 0},
    {"0", 0, 0},
    {"8000", 8000, 8000},
    {" 12 ", 12, 12},
    {"\t7", 7, 7},
    {"\n3", 3, 3},
    {"12abc", 12, 12},
    {"1 2", 1, 1},
    {"1.5", 1, 1},
    {"abc", 0, 0},
    {"0x10", 0, 0},
    {"+7", 7, 7},
    {"-0", 0, 0},
    {"-1", 4294967295u, -1},
    {"70000", 70000, 70000},
    {"2147483647", 2147483647u, 2147483647},
    {"2147483648", 2147483648u, 0},
    {"-2147483648", 2147483648u, INT32_MIN},
    {"-2147483649", 2147483647u, 0},
    {"4294967294", 4294967294u, 0},
    {"4294967295", 4294967295u, 0},
    {"4294967296", 0, 0},
    {"99999999999999999999", 0, 0},
    {"-4294967295", 1, 0},
    {"-4294967296", 1, 0},
    {"-99999999999999999999", 1, 0},
    // Only the first 29 characters count.
    {"                            5", 5, 5},  // 28 blanks
    {"                             5", 0, 0}, // 29 blanks
    {"000000000000000000000000000012", 1, 1},
};

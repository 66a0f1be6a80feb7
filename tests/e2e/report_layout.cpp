// The Report's table as the code has it, one row a line: the field's name, its first byte and
// its length. The layout test holds the Wireshark dissector and the tests' own Python decoder,
// both written independently of this code, against these lines.
#include <stdio.h>

#include "link/report.h"

#define PRINT_ROW(Name, at, width, kind, member) printf("%s %d %d\n", #Name, at, width);

int main(void) {
  TANDEMIX_REPORT_FIELDS(PRINT_ROW)
  return 0;
}

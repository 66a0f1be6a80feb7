// Stands in for netsh.exe and icacls.exe in a setup test's Wine prefix: appends its command
// line to the file TANDEMIX_COMMAND_LOG names, and for a "show rule" listing prints the file
// TANDEMIX_RULE_LISTING names, as netsh would print the firewall's rules. Exit code 0.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main() {
  const char* line = GetCommandLineA();
  const char* log = getenv("TANDEMIX_COMMAND_LOG");
  if (log) {
    FILE* f = fopen(log, "ab");
    if (f) {
      fprintf(f, "%s\n", line);
      fclose(f);
    }
  }
  const char* listing = getenv("TANDEMIX_RULE_LISTING");
  if (listing && strstr(line, " show rule ")) {
    _setmode(_fileno(stdout), _O_BINARY); // the listing's own line ends, as netsh prints them
    FILE* f = fopen(listing, "rb");
    char buffer[4096];
    size_t n;
    while (f && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
      fwrite(buffer, 1, n, stdout);
    if (f) fclose(f);
  }
  return 0;
}

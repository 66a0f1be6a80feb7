// Stands in for icacls.exe and netsh.exe in a setup test's Wine prefix: appends its command
// line to the file TANDEMIX_COMMAND_LOG names. Exit code 0.
#include <stdio.h>
#include <stdlib.h>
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
  return 0;
}

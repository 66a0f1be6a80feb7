// The wait before a console window of the monitor's own closes.
#include "tools/monitor/console_wait.h"

#include "platform/platform.h"

int WaitForEnterOnOwnConsole(FILE* in, FILE* out) {
  if (!gPlatform.IsConsoleOwnedAlone()) return 0;
  fprintf(out, "Press Enter to close this window.\n");
  fflush(out);
  for (int c = getc(in); c != EOF && c != '\n'; c = getc(in)) {
  }
  return 1;
}

// The Windows monitor started by a double click has a console window of its own, which closes
// with the program: it waits for Enter first, so that the last lines can be read.
#pragma once

#include <stdio.h>

// When this process is alone on its console: a prompt on `out`, then `in` is read up to a
// newline or its end. Returns 1 when it waited.
int WaitForEnterOnOwnConsole(FILE* in, FILE* out);

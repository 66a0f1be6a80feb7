// The client's settings path: its file is always at the root of the current drive.
#include <stdio.h>

#include "config/settings.h"

MODULE_BEGIN

void FormSettingsPath(void) { snprintf(SettingsPath, kSettingsPathSize, "%s", kSettingsFileName); }

MODULE_END

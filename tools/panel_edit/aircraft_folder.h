// An aircraft folder as the setup sees it: the switch on every panel its variants use, and the
// list of the aircraft under the simulator's Aircraft folder with what the setup can do there.
#pragma once

#include "tools/panel_edit/panel_file.h"

// Receives each line the tool prints, without its line end.
typedef void (*LineSink)(void* context, const char* line);

// add, remove or check on every panel folder of the aircraft, each panel.cfg once: one "OK: ",
// "UNCHANGED: " or "FAILED: " line per panel.cfg. Returns 0 something changed and nothing was
// refused, 1 nothing to change, 3 one or more refused.
int EditAircraftFolder(const char* folder, PanelCommand command, PanelModule module, LineSink emit,
                       void* context);

// One line per folder under root, sorted without regard to case: "<folder>\t<title>\tok" or
// "<folder>\t<title>\tcannot: <why>". Returns 0, or 3 with one FAILED line when root cannot be
// listed.
int ListAircraft(const char* root, LineSink emit, void* context);

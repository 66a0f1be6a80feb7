// What both modules' ModuleSide records share, compiled once for each module
// (module_side_parts.cpp); each module's file (module_side_server.cpp, module_side_client.cpp)
// fills its record with these and its own parts.
#pragma once

#include "config/dialogs.h"
#include "gauge/module_side.h"
#include "host/module.h"

MODULE_BEGIN

// Points the import table and the fixed entry points at a host, and the dialogs at `engine`.
void AttachModuleToHost(void** services, uint8_t* globals, HostEntryFetch fetch,
                        HostEntryUpdate update, EngineControls engine);
double ReadRunState(void);
void EndWorkerLoop(void);
int IsEndpointOpen(void);
void SnapshotModuleSettings(SettingsSnapshot* out);
const char* ReadSettingsPath(void);
void* OpenParametersDialog(PlatformHandle resources);

MODULE_END

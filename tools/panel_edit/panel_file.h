// The switch in an aircraft's panel.cfg file: follows an alias, keeps a backup, refuses a
// read-only file, and says what it did, or why not and what to do.
#pragma once
#include <stddef.h>

#include "tools/panel_edit/panel_text.h"

enum PanelFileResult {
  kPanelFileChanged = 0,   // added or taken out
  kPanelFileUnchanged = 1, // already there, or not there to take out
  kPanelFileRefused = 3    // nothing written: the report says why and what to do
};

enum PanelCommand {
  kPanelAdd,
  kPanelRemove,
  kPanelCheck // what an add of either module would meet, nothing written
};

enum { kPanelPathRoom = 1024 };

struct PanelFileReport {
  char path[kPanelPathRoom]; // the panel.cfg acted on (the one an alias leads to) or refused
  char detail[1024];         // what was done; or the reason, ". ", and what to do
};

// Edits the panel.cfg at path, or the one its alias names when it has no windows of its own.
PanelFileResult EditPanelFile(const char* path, PanelCommand command, PanelModule module,
                              PanelFileReport* report);

// True when the file carries the read-only attribute (Windows) or no owner write bit (POSIX).
bool IsFileReadOnly(const char* path);

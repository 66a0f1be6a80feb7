// The switch's line in an aircraft's panel.cfg file: follows an alias, keeps a backup, refuses
// a read-only file, and says what it did in one line.
#pragma once
#include <stddef.h>

#include "tools/panel_edit/panel_text.h"

enum PanelFileResult {
  kPanelFileChanged = 0,   // added or taken out
  kPanelFileUnchanged = 1, // already there, or not there to take out
  kPanelFileRefused = 3    // nothing written: the message says why
};

enum PanelCommand { kPanelAdd, kPanelRemove };

// Edits the panel.cfg at path (or the one its alias names). message receives one line: the
// path of the file acted on, or why nothing was written.
PanelFileResult EditPanelFile(const char* path, PanelCommand command, PanelModule module,
                              char* message, size_t messageRoom);

// True when the file carries the read-only attribute (Windows) or no owner write bit (POSIX).
bool IsFileReadOnly(const char* path);

// The switch's line in an aircraft's panel.cfg: adding it to the main window section, taking it
// out again, and finding the panel an alias names. Works on the file's bytes in memory.
#pragma once
#include <stddef.h>

enum PanelModule { kPanelServer, kPanelClient };

enum PanelEditOutcome {
  kPanelChanged,    // the line was added or taken out
  kPanelUnchanged,  // the line was already there (add) or was not there (remove)
  kPanelNoWindow00, // the file has no [Window00] section
  kPanelOtherModule // [Window00] carries the other module's switch
};

// Room an edit may need beyond the input's size: one line and one line end.
enum { kPanelLineRoom = 128 };

// Adds "gaugeNN=<module's gauge>, 10, 10, 22, 38" to [Window00], NN one above the section's
// highest gauge number, after its last gauge line, with the line end the file uses there.
// out must hold size + kPanelLineRoom bytes; *number is the NN used.
PanelEditOutcome AddSwitchLine(const char* text, size_t size, PanelModule module, char* out,
                               size_t* outSize, int* number);

// Takes the module's line out of [Window00], with the line end that AddSwitchLine gave it, so
// that a file nobody else changed is the same bytes as before the add. out holds size bytes.
PanelEditOutcome RemoveSwitchLine(const char* text, size_t size, PanelModule module, char* out,
                                  size_t* outSize);

// A panel.cfg without [Window00] that says alias=<folder> uses the panel of that folder
// (relative to the Aircraft folder). Copies the value, NUL-terminated, and returns true.
bool FindPanelAlias(const char* text, size_t size, char* alias, size_t aliasRoom);

// The switch in an aircraft's panel.cfg: put where the pilot sees it when the aircraft loads,
// taken out again, and the panel an alias names. Works on the file's bytes in memory.
#pragma once
#include <stddef.h>

enum PanelModule { kPanelServer, kPanelClient };

enum PanelEditOutcome {
  kPanelChanged,     // the switch went on or came off
  kPanelUnchanged,   // the switch was already there (add) or was not there (remove)
  kPanelOtherModule, // the panel carries the other module's switch
  kPanelGaugeGap     // the chosen window's gauge numbers have a gap: the simulator stops there
};

// Room an edit may need beyond the input's size: a window of its own with its title.
enum { kPanelEditRoom = 1024 };

// What an edit did or found, for the one line the tool prints.
struct PanelEditReport {
  int window;       // the [WindowNN] the switch is in, went to or came out of; -1 for none
  int gauge;        // its gaugeNN
  bool ownWindow;   // the switch's own window: added, or taken away (the switch found in it)
  int movedDown;    // removal: gauge lines after the switch that moved down by one
  int missingGauge; // kPanelGaugeGap: the first missing number
  int unreadGauge;  // kPanelGaugeGap: the lowest number beyond it, which the simulator never reads
  char title[64];   // the window's line in [Window Titles], "" for none
};

// Adds "gaugeNN=<module's gauge>, 10, 10, 22, 38" to the window shown when the aircraft loads:
// the main panel (ident=MAIN_PANEL or ident=0) unless it says visible=0, else the first window
// by number that is shown on load and has a bitmap. NN is the next number after gauge00, 01, ...
// (refused when a number above a gap exists); the line goes after the window's last gauge line
// with the line end the file uses there. Where no such window exists, adds a window of the
// switch's own (visible=1, its title in [Window Titles]) at the lowest free window number.
// out must hold size + kPanelEditRoom bytes.
PanelEditOutcome AddSwitchLine(const char* text, size_t size, PanelModule module, char* out,
                               size_t* outSize, PanelEditReport* report);

// Takes back what AddSwitchLine added: the switch's line, and gauge lines after it in its
// window move down by one; or the switch's own window with its title. A file nobody else changed
// is then the same bytes as before the add. out must hold size bytes.
PanelEditOutcome RemoveSwitchLine(const char* text, size_t size, PanelModule module, char* out,
                                  size_t* outSize, PanelEditReport* report);

// True when the file has no windows of its own ([WindowNN] or [VCockpitNN]) and its [fltsim]
// says alias=<folder>: the simulator then uses the panel of that folder (relative to the
// Aircraft folder). Copies the value, its comment left out, NUL-terminated.
bool FindPanelAlias(const char* text, size_t size, char* alias, size_t aliasRoom);

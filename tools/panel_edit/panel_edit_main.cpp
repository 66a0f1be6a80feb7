// tandemix-panel-edit: puts the switch on an aircraft's panels, takes it off again, and lists
// the aircraft for the setup's aircraft page.
//
//   tandemix-panel-edit add|remove server|client AIRCRAFT_FOLDER
//     Acts on every panel folder the aircraft's variants use ([fltsim.N] panel= in aircraft.cfg:
//     empty or missing is the folder "panel", any other value "panel.<value>"), each panel.cfg
//     once; alias= is followed when the file has no windows of its own. One line per panel.cfg
//     acted on or refused (fields end with ": ", which a Windows path cannot hold):
//       OK: <panel.cfg path>: <what was done, e.g. gauge05 in [Window00] (Main Panel)>
//       UNCHANGED: <panel.cfg path>: <why>
//       FAILED: <panel.cfg path or folder>: <reason>. <what to do>
//     The path is the panel.cfg written (the one an alias= leads to). remove takes back exactly
//     what add put in, on every panel folder of the aircraft (UNCHANGED where none was there).
//     Exit code: 0 something changed and nothing failed, 1 nothing to change, 2 wrong arguments,
//     3 one or more refused (the others are still done).
//
//   tandemix-panel-edit add|remove server|client PATH\panel.cfg
//     A file (any path that is not a folder): that one panel.cfg, its alias= followed. One line,
//     as before: the path of the panel.cfg acted on, or why nothing was written and what to do.
//     Exit code: 0 changed, 1 nothing to change, 2 wrong arguments, 3 refused.
//
//   tandemix-panel-edit list AIRCRAFT_ROOT
//     One line per folder under AIRCRAFT_ROOT (the simulator's Aircraft folder), sorted by name
//     without regard to case, fields split by one tab:
//       <folder>\t<title>\tok
//       <folder>\t<title or empty>\tcannot: <why>
//     The title is title= of the first [fltsim.N] in the folder's aircraft.cfg. "ok" means an add
//     would refuse none of the aircraft's panels (either role); "cannot" names the first reason
//     (no aircraft.cfg, no panel, a folder name the ANSI code page cannot spell, ...; where a
//     panel.cfg is refused, its FAILED line's path and reason). Names and titles are in the ANSI
//     code page, a name it cannot spell with '?' or a look-alike letter in it (that folder is
//     one the setup cannot open, hence "cannot").
//     Exit code: 0 listed, 2 wrong arguments, 3 AIRCRAFT_ROOT cannot be read (one FAILED line).
#include <stdio.h>
#include <string.h>

#include "tools/panel_edit/aircraft_folder.h"
#include "tools/panel_edit/folder_list.h"
#include "tools/panel_edit/panel_file.h"

namespace {

void PrintLine(void*, const char* line) { printf("%s\n", line); }

int PrintUsage() {
  printf("usage: tandemix-panel-edit add|remove server|client AIRCRAFT_FOLDER|PANEL_CFG\n"
         "       tandemix-panel-edit list AIRCRAFT_ROOT\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "list") == 0) return ListAircraft(argv[2], PrintLine, NULL);
  if (argc != 4 || (strcmp(argv[1], "add") != 0 && strcmp(argv[1], "remove") != 0) ||
      (strcmp(argv[2], "server") != 0 && strcmp(argv[2], "client") != 0))
    return PrintUsage();
  PanelCommand command = strcmp(argv[1], "add") == 0 ? kPanelAdd : kPanelRemove;
  PanelModule module = strcmp(argv[2], "server") == 0 ? kPanelServer : kPanelClient;
  if (IsFolder(argv[3])) return EditAircraftFolder(argv[3], command, module, PrintLine, NULL);
  // One panel.cfg: the line the setup has always read, the path written or why not.
  PanelFileReport report;
  PanelFileResult result = EditPanelFile(argv[3], command, module, &report);
  if (result == kPanelFileRefused)
    printf("%s: %s\n", report.path, report.detail);
  else
    printf("%s\n", report.path);
  return (int)result;
}

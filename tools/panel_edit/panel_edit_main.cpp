// tandemix-panel-edit: puts the switch on an aircraft's panel, or takes it off again.
//   tandemix-panel-edit add|remove server|client PANEL_CFG
// Prints one line, the panel.cfg acted on (an alias= followed) or why nothing was written.
// Exit code: 0 changed, 1 nothing to change, 2 wrong arguments, 3 refused.
#include <stdio.h>
#include <string.h>

#include "tools/panel_edit/panel_file.h"

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "add") != 0 && strcmp(argv[1], "remove") != 0) ||
      (strcmp(argv[2], "server") != 0 && strcmp(argv[2], "client") != 0)) {
    printf("usage: tandemix-panel-edit add|remove server|client PANEL_CFG\n");
    return 2;
  }
  PanelCommand command = strcmp(argv[1], "add") == 0 ? kPanelAdd : kPanelRemove;
  PanelModule module = strcmp(argv[2], "server") == 0 ? kPanelServer : kPanelClient;
  char message[2048];
  PanelFileResult result = EditPanelFile(argv[3], command, module, message, sizeof message);
  printf("%s\n", message);
  return (int)result;
}

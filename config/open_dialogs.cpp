// The module's table of open dialogs, so that the gauge's teardown can close what is still
// open before the module goes away. The dialogs keep no other state.
#include "config/dialogs.h"

#include <string.h>

MODULE_BEGIN

static PlatformWindow gOpenDialogs[kOpenDialogCapacity]; // host's thread only; NULL: free

void NoteOpenDialog(PlatformWindow dialog) {
  // The Default button re-sends WM_INITDIALOG: a dialog already noted keeps its one place.
  int freePlace = -1;
  for (int i = 0; i < kOpenDialogCapacity; i++) {
    if (gOpenDialogs[i] == dialog) return;
    if (gOpenDialogs[i] == NULL && freePlace < 0) freePlace = i;
  }
  if (freePlace >= 0) gOpenDialogs[freePlace] = dialog;
}

void ForgetOpenDialog(PlatformWindow dialog) {
  for (int i = 0; i < kOpenDialogCapacity; i++)
    if (gOpenDialogs[i] == dialog) gOpenDialogs[i] = NULL;
}

int CountOpenDialogs(void) {
  int count = 0;
  for (int i = 0; i < kOpenDialogCapacity; i++)
    if (gOpenDialogs[i] != NULL) count++;
  return count;
}

void CloseOpenDialogs(void) {
  // Each destruction runs the procedure's WM_DESTROY, which forgets the dialog: work on a copy.
  PlatformWindow open[kOpenDialogCapacity];
  memcpy(open, gOpenDialogs, sizeof open);
  for (int i = 0; i < kOpenDialogCapacity; i++) {
    if (open[i] == NULL) continue;
    gPlatform.DestroyWindow(open[i]);
    ForgetOpenDialog(open[i]); // also when the window was already gone
  }
}

MODULE_END

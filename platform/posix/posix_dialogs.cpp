// Dialogs without Windows: each dialog is a slot holding the state of the controls of its
// template (resources/dialog_layout.h): texts, check marks, enabled flags, visibility. The
// dialog procedure gets the messages Windows would send it for the same steps. Like the real
// dialogs these belong to the host's thread: no call here takes a lock.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "platform/posix/posix_sides.h"
#include "platform/posix/posix_standin.h"
#include "resources/dialog_layout.h"

static const int kPosixDialogCapacity = 32;
static const int kPosixControlCapacity = 32;
static const int kPosixTextSize = 256;
// GetDlgItemInt reads the text through a buffer of 30 characters, the ending NUL included.
static const int kNumberTextSize = 30;
static const uint32_t kButtonClicked = 0;   // BN_CLICKED
static const uint32_t kEditChanged = 0x300; // EN_CHANGE

typedef struct PosixControl {
  int id;
  DialogControlClass klass;
  uint32_t style;
  char text[kPosixTextSize];
  int checked;
  int enabled;
} PosixControl;

typedef struct PosixDialog {
  int inUse;
  int destroying;       // inside DestroyWindow: WM_DESTROY is being delivered
  unsigned long serial; // creation order
  const DialogLayout* layout;
  PlatformWindow owner;
  DialogRoutine routine;
  int topmost;
  int visible;
  int controlCount;
  PosixControl controls[kPosixControlCapacity];
} PosixDialog;

static PosixDialog gDialogs[kPosixDialogCapacity];
static unsigned long gNextSerial = 1;
static int
    gNextSlot; // slots are handed out in turn, so a closed dialog's handle is not reused at once

// The module handles under which the stand-in finds each module's templates.
static const char kServerResources = 's';
static const char kClientResources = 'c';

// The host main window, when a test or the native host has put one up.
static char gMainWindowClass[64];
static char gMainWindow; // its handle is this byte's address

PlatformHandle PosixModuleResources(int client) {
  return (PlatformHandle)(client ? &kClientResources : &kServerResources);
}

PlatformWindow PosixRegisterMainWindow(const char* className) {
  snprintf(gMainWindowClass, sizeof gMainWindowClass, "%s", className ? className : "");
  return (PlatformWindow)&gMainWindow;
}
void PosixRemoveMainWindow(void) { gMainWindowClass[0] = '\0'; }

static PosixDialog* DialogOf(PlatformWindow window) {
  for (int i = 0; i < kPosixDialogCapacity; i++)
    if (window == (PlatformWindow)&gDialogs[i]) return gDialogs[i].inUse ? &gDialogs[i] : NULL;
  return NULL;
}

static PosixControl* ControlOf(PosixDialog* d, int id) {
  if (d == NULL) return NULL;
  for (int i = 0; i < d->controlCount; i++)
    if (d->controls[i].id == id && id != kNoControlId) return &d->controls[i];
  return NULL;
}

static PosixControl* ControlOfWindow(PlatformWindow dialog, int id) {
  return ControlOf(DialogOf(dialog), id);
}

static int IsCheckable(const PosixControl* c) {
  uint32_t type = c->style & kButtonTypeMask;
  return c->klass == kClassButton && (type == kButtonAutoCheck || type == kButtonAutoRadio);
}

static intptr_t Deliver(PlatformWindow dialog, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) {
  PosixDialog* d = DialogOf(dialog);
  if (d == NULL || d->routine == NULL) return 0;
  return d->routine(dialog, message, wParam, lParam);
}

PlatformWindow PosixFindWindowA(const char* className) {
  if (gMainWindowClass[0] == '\0' || className == NULL) return NULL;
  return strcmp(className, gMainWindowClass) == 0 ? (PlatformWindow)&gMainWindow : NULL;
}

PlatformWindow PosixCreateDialogParamA(PlatformHandle module, int templateId, PlatformWindow owner,
                                       DialogRoutine routine, intptr_t parameter) {
  // As in Windows, a module that doesn't hold the template gives no dialog.
  const DialogLayout* layout = NULL;
  if (module == PosixModuleResources(0)) layout = FindDialogLayout(0, templateId);
  if (module == PosixModuleResources(1)) layout = FindDialogLayout(1, templateId);
  if (layout == NULL || layout->controlCount > kPosixControlCapacity) return NULL;

  PosixDialog* d = NULL;
  for (int n = 0; n < kPosixDialogCapacity && d == NULL; n++) {
    int slot = (gNextSlot + n) % kPosixDialogCapacity;
    if (!gDialogs[slot].inUse) {
      d = &gDialogs[slot];
      gNextSlot = (slot + 1) % kPosixDialogCapacity;
    }
  }
  if (d == NULL) return NULL;

  memset(d, 0, sizeof *d);
  d->inUse = 1;
  d->serial = gNextSerial++;
  d->layout = layout;
  d->owner = owner;
  d->routine = routine;
  d->visible = (layout->style & kStyleVisible) != 0;
  d->controlCount = layout->controlCount;
  for (int i = 0; i < layout->controlCount; i++) {
    PosixControl* c = &d->controls[i];
    c->id = layout->controls[i].id;
    c->klass = layout->controls[i].klass;
    c->style = layout->controls[i].style;
    snprintf(c->text, sizeof c->text, "%s", layout->controls[i].caption);
    c->enabled = (c->style & kStyleDisabled) == 0;
  }
  PlatformWindow dialog = (PlatformWindow)d;
  Deliver(dialog, kWmInitDialog, 0, parameter);
  // A dialog that destroyed itself while it was being set up is no dialog.
  return DialogOf(dialog) ? dialog : NULL;
}

int PosixSetWindowTopmost(PlatformWindow window) {
  PosixDialog* d = DialogOf(window);
  if (d == NULL) return 0;
  d->topmost = 1;
  return 1;
}

int PosixShowWindow(PlatformWindow window, int command) {
  PosixDialog* d = DialogOf(window);
  if (d == NULL) return 0;
  int wasVisible = d->visible;
  d->visible = command != 0; // SW_HIDE hides, every other command shows
  return wasVisible;
}

int PosixDestroyWindow(PlatformWindow window) {
  PosixDialog* d = DialogOf(window);
  if (d == NULL || d->destroying) return 0;
  d->destroying = 1;
  Deliver(window, kWmDestroy, 0, 0);
  PosixKillTimersOfWindow(window); // as Windows does with a window's timers
  d->inUse = 0;
  d->destroying = 0;
  return 1;
}

intptr_t PosixSendMessageA(PlatformWindow window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) {
  return Deliver(window, message, wParam, lParam);
}

int PosixSetDlgItemInt(PlatformWindow dialog, int id, uint32_t value, int isSigned) {
  PosixControl* c = ControlOfWindow(dialog, id);
  if (c == NULL) return 0;
  if (isSigned)
    snprintf(c->text, sizeof c->text, "%d", (int32_t)value);
  else
    snprintf(c->text, sizeof c->text, "%u", value);
  return 1;
}

// GetDlgItemInt's reading of a text, as Windows (checked under Wine) does it: the first 29
// characters are looked at; leading blanks are skipped, then an optional sign and decimal digits
// up to the first other character. No digits reads as 0. Unsigned, the C library's 32-bit
// strtoul rules apply: a minus sign wraps the value round, a value beyond 32 bits reads as 0,
// and a negative one beyond 32 bits as 1. Signed, a value outside 32 bits reads as 0.
uint32_t PosixReadDialogNumber(const char* text, int isSigned) {
  char buffer[kNumberTextSize];
  snprintf(buffer, sizeof buffer, "%s", text ? text : "");
  const char* p = buffer;
  while (isspace((unsigned char)*p))
    p++;
  int negative = 0;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isdigit((unsigned char)*p)) return 0;
  uint64_t magnitude = 0;
  int tooWide = 0;
  for (; isdigit((unsigned char)*p); p++) {
    magnitude = magnitude * 10 + (uint64_t)(*p - '0');
    if (magnitude > 0xFFFFFFFFull) {
      tooWide = 1;
      magnitude = 0xFFFFFFFFull + 1; // stays beyond 32 bits whatever digits follow
    }
  }
  if (isSigned) {
    if (negative ? magnitude > 0x80000000ull : magnitude > 0x7FFFFFFFull) return 0;
  } else if (tooWide) {
    return negative ? 1 : 0;
  }
  return negative ? (uint32_t)(0 - (uint32_t)magnitude) : (uint32_t)magnitude;
}

uint32_t PosixGetDlgItemInt(PlatformWindow dialog, int id, int isSigned) {
  PosixControl* c = ControlOfWindow(dialog, id);
  return c ? PosixReadDialogNumber(c->text, isSigned) : 0;
}

void PosixSetDlgItemCheck(PlatformWindow dialog, int id, int checked) {
  PosixControl* c = ControlOfWindow(dialog, id);
  if (c && IsCheckable(c)) c->checked = checked ? 1 : 0;
}

int PosixGetDlgItemCheck(PlatformWindow dialog, int id) {
  PosixControl* c = ControlOfWindow(dialog, id);
  return c && IsCheckable(c) ? c->checked : 0;
}

int PosixSetDlgItemText(PlatformWindow dialog, int id, const char* text) {
  PosixControl* c = ControlOfWindow(dialog, id);
  if (c == NULL) return 0;
  snprintf(c->text, sizeof c->text, "%s", text ? text : "");
  return 1;
}

int PosixEnableDlgItem(PlatformWindow dialog, int id, int enable) {
  PosixControl* c = ControlOfWindow(dialog, id);
  if (c == NULL) return 0;
  int wasDisabled = !c->enabled;
  c->enabled = enable ? 1 : 0;
  return wasDisabled;
}

// ---- The stand-in's own calls ----

// An automatic radio button takes the mark from the other automatic radio buttons of its group:
// the run of controls from the last one with WS_GROUP before it to the next one with WS_GROUP.
static void MarkRadio(PosixDialog* d, PosixControl* chosen) {
  int at = (int)(chosen - d->controls);
  int first = at;
  while (first > 0 && !(d->controls[first].style & kStyleGroup))
    first--;
  for (int i = first; i < d->controlCount; i++) {
    PosixControl* c = &d->controls[i];
    if (i > first && (c->style & kStyleGroup)) break;
    if (c != chosen && c->klass == kClassButton && (c->style & kButtonTypeMask) == kButtonAutoRadio)
      c->checked = 0;
  }
  chosen->checked = 1;
}

int PosixClickDialogButton(PlatformWindow dialog, int id) {
  PosixDialog* d = DialogOf(dialog);
  PosixControl* c = ControlOf(d, id);
  if (c == NULL || c->klass != kClassButton || !c->enabled) return 0;
  uint32_t type = c->style & kButtonTypeMask;
  if (type == kButtonGroupBox) return 0;
  if (type == kButtonAutoCheck) c->checked = !c->checked;
  if (type == kButtonAutoRadio) MarkRadio(d, c);
  // The procedure may destroy the dialog here: nothing of it is touched afterwards.
  Deliver(dialog, kWmCommand, ((uintptr_t)kButtonClicked << 16) | (uint16_t)id, (intptr_t)c);
  return 1;
}

int PosixSetDialogText(PlatformWindow dialog, int id, const char* text) {
  PosixControl* c = ControlOfWindow(dialog, id);
  if (c == NULL) return 0;
  snprintf(c->text, sizeof c->text, "%s", text ? text : "");
  if (c->klass == kClassEdit)
    Deliver(dialog, kWmCommand, ((uintptr_t)kEditChanged << 16) | (uint16_t)id, (intptr_t)c);
  return 1;
}

int PosixGetDialogText(PlatformWindow dialog, int id, char* buffer, size_t size) {
  PosixControl* c = ControlOfWindow(dialog, id);
  if (c == NULL) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  snprintf(buffer, size, "%s", c->text);
  return 1;
}

int PosixIsDialogItemEnabled(PlatformWindow dialog, int id) {
  PosixControl* c = ControlOfWindow(dialog, id);
  return c ? c->enabled : 0;
}
int PosixHasDialogItem(PlatformWindow dialog, int id) {
  return ControlOfWindow(dialog, id) != NULL;
}

int PosixIsDialogOpen(PlatformWindow dialog) { return DialogOf(dialog) != NULL; }
int PosixIsDialogVisible(PlatformWindow dialog) {
  PosixDialog* d = DialogOf(dialog);
  return d ? d->visible : 0;
}
int PosixIsDialogTopmost(PlatformWindow dialog) {
  PosixDialog* d = DialogOf(dialog);
  return d ? d->topmost : 0;
}
int PosixDialogTemplate(PlatformWindow dialog) {
  PosixDialog* d = DialogOf(dialog);
  return d ? d->layout->templateId : 0;
}
PlatformWindow PosixDialogOwner(PlatformWindow dialog) {
  PosixDialog* d = DialogOf(dialog);
  return d ? d->owner : NULL;
}

int PosixOpenDialogCount(void) {
  int count = 0;
  for (int i = 0; i < kPosixDialogCapacity; i++)
    if (gDialogs[i].inUse) count++;
  return count;
}

PlatformWindow PosixOpenDialogAt(int index) {
  // The open dialogs in the order they were made, oldest first.
  unsigned long after = 0;
  for (int n = 0; n <= index; n++) {
    PosixDialog* next = NULL;
    for (int i = 0; i < kPosixDialogCapacity; i++) {
      PosixDialog* d = &gDialogs[i];
      if (d->inUse && d->serial > after && (next == NULL || d->serial < next->serial)) next = d;
    }
    if (next == NULL) return NULL;
    after = next->serial;
    if (n == index) return (PlatformWindow)next;
  }
  return NULL;
}

void PosixResetDialogs(void) {
  for (int i = 0; i < kPosixDialogCapacity; i++)
    if (gDialogs[i].inUse) PosixDestroyWindow((PlatformWindow)&gDialogs[i]);
  PosixRemoveMainWindow();
}

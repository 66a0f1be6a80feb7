// The two dialogs. The frame hands them the engine's start and stop; config/ knows no engine.
#pragma once

#include "host/module.h"
#include "platform/platform.h"

MODULE_BEGIN

typedef struct EngineControls {
  void (*start)(void);
  void (*stop)(void);
} EngineControls;
extern EngineControls DialogEngine; // set by the frame before any dialog opens

// Server only: the three request flags the remote options dialog raises on OK.
typedef struct RequestFlags {
  void (*set)(int shutdown, int simClock, int systemClock);
} RequestFlags;
extern RequestFlags DialogRequests;

// Server only: the clients' roll call in one line, for both dialogs, which show it under their
// controls and form it again once a second while they are open. Set by the frame; NULL leaves
// the line empty.
typedef struct RollCallLineSource {
  void (*form)(char* out, int size);
} RollCallLineSource;
extern RollCallLineSource DialogRollCall;
// The dialog's timer for the line, and how often it fires.
static const uintptr_t kRollCallTimerId = 1;
static const uint32_t kRollCallRefreshMs = 1000;
// Room for the line: more than its 211 dialog units show.
static const int kRollCallLineSize = 160;
// A server dialog's line, in control IDC_ROLL_CALL_LINE: formed and its timer set on
// WM_INITDIALOG, formed again on WM_TIMER with the line's timer id (any other id: nothing), the
// timer killed on WM_DESTROY.
void StartRollCallLine(PlatformWindow dialog);
void TickRollCallLine(PlatformWindow dialog, uintptr_t timerId);
void StopRollCallLine(PlatformWindow dialog);

// Template 101 of both modules.
intptr_t PLATFORM_CALLBACK ParametersDialog(PlatformWindow dialog, uint32_t message,
                                            uintptr_t wParam, intptr_t lParam);
// Template 102, server only (the client module defines no such procedure).
intptr_t PLATFORM_CALLBACK RemoteOptionsDialog(PlatformWindow dialog, uint32_t message,
                                               uintptr_t wParam, intptr_t lParam);

// Closes every dialog of the module that is still open (teardown).
void CloseOpenDialogs(void);

// The module's open dialogs, as the procedures note them on WM_INITDIALOG and forget them on
// WM_DESTROY. The table has kOpenDialogCapacity places; a dialog opened beyond that works as
// any other but is not closed by CloseOpenDialogs.
static const int kOpenDialogCapacity = 16;
void NoteOpenDialog(PlatformWindow dialog);
void ForgetOpenDialog(PlatformWindow dialog);
int CountOpenDialogs(void);

MODULE_END

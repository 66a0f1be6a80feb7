// What the POSIX stand-in offers beyond the platform contract: the knobs and records that
// tests, the native host and the tools use in place of a real Windows PC.
#pragma once
#include "platform/platform.h"

// Errors: the Windows Sockets name of an errno a socket call gave (WSASYSCALLFAILURE for one
// Windows Sockets has no name for), and the Windows name (GetLastError) of one a file, folder
// or host-name call gave (ERROR_INVALID_PARAMETER for the rest).
int PosixWinsockErrorOf(int cause);
uint32_t PosixWindowsErrorOf(int cause);

// Sockets: how often the socket layer has been started and not yet cleaned up.
int PosixSocketLayerUseCount(void);

// The host thread's message loop: runs every timer that is due, on the calling thread.
// Returns how many timer routines ran.
int PosixRunDueTimers(void);
// Runs the message loop for about `milliseconds`, sleeping between due timers.
void PosixPumpMessages(uint32_t milliseconds);
// Thread timers and windows' timers both count.
int PosixPendingTimerCount(void);
// The timers of a window go with it, as Windows kills them when it destroys the window.
void PosixKillTimersOfWindow(PlatformWindow window);

// The stand-in's record of what would have touched this machine.
typedef struct PosixSystemRecord {
  int messageBoxes; // MessageBoxA calls
  char lastMessageText[1024];
  char lastMessageCaption[64];
  uint32_t lastMessageStyle;
  int localTimeSets; // SetLocalTime calls, never carried out
  LocalTimeRecord lastLocalTime;
  LocalTimeRecord localTimeBeforeLast; // the call's before it: a clock is set twice in a row
  uint32_t localTimeRefusal;           // the error each SetLocalTime fails with; 0: each succeeds
  int shutdownPrivilegeRequests;
  int shutdowns; // ExitWindowsEx calls, never carried out
  uint32_t lastShutdownFlags;
} PosixSystemRecord;
// Snapshot of the record; safe to call from any thread.
PosixSystemRecord PosixReadSystemRecord(void);
void PosixResetSystemRecord(void);
// A message box prints its text on standard error unless this is set to 0.
void PosixSetMessageBoxEcho(int echo);
// From now on each SetLocalTime is recorded and then fails with `error` (GetLastError), as
// Windows refuses a process without the right to set the clock (1314); 0 makes each succeed
// again. PosixResetSystemRecord sets it back to 0.
void PosixRefuseLocalTime(uint32_t error);

// The stand-in's version answer (default: the NT family, platform 2).
void PosixSetPlatformId(uint32_t platformId);

// Files: a path that begins with a backslash is taken below this folder, the stand-in's
// "root of the current drive"; every backslash is read as a slash. Default: the environment
// variable TANDEMIX_DRIVE_ROOT, else "/".
void PosixSetDriveRoot(const char* folder);
// Turns a Windows-style path into the file name the stand-in opens.
void PosixMapPath(const char* windowsPath, char* out, size_t outSize);

// Dialogs: each dialog holds the controls of its template (resources/dialog_layout.h) with
// their texts, check marks and enabled flags; the dialog procedure gets the messages Windows
// would send. Host's thread only.
// The module handle under which CreateDialogParamA finds the server's (0) or client's (1)
// templates; any other handle holds none, and the creation gives NULL.
PlatformHandle PosixModuleResources(int client);
// Puts up a host main window of this class for FindWindowA; returns its handle.
PlatformWindow PosixRegisterMainWindow(const char* className);
void PosixRemoveMainWindow(void);
// A user's click: an automatic check box toggles, an automatic radio button takes the mark from
// the others of its group, then the dialog gets WM_COMMAND with BN_CLICKED. A control that is
// missing, disabled, not a button, or a group box is not clicked (returns 0).
int PosixClickDialogButton(PlatformWindow dialog, int id);
// Typing: replaces a control's text; an edit field then notifies EN_CHANGE. 0 if no such id.
int PosixSetDialogText(PlatformWindow dialog, int id, const char* text);
int PosixGetDialogText(PlatformWindow dialog, int id, char* buffer, size_t size);
// How GetDlgItemInt reads a text, as Windows does it.
uint32_t PosixReadDialogNumber(const char* text, int isSigned);
int PosixIsDialogItemEnabled(PlatformWindow dialog, int id);
int PosixHasDialogItem(PlatformWindow dialog, int id);
int PosixIsDialogOpen(PlatformWindow dialog);
int PosixIsDialogVisible(PlatformWindow dialog);
int PosixIsDialogTopmost(PlatformWindow dialog);
int PosixDialogTemplate(PlatformWindow dialog);
PlatformWindow PosixDialogOwner(PlatformWindow dialog);
int PosixOpenDialogCount(void);
PlatformWindow PosixOpenDialogAt(int index); // oldest first; NULL past the last
// Destroys every open dialog (each gets WM_DESTROY) and takes the main window down.
void PosixResetDialogs(void);

// Resource and control ids shared by the templates and the code, grouped by dialog. A control
// id is unique within its dialog only: the client's Parameters dialog and the server's remote
// options dialog use 1009 and 1010 each for controls of their own.
#pragma once

// ---- Resources of each module ----
#define IDD_PARAMETERS 101
#define IDD_REMOTE_OPTIONS 102
#define IDB_ON_OFF 100
#define IDB_LEVER_DOWN 200
#define IDB_LEVER_UP 203
// The third image of each switched-image element (its first bitmap + 2): the lever up with the
// dead-link mark, one picture under two ids, so that either element shows it.
#define IDB_DEAD_LINK_OF_LEVER_DOWN 202
#define IDB_DEAD_LINK_OF_LEVER_UP 205

// ---- Buttons of every dialog ----
#define IDC_OK 1
#define IDC_CANCEL 2

// ---- Parameters dialog (IDD_PARAMETERS), both modules ----
#define IDC_DEFAULT 3
#define IDC_PRIORITY_LOW 1000
#define IDC_PRIORITY_NORM 1001
#define IDC_PRIORITY_HIGHER 1002
#define IDC_PRIORITY_HIGHEST 1003 /* code 4 */
#define IDC_PRIORITY_MAX 1004     /* code 3 */
#define IDC_SOCKET_ID 1005
#define IDC_BUFFERS 1006
#define IDC_UPDATE_RATE 1007
#define IDC_BLOCKING_MODE 1008
// The client's Parameters dialog only.
#define IDC_AUTOSTART 1009
#define IDC_STUTTERS 1010

// ---- Remote options dialog (IDD_REMOTE_OPTIONS), server only ----
#define IDC_SHUTDOWN_REMOTES 4
#define IDC_REMOTE_FS_TIME 1009
#define IDC_REMOTE_SYSTEM_TIME 1010

// ---- Both dialogs of the server ----
// The line of the clients' roll call under the controls, the same id in each, so that one piece
// of code fills it: 1011 is free in the Parameters dialogs of both modules and in remote options.
#define IDC_ROLL_CALL_LINE 1011

// The dialog templates of both modules as data: the window and every control with its id,
// window class, style, caption and rectangle in dialog units, in template (= tab) order.
//
// The .rc files are the templates the .gau files carry; this table says the same thing for the
// POSIX stand-in, which builds its dialogs from it, and for the Wine tests, which compare the
// real templates and the dialogs Windows makes from them with it. Pure data: no system header.
#pragma once

#include <stdint.h>

#include "resources/resource_ids.h"

// Window styles, with the values Windows gives them.
static const uint32_t kStylePopup = 0x80000000u;           // WS_POPUP
static const uint32_t kStyleChild = 0x40000000u;           // WS_CHILD
static const uint32_t kStyleVisible = 0x10000000u;         // WS_VISIBLE
static const uint32_t kStyleDisabled = 0x08000000u;        // WS_DISABLED
static const uint32_t kStyleCaption = 0x00C00000u;         // WS_CAPTION
static const uint32_t kStyleBorder = 0x00800000u;          // WS_BORDER
static const uint32_t kStyleSysMenu = 0x00080000u;         // WS_SYSMENU
static const uint32_t kStyleGroup = 0x00020000u;           // WS_GROUP
static const uint32_t kStyleTabStop = 0x00010000u;         // WS_TABSTOP
static const uint32_t kStyleModalFrame = 0x00000080u;      // DS_MODALFRAME
static const uint32_t kStyleSetFont = 0x00000040u;         // DS_SETFONT
static const uint32_t kStyle3DLook = 0x00000004u;          // DS_3DLOOK
static const uint32_t kExStyleTopmost = 0x00000008u;       // WS_EX_TOPMOST
static const uint32_t kExStyleControlParent = 0x00010000u; // WS_EX_CONTROLPARENT
static const uint32_t kButtonPush = 0x0u;                  // BS_PUSHBUTTON
static const uint32_t kButtonDefPush = 0x1u;               // BS_DEFPUSHBUTTON
static const uint32_t kButtonAutoCheck = 0x3u;             // BS_AUTOCHECKBOX
static const uint32_t kButtonGroupBox = 0x7u;              // BS_GROUPBOX
static const uint32_t kButtonAutoRadio = 0x9u;             // BS_AUTORADIOBUTTON
static const uint32_t kButtonTypeMask = 0xFu;              // BS_TYPEMASK
static const uint32_t kStaticLeft = 0x0u;                  // SS_LEFT
static const uint32_t kStaticCentre = 0x1u;                // SS_CENTER
static const uint32_t kStaticNoPrefix = 0x80u;             // SS_NOPREFIX: "&" shows as itself
static const uint32_t kEditAutoHScroll = 0x80u;            // ES_AUTOHSCROLL

// Every control of a template is a child, visible from the start.
#define DIALOG_CHILD (kStyleChild | kStyleVisible)
#define DIALOG_DEFAULT_BUTTON (DIALOG_CHILD | kButtonDefPush | kStyleTabStop)
#define DIALOG_PUSH_BUTTON (DIALOG_CHILD | kButtonPush | kStyleTabStop)
#define DIALOG_GROUP_BOX (DIALOG_CHILD | kButtonGroupBox)
#define DIALOG_RADIO (DIALOG_CHILD | kButtonAutoRadio)
#define DIALOG_CHECK_BOX (DIALOG_CHILD | kButtonAutoCheck | kStyleTabStop)
#define DIALOG_EDIT (DIALOG_CHILD | kEditAutoHScroll | kStyleBorder | kStyleTabStop)
#define DIALOG_TEXT (DIALOG_CHILD | kStaticLeft | kStyleGroup)
#define DIALOG_CENTRED_TEXT (DIALOG_CHILD | kStaticCentre | kStyleGroup)
#define DIALOG_PLAIN_TEXT (DIALOG_TEXT | kStaticNoPrefix)

// The predefined window classes of the controls.
typedef enum DialogControlClass {
  kClassButton, // "Button": push buttons, check boxes, radio buttons, group boxes
  kClassEdit,   // "Edit"
  kClassStatic, // "Static"
} DialogControlClass;

static const int kNoControlId = -1; // static texts and the group box

typedef struct DialogControlLayout {
  int id;                   // kNoControlId where the template names none
  DialogControlClass klass; // window class
  uint32_t style;           // as stored in the template
  const char* caption;      // "" for an empty edit field
  int16_t x, y, cx, cy;     // dialog units
} DialogControlLayout;

typedef struct DialogLayout {
  int templateId;
  uint32_t style;
  uint32_t exStyle;
  const char* caption;
  const char* fontName;
  int fontPoints;
  int16_t cx, cy; // dialog units
  const DialogControlLayout* controls;
  int controlCount;
} DialogLayout;

#define DIALOG_WINDOW_STYLE                                                                        \
  (kStylePopup | kStyleCaption | kStyleSysMenu | kStyleModalFrame | kStyle3DLook | kStyleSetFont)
#define DIALOG_WINDOW_EX_STYLE (kExStyleTopmost | kExStyleControlParent)
#define DIALOG_COUNT_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))

static const char kDialogFontName[] = "MS Sans Serif";
static const int kDialogFontPoints = 8;
static const char kDialogCaption[] = "Tandemix 2004";
static const char kDialogReleaseLine[] = "Tandemix 2004 release 1.0";
static const char kDialogPriorityLevels[] = "Low    Norm   Higher  Highest  Max";
// The maker's notice, two pairs of lines under the release line.
static const char kDialogNotice1[] = "Keeps PCs on one LAN in step.";
static const char kDialogNotice2[] = "Settings are kept in tandemix.ini.";
static const char kDialogNotice3[] = "Provided as is, without warranty.";
static const char kDialogNotice4[] = "Use at your own risk.";

// The Parameters dialog's rows shared by both modules, from the OK button to "Blocking mode".
// The group box's height differs (95 on the server, 106 on the client), so it is an argument.
// clang-format off
#define PARAMETERS_COMMON_CONTROLS(groupHeight)                                                    \
  {IDC_OK, kClassButton, DIALOG_DEFAULT_BUTTON, "OK", 168, 7, 50, 14},                             \
  {IDC_CANCEL, kClassButton, DIALOG_PUSH_BUTTON, "Cancel", 168, 24, 50, 14},                       \
  {IDC_DEFAULT, kClassButton, DIALOG_PUSH_BUTTON, "Default", 168, 42, 50, 14},                     \
  {kNoControlId, kClassButton, DIALOG_GROUP_BOX, "Parameters", 7, 7, 151, groupHeight},            \
  {kNoControlId, kClassStatic, DIALOG_TEXT, "Priority:", 13, 23, 27, 8},                           \
  {IDC_PRIORITY_LOW, kClassButton, DIALOG_RADIO, "Radio1", 42, 22, 10, 9},                         \
  {IDC_PRIORITY_NORM, kClassButton, DIALOG_RADIO, "Radio2", 66, 23, 9, 8},                         \
  {IDC_PRIORITY_HIGHER, kClassButton, DIALOG_RADIO, "Radio3", 90, 22, 10, 9},                      \
  {IDC_PRIORITY_HIGHEST, kClassButton, DIALOG_RADIO, "Radio4", 114, 22, 9, 9},                     \
  {IDC_PRIORITY_MAX, kClassButton, DIALOG_RADIO, "Radio5", 137, 22, 9, 9},                         \
  {kNoControlId, kClassStatic, DIALOG_TEXT, kDialogPriorityLevels, 40, 33, 112, 8},                \
  {kNoControlId, kClassStatic, DIALOG_TEXT, "Socket ID:", 13, 49, 34, 10},                         \
  {IDC_SOCKET_ID, kClassEdit, DIALOG_EDIT, "", 49, 47, 36, 12},                                    \
  {kNoControlId, kClassStatic, DIALOG_TEXT, "Buffers:", 13, 66, 27, 9},                            \
  {IDC_BUFFERS, kClassEdit, DIALOG_EDIT, "", 49, 63, 36, 13},                                      \
  {kNoControlId, kClassStatic, DIALOG_TEXT, "Update Rate:", 13, 79, 27, 17},                       \
  {IDC_UPDATE_RATE, kClassEdit, DIALOG_EDIT, "", 49, 80, 36, 13},                                  \
  {IDC_BLOCKING_MODE, kClassButton, DIALOG_CHECK_BOX, "Blocking mode", 91, 83, 62, 9}
// clang-format on

static const DialogControlLayout kServerParametersControls[] = {
    PARAMETERS_COMMON_CONTROLS(95),
    // The clients' roll call, one line under the controls; its words come from the dialog.
    {IDC_ROLL_CALL_LINE, kClassStatic, DIALOG_PLAIN_TEXT, "", 7, 106, 211, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogReleaseLine, 7, 119, 211, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogNotice1, 7, 130, 211, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogNotice2, 7, 140, 211, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogNotice3, 7, 158, 211, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogNotice4, 7, 168, 211, 9},
};

static const DialogControlLayout kClientParametersControls[] = {
    PARAMETERS_COMMON_CONTROLS(106),
    {IDC_AUTOSTART, kClassButton, DIALOG_CHECK_BOX, "Autostart", 91, 66, 62, 9},
    {IDC_STUTTERS, kClassButton, DIALOG_CHECK_BOX, "Resolve stutters while on ground", 13, 99, 135,
     10},
};

static const DialogControlLayout kServerRemoteOptionsControls[] = {
    {IDC_OK, kClassButton, DIALOG_DEFAULT_BUTTON, "OK", 37, 50, 50, 14},
    {IDC_CANCEL, kClassButton, DIALOG_PUSH_BUTTON, "Cancel", 93, 50, 50, 14},
    {IDC_REMOTE_FS_TIME, kClassButton, DIALOG_CHECK_BOX, "Update remote FS time", 7, 7, 106, 10},
    {IDC_REMOTE_SYSTEM_TIME, kClassButton, DIALOG_CHECK_BOX, "Update remote System time", 7, 19,
     106, 10},
    {IDC_SHUTDOWN_REMOTES, kClassButton, DIALOG_CHECK_BOX, "Shutdown remotes", 7, 32, 106, 10},
    // The same roll call line as the Parameters dialog's, 4 units under the buttons, two rows
    // high: at 172 units a line of three names (some 190 units) wraps, and a one-row control
    // would hide its end. What lies below moved down 20 units and the dialog grew by 20.
    {IDC_ROLL_CALL_LINE, kClassStatic, DIALOG_PLAIN_TEXT, "", 7, 68, 172, 18},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogReleaseLine, 7, 94, 172, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogNotice1, 7, 104, 172, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogNotice2, 7, 115, 172, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogNotice3, 7, 133, 172, 9},
    {kNoControlId, kClassStatic, DIALOG_CENTRED_TEXT, kDialogNotice4, 7, 142, 172, 9},
};

static const DialogLayout kServerParametersLayout = {
    IDD_PARAMETERS,
    DIALOG_WINDOW_STYLE,
    DIALOG_WINDOW_EX_STYLE,
    kDialogCaption,
    kDialogFontName,
    kDialogFontPoints,
    225,
    218,
    kServerParametersControls,
    DIALOG_COUNT_OF(kServerParametersControls),
};
static const DialogLayout kServerRemoteOptionsLayout = {
    IDD_REMOTE_OPTIONS,
    DIALOG_WINDOW_STYLE,
    DIALOG_WINDOW_EX_STYLE,
    kDialogCaption,
    kDialogFontName,
    kDialogFontPoints,
    186,
    160,
    kServerRemoteOptionsControls,
    DIALOG_COUNT_OF(kServerRemoteOptionsControls),
};
static const DialogLayout kClientParametersLayout = {
    IDD_PARAMETERS,
    DIALOG_WINDOW_STYLE,
    DIALOG_WINDOW_EX_STYLE,
    kDialogCaption,
    kDialogFontName,
    kDialogFontPoints,
    225,
    122,
    kClientParametersControls,
    DIALOG_COUNT_OF(kClientParametersControls),
};

// Each module's templates: the server has 101 and 102, the client 101 alone.
static const DialogLayout* const kServerDialogLayouts[] = {&kServerParametersLayout,
                                                           &kServerRemoteOptionsLayout};
static const DialogLayout* const kClientDialogLayouts[] = {&kClientParametersLayout};

// The module's template with this number, or NULL.
static inline const DialogLayout* FindDialogLayout(int client, int templateId) {
  const DialogLayout* const* list = client ? kClientDialogLayouts : kServerDialogLayouts;
  int count =
      client ? DIALOG_COUNT_OF(kClientDialogLayouts) : DIALOG_COUNT_OF(kServerDialogLayouts);
  for (int i = 0; i < count; i++)
    if (list[i]->templateId == templateId) return list[i];
  return NULL;
}

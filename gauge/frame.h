// The gauge module frame: the records through which the host finds the gauge, its images and
// its clickable area, the gauge routines, the state value routine and the mouse callback.
//
// Every record the host reads is laid out word by word as the host expects it: 32-bit
// little-endian words, where an address word holds the absolute address of one of the module's
// own records or routines. On the 32-bit Windows build each record has its exact size; the
// native build keeps the same fields with 8-byte pointer words.
#pragma once

#include <stdint.h>

#include "host/host_calls.h"
#include "host/host_interface.h"
#include "host/module.h"
#include "platform/platform.h"

// Fixed words of the records; their meaning is the host's.
static const uint32_t kLinkageVersion = 0x13;
static const uint32_t kLinkageSize = 0x900;
static const uint32_t kGaugeHeaderVersion = 0x262;
static const uint32_t kGaugeHeaderWord44 = 22;
static const uint32_t kElementKindFixedImage = 0;
static const uint32_t kElementKindSwitchedImage = 4;
static const uint32_t kBackgroundFlags = 1;
static const uint32_t kSwitchedImageFlags = 3;
// Off, on, and on with a dead link: the state value picks the image of its index.
static const uint32_t kSwitchedImageCount = 3;
static const uint32_t kMouseKindOuterStart = 1;
static const uint32_t kMouseKindArea = 2;
static const uint32_t kMouseKindOuterEnd = 3;
static const uint32_t kMouseKindEndOfList = 0;
static const int32_t kCursorNone = -1;
static const int32_t kCursorHand = 5;
static const int32_t kClickAreaRight = 50;
static const int32_t kClickAreaBottom = 90;

// The two click values the mouse callback handles, compared whole.
static const uint32_t kClickLeft = 0x20000000U;
static const uint32_t kClickRight = 0x80000000U;
static const uint32_t kClickMask = kClickLeft | kClickRight;

// Routine types, as the host calls them: 32-bit arguments on the stack, removed by the callee.
typedef void(HOST_CALL* GaugeRoutine)(void);
typedef void(HOST_CALL* GaugeHandleRoutine)(uintptr_t resourceHandle);
typedef void(HOST_CALL* GaugeValueRoutine)(uintptr_t value);
typedef double(HOST_CALL* StateValueRoutine)(uint32_t ignored);
typedef uint32_t(HOST_CALL* MouseCallbackRoutine)(uint32_t ignored, uint32_t flags);

struct GaugeHeaderRecord;

typedef struct LinkageRecord {         // 32 bytes
  uint32_t version;                    // 0x13
  GaugeRoutine moduleStart;            // the empty module start and end routine
  GaugeRoutine moduleEnd;              // the same routine
  uint32_t reserved12[2];              // 0, 0
  uint32_t size;                       // 0x900
  struct GaugeHeaderRecord* gauges[2]; // the one gauge header, then 0
} LinkageRecord;

typedef struct GaugeHeaderRecord { // 80 bytes
  uint32_t version;                // 0x262
  const char* name;                // the module title, NUL-terminated
  void** elementList;              // background element, 0
  GaugeRoutine routine1;           // slot 24
  GaugeHandleRoutine setup;        // setup routine
  GaugeRoutine routine3;           // slot 26
  GaugeRoutine routine4;           // slot 27
  GaugeValueRoutine routine5;      // slot 28 with the host's value
  GaugeRoutine routine6;           // slot 29
  GaugeRoutine teardown;           // teardown routine
  uint32_t reserved40;             // 0
  uint32_t word44;                 // 22
  uint32_t reserved48[8];          // 0
} GaugeHeaderRecord;

typedef struct BackgroundElementRecord { // 80 bytes
  uint32_t kind;                         // 0: fixed image
  uint32_t bitmap;                       // 100
  uint32_t reserved8[6];                 // 0
  GaugeHeaderRecord* header;             // the gauge header
  uint32_t reserved36;                   // 0
  void** children;                       // lever-up element, lever-down element, 0
  uint32_t reserved44;                   // 0
  uint32_t flags;                        // 1
  uint32_t hostArea52[2];                // 0 at load
  void* imageRecord;                     // bytes 60-63: written by the host during slot 25
  uint32_t hostArea64[4];                // 0 at load
} BackgroundElementRecord;

typedef struct SwitchedImageElementRecord { // 132 bytes
  uint32_t kind;                            // 4: switched image
  uint32_t bitmap;                          // first bitmap: 203 lever up, 200 lever down
  uint32_t reserved8[6];                    // 0
  GaugeHeaderRecord* header;                // the gauge header
  uint32_t reserved36[3];                   // 0
  uint32_t flags;                           // 3
  uint32_t reserved52[9];                   // 0
  StateValueRoutine stateValue;             // bytes 88-91
  uint32_t reserved92[5];                   // 0
  uint32_t imageCount;                      // 3: off, on, on with a dead link (+2)
  uint32_t reserved116[4];                  // 0
} SwitchedImageElementRecord;

typedef struct MouseAreaRecord { // 44 bytes
  uint32_t kind;                 // 1, 2, 3, then 0 ending the list
  int32_t rectangle[4];          // left, top, right, bottom
  int32_t cursor;                // -1, or 5 on the clickable area
  uint32_t reserved24;           // 0
  uint32_t clickMask;            // 0xA0000000 on the clickable area
  uint32_t reserved32;           // 0
  MouseCallbackRoutine callback; // the mouse callback on the clickable area
  uint32_t reserved40;           // 0
} MouseAreaRecord;

static const int kMouseAreaCount = 4;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(LinkageRecord) == 32, "Linkage is 32 bytes");
static_assert(sizeof(GaugeHeaderRecord) == 80, "the gauge header is 80 bytes");
static_assert(sizeof(BackgroundElementRecord) == 80, "the background element is 80 bytes");
static_assert(__builtin_offsetof(BackgroundElementRecord, imageRecord) ==
                  kBackgroundImageRecordOffset,
              "the host writes its image record at bytes 60-63");
static_assert(sizeof(SwitchedImageElementRecord) == 132, "a switched-image element is 132 bytes");
static_assert(__builtin_offsetof(SwitchedImageElementRecord, stateValue) == 88,
              "the state value routine sits at bytes 88-91");
static_assert(__builtin_offsetof(SwitchedImageElementRecord, imageCount) == 112,
              "the image count sits at bytes 112-115");
static_assert(sizeof(MouseAreaRecord) == 44, "a mouse-area record is 44 bytes");
#endif

MODULE_BEGIN

// The records; the host finds Linkage by name, everything else through it.
MODULE_EXPORT LinkageRecord Linkage;
extern GaugeHeaderRecord GaugeHeader;
extern void* ElementList[2];
extern BackgroundElementRecord BackgroundElement;
extern void* ChildList[3];
extern SwitchedImageElementRecord LeverUpElement;
extern SwitchedImageElementRecord LeverDownElement;
extern MouseAreaRecord MouseAreaList[kMouseAreaCount];

// The handle that the setup routine stores; the dialogs are created from its templates.
extern PlatformHandle ResourceHandle;

// The gauge routines, in the order of the header.
void HOST_CALL GaugeRoutine1(void);
void HOST_CALL SetupGauge(uintptr_t resourceHandle);
void HOST_CALL GaugeRoutine3(void);
void HOST_CALL GaugeRoutine4(void);
void HOST_CALL GaugeRoutine5(uintptr_t value);
void HOST_CALL GaugeRoutine6(void);
void HOST_CALL TeardownGauge(void);

double HOST_CALL GaugeStateValue(uint32_t ignored);
uint32_t HOST_CALL GaugeMouseCallback(uint32_t ignored, uint32_t flags);
void HOST_CALL ModuleStartEnd(void);

// The first element, as the element-list services take it.
uintptr_t FirstElement(void);
// The host's calls that both setups make in this order: the element setup, then the mouse
// area's setup (with the image size of the record the element setup left) and its attachment.
void SetupElementsAndMouseArea(uintptr_t resourceHandle);
// The calls that end both teardowns: the mouse area's detachment, then the element teardown.
void TeardownMouseAreaAndElements(void);
// Opens a modeless dialog from the module's templates, owned by the host main window. The new
// dialog's handle is not kept.
void OpenDialog(int templateId, DialogRoutine routine);
// Hands the dialogs the engine's start and stop (and, on the server, the request flags).
void ConnectDialogs(void);

MODULE_END

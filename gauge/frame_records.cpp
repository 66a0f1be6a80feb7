// The records that the host reads: Linkage, the gauge header, the elements and the mouse areas.
// Apart from the gauge name and the routines they point to, both modules' records are the same.
#include "gauge/frame.h"
#include "resources/resource_ids.h"

MODULE_BEGIN

LinkageRecord Linkage = {
    kLinkageVersion, ModuleStartEnd, ModuleStartEnd, {0, 0}, kLinkageSize, {&GaugeHeader, 0},
};

GaugeHeaderRecord GaugeHeader = {
    kGaugeHeaderVersion,
    kModuleTitle,
    ElementList,
    GaugeRoutine1,
    SetupGauge,
    GaugeRoutine3,
    GaugeRoutine4,
    GaugeRoutine5,
    GaugeRoutine6,
    TeardownGauge,
    0,
    kGaugeHeaderWord44,
    {0},
};

void* ElementList[2] = {&BackgroundElement, 0};

BackgroundElementRecord BackgroundElement = {
    kElementKindFixedImage, IDB_ON_OFF, {0}, &GaugeHeader, 0, ChildList, 0,
    kBackgroundFlags,       {0, 0},     0,   {0},
};

void* ChildList[3] = {&LeverUpElement, &LeverDownElement, 0};

SwitchedImageElementRecord LeverUpElement = {
    kElementKindSwitchedImage,
    IDB_LEVER_UP,
    {0},
    &GaugeHeader,
    {0},
    kSwitchedImageFlags,
    {0},
    GaugeStateValue,
    {0},
    kSwitchedImageCount,
    {0},
};

SwitchedImageElementRecord LeverDownElement = {
    kElementKindSwitchedImage,
    IDB_LEVER_DOWN,
    {0},
    &GaugeHeader,
    {0},
    kSwitchedImageFlags,
    {0},
    GaugeStateValue,
    {0},
    kSwitchedImageCount,
    {0},
};

// Record 2 is the one clickable area; records 1 and 3 enclose it and record 4 ends the list.
MouseAreaRecord MouseAreaList[kMouseAreaCount] = {
    {kMouseKindOuterStart, {0, 0, 0, 0}, kCursorNone, 0, 0, 0, 0, 0},
    {kMouseKindArea,
     {0, 0, kClickAreaRight, kClickAreaBottom},
     kCursorHand,
     0,
     kClickMask,
     0,
     GaugeMouseCallback,
     0},
    {kMouseKindOuterEnd, {0, 0, 0, 0}, kCursorNone, 0, 0, 0, 0, 0},
    {kMouseKindEndOfList, {0, 0, 0, 0}, kCursorNone, 0, 0, 0, 0, 0},
};

MODULE_END

// What aircraft.cfg says about an aircraft's panels: the panel folder of each variant and the
// title the pilot picks it by. Works on the file's bytes in memory.
#pragma once
#include <stddef.h>

enum { kMaxPanelFolders = 64, kPanelFolderRoom = 128, kAircraftTitleRoom = 256 };

struct AircraftVariants {
  int variantCount; // [fltsim.N] sections
  int folderCount;  // distinct panel folders, in the order the variants name them
  char folders[kMaxPanelFolders][kPanelFolderRoom];
  char title[kAircraftTitleRoom]; // title= of the first [fltsim.N], "" for none
  bool folderTooLong;             // a panel= value that does not fit: a variant left out
};

// Each [fltsim.N]'s panel=: empty or missing is the folder "panel", any other value "panel.<value>"
// (quotes around it and a "//" comment left out). Folders differing only in case are one.
void ReadAircraftVariants(const char* text, size_t size, AircraftVariants* variants);

// The two modules' settings operations as plain functions, for a target that holds both.
#pragma once

#include <stdint.h>

// The fields WriteSettings stores, as the module holds them after a ReadSettings.
typedef struct SettingsSnapshot {
  uint16_t socketId;
  int32_t maxQueuedPackets;
  int32_t priority;
  int32_t nonBlockingMode;
  uint16_t interval;
  int32_t autostart; // client only
  int32_t stutters;  // client only
} SettingsSnapshot;

void ReadServerSettings(SettingsSnapshot* out);
void WriteServerSettings(void);
void ReadClientSettings(SettingsSnapshot* out);
void WriteClientSettings(void);

// The client module's settings for the settings target: one translation unit of its names.
#include "config/settings.h"
#include "tests/fuzz/settings_sides.h"

void ReadClientSettings(SettingsSnapshot* out) {
  using namespace client_module;
  ReadSettings();
  out->socketId = ModuleSettings.SocketID;
  out->maxQueuedPackets = ModuleSettings.MaxQueuedPackets;
  out->priority = ModuleSettings.Priority;
  out->nonBlockingMode = ModuleSettings.NonBlockingMode;
  out->interval = ModuleSettings.Interval.load();
  out->autostart = ModuleSettings.Autostart;
  out->stutters = ModuleSettings.Stutters.load();
}

void WriteClientSettings(void) { client_module::WriteSettings(); }

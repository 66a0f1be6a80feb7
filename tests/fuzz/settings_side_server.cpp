// The server module's settings for the settings target: one translation unit of its names.
#include "config/settings.h"
#include "tests/fuzz/settings_sides.h"

void ReadServerSettings(SettingsSnapshot* out) {
  using namespace server_module;
  ReadSettings();
  out->socketId = ModuleSettings.SocketID;
  out->maxQueuedPackets = ModuleSettings.MaxQueuedPackets;
  out->priority = ModuleSettings.Priority;
  out->nonBlockingMode = ModuleSettings.NonBlockingMode;
  out->interval = ModuleSettings.Interval.load();
  out->autostart = ModuleSettings.Autostart;
  out->stutters = ModuleSettings.Stutters.load();
}

void WriteServerSettings(void) { server_module::WriteSettings(); }

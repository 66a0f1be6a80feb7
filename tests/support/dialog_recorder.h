// The engine and the request flags as the dialogs see them, recorded: the start and stop the
// frame hands the dialogs, and the three flags of the server's remote options. Compiled for
// one module side: the including file is one module's source.
#pragma once

#include <stdint.h>
#include <string.h>

#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"

namespace MODULE_NAMESPACE {
namespace dialog_recorder {

// Counts and orders the engine's calls; the start reads the settings file as the real engines'
// start does and notes what it read.
struct EngineRecord {
  int starts;
  int stops;
  char order[64]; // "stop start ..."
  int startedWithPriority;
  uint32_t startedWithInterval;
  int32_t startedWithStutters;
};

// The three request flags as the remote options dialog last set them; -1: never set.
struct RequestRecord {
  int calls;
  int shutdown, simClock, systemClock;
};

inline EngineRecord gEngine;
inline RequestRecord gRequests;

inline void NoteEngineCall(const char* what) {
  strncat(gEngine.order, what, sizeof gEngine.order - strlen(gEngine.order) - 1);
}

inline void RecordStop(void) {
  gEngine.stops++;
  NoteEngineCall("stop ");
  RunState = 0.0;
}

inline void RecordStart(void) {
  gEngine.starts++;
  NoteEngineCall("start ");
  ReadSettings(); // as the Broadcaster's and the Receiver's start do
  gEngine.startedWithPriority = ModuleSettings.Priority;
  gEngine.startedWithInterval = ModuleSettings.Interval.load();
  gEngine.startedWithStutters = ModuleSettings.Stutters.load();
  RunState = 1.0;
}

inline void RecordRequests(int shutdown, int simClock, int systemClock) {
  gRequests.calls++;
  gRequests.shutdown = shutdown;
  gRequests.simClock = simClock;
  gRequests.systemClock = systemClock;
}

// Points the dialogs' engine (and the server's request flags) at the recorders with fresh
// records; Remove puts back what was there.
class DialogRecorder {
public:
  void Install() {
    memset(&gEngine, 0, sizeof gEngine);
    gRequests = RequestRecord{0, -1, -1, -1};
    savedEngine_ = DialogEngine;
    DialogEngine.start = RecordStart;
    DialogEngine.stop = RecordStop;
#ifdef TANDEMIX_SERVER
    savedRequests_ = DialogRequests;
    DialogRequests.set = RecordRequests;
#endif
  }
  void Remove() {
    DialogEngine = savedEngine_;
#ifdef TANDEMIX_SERVER
    DialogRequests = savedRequests_;
#endif
  }

private:
  EngineControls savedEngine_ = {NULL, NULL};
#ifdef TANDEMIX_SERVER
  RequestFlags savedRequests_ = {NULL};
#endif
};

} // namespace dialog_recorder
} // namespace MODULE_NAMESPACE

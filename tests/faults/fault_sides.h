// Each module's engine and state as the fault tests look at them; one translation unit per
// module fills its record.
#pragma once

#include <stdint.h>

typedef struct HeldSettings {
  uint16_t socketId;
  int32_t maxQueuedPackets, priority, nonBlockingMode;
  uint16_t interval;
  int32_t autostart, stutters;
} HeldSettings;

typedef struct FaultSide {
  const char* name;
  const char* title;    // the module's message box caption
  void (*attach)(void); // the harness's host for this module, and the dialogs' engine
  void (*start)(void);
  void (*stop)(void);
  double (*runState)(void);
  int (*endpointOpen)(void); // a socket held, or the socket layer still started
  void (*readSettings)(void);
  void (*held)(HeldSettings* out);
  // Opens the Parameters dialog as a right click on the stopped gauge does; NULL if it fails.
  void* (*openParameters)(void);
  // Server: opens the remote options dialog as a right click on the running gauge does (its read
  // first); NULL on the client.
  void* (*openRemoteOptions)(void);
  const char* (*settingsPath)(void); // the path the last read formed
  // The receive buffer the UDP transport asks for beyond the steps, without testing the result.
  int32_t udpReceiveBuffer;
} FaultSide;

extern const FaultSide kServerFaultSide;
extern const FaultSide kClientFaultSide;

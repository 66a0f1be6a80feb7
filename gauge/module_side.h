// One module as a program that holds both modules reaches it: the tests, the benchmarks and
// the native node. Each module fills its record once (gauge/module_side_server.cpp,
// gauge/module_side_client.cpp, with the parts both share in gauge/module_side_parts.cpp), in
// its own library, so that a file driving a module through it needs none of the module's own
// headers.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"
#include "platform/platform.h"

// The settings a module holds after a read, field by field: what WriteSettings stores.
typedef struct SettingsSnapshot {
  uint16_t socketId;
  int32_t maxQueuedPackets;
  int32_t priority;
  int32_t nonBlockingMode;
  uint16_t interval;
  int32_t autostart; // client only; 0 on the server
  int32_t stutters;  // client only
} SettingsSnapshot;

typedef struct ModuleSide {
  const char* name;  // "server" or "client"
  const char* title; // the module's message box caption
  // Hands the module a host: its services table, its global data block and the two fixed
  // entry points; and gives the dialogs the module's start and stop.
  void (*attach)(void** services, uint8_t* globals, HostEntryFetch fetch, HostEntryUpdate update);
  // What the gauge's setup routine does beyond the host services (the client reads its
  // settings and arms the autostart timers), and what its teardown does to the engine.
  void (*setUpGauge)(void);
  void (*tearDownGauge)(void);
  void (*start)(void);
  void (*stop)(void);
  double (*runState)(void);
  // Ends the worker's loop after the pass in progress; the stop still joins the worker.
  void (*endLoop)(void);
  int (*endpointOpen)(void); // a socket held, or the socket layer still started
  void (*readSettings)(void);
  void (*writeSettings)(void);
  void (*snapshotSettings)(SettingsSnapshot* out); // of what the module holds now
  const char* (*settingsPath)(void);               // the path the last read formed
  // Server: the three flags OK in the remote options dialog raises, set and read back; NULL on
  // the client.
  void (*setRequests)(int shutdown, int simClock, int systemClock);
  void (*readRequests)(int* shutdown, int* simClock, int* systemClock);
  // Opens the Parameters dialog from `resources` as a right click on the stopped gauge does
  // (the settings read first); NULL if it fails.
  void* (*openParameters)(PlatformHandle resources);
  // Server: the remote options dialog as a right click on the running gauge opens it (its read
  // first); NULL on the client.
  void* (*openRemoteOptions)(PlatformHandle resources);
  // The receive buffer the UDP transport asks for beyond the steps, without testing the result.
  int32_t udpReceiveBuffer;
  // Whether the module may open IPX (link/endpoint.h): 1 on Windows, 0 on the POSIX stand-in,
  // where a program that has the stand-in's emulated IPX (TANDEMIX_EMULATED_IPX) raises it.
  int* ipxAvailable;
} ModuleSide;

extern const ModuleSide kServerSide;
extern const ModuleSide kClientSide;

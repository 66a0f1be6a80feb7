// The two engines as the native node drives them. Each side lives in its own translation unit
// (one module per unit), and the node reaches both through these plain records.
#pragma once

#include <stdint.h>

typedef uint32_t (*NodeFetchEntry)(void);
typedef void (*NodeUpdateEntry)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

typedef struct NodeSide {
  // Hands the module its import table and points its fixed entry points at the recorders.
  void (*attach)(void** services, uint8_t* globals, NodeFetchEntry fetch, NodeUpdateEntry update);
  void (*setup)(void);    // what the gauge's setup routine does beyond the host services
  void (*toggle)(void);   // a left click: start when stopped, else stop
  void (*teardown)(void); // stop the engine, drop pending timers
  double (*runState)(void);
  // Server: what OK in the remote options dialog does; reads back the three flags.
  void (*setRequests)(int shutdown, int simClock, int systemClock);
  void (*readRequests)(int* shutdown, int* simClock, int* systemClock);
} NodeSide;

extern const NodeSide kNodeServerSide;
extern const NodeSide kNodeClientSide;

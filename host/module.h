// Which module a translation unit belongs to, and the module's names.
//
// The shared code (gauge/, engine/, link/, config/, host/) is compiled once for each module, as
// the two .gau files each carry their own copy. Each copy lives in its own namespace, so that a
// native test process can hold a server and a client side by side, each with its own
// module-wide state.
#pragma once

#if defined(TANDEMIX_SERVER) == defined(TANDEMIX_CLIENT)
// A module source takes its define from the one module library its target links.
#error "compile module sources with exactly one of TANDEMIX_SERVER and TANDEMIX_CLIENT"
#endif

#if defined(TANDEMIX_SERVER)
#define MODULE_NAMESPACE server_module
#else
#define MODULE_NAMESPACE client_module
#endif
#define MODULE_BEGIN namespace MODULE_NAMESPACE {
#define MODULE_END }

// The records the host finds by name (ImportTable, Linkage) stay in the module's namespace, so
// that both modules fit in one test process on every build; each .gau's .def file exports them
// under their plain names.
#define MODULE_EXPORT extern

// A path the worker's common pass does not take, kept out of line: inlined, its registers would
// be saved and restored on every pass.
#define OUT_OF_LINE __attribute__((noinline))

MODULE_BEGIN
#if defined(TANDEMIX_SERVER)
static const bool kModuleIsClient = false;
static const char kModuleTitle[] = "Tandemix 2004 Server";
#else
static const bool kModuleIsClient = true;
static const char kModuleTitle[] = "Tandemix 2004 Client";
#endif
static const char kDialogTitle[] = "Tandemix 2004";
MODULE_END

// The library entry of the .gau: success for every notification, nothing else.
#if defined(_WIN32)
#include <stdint.h>

extern "C" int __attribute__((stdcall)) DllMain(void*, uint32_t, void*) { return 1; }
#endif

// libFuzzer's side of a target: the entry point, and a broken property as a crash.
#include <stdio.h>
#include <stdlib.h>

#include "tests/fuzz/fuzz_check.h"

#if !defined(TANDEMIX_FUZZ_TARGET)
#error "build with TANDEMIX_FUZZ_TARGET set to the target's function"
#endif

void ReportFuzzFailure(const char* target, const char* what) {
  fprintf(stderr, "%s: property broken: %s\n", target, what);
  abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return TANDEMIX_FUZZ_TARGET(data, size);
}

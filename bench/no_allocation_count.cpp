// For programs that keep the C library's allocator: nothing is counted.
#include "bench/bench_common.h"

void MarkThreadMeasured(void) {}
long long MeasuredAllocations(void) { return -1; }

// A counting allocator for the benchmark programs: every malloc, calloc, realloc and
// aligned allocation (operator new comes through malloc) made on a thread that has been
// marked as measured is counted, then served by the C library as usual. The engines' worker
// loops must allocate nothing; this shows it.
#include <stddef.h>
#include <stdlib.h>

#include <atomic>

#include "bench/bench_common.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);
extern "C" void __libc_free(void* p);

static std::atomic<long long> gMeasuredAllocations{0};
static thread_local bool tMeasured = false;

void MarkThreadMeasured(void) { tMeasured = true; }
long long MeasuredAllocations(void) { return gMeasuredAllocations.load(); }

static inline void Count(void) {
  if (tMeasured) gMeasuredAllocations.fetch_add(1, std::memory_order_relaxed);
}

extern "C" void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) {
  Count();
  return __libc_realloc(p, size);
}
extern "C" void* memalign(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
  Count();
  void* p = __libc_memalign(alignment, size);
  if (!p) return 12; // ENOMEM
  *out = p;
  return 0;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
extern "C" void free(void* p) { __libc_free(p); }

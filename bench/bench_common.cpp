// The clock, thread CPU times, lag summaries and JSON lines of the benchmark programs.
#include "bench/bench_common.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

// Gives the benchmarks their time readings, then turns what they measured into numbers and
// records. Lag samples stay in nanoseconds until they are summarised or written out, where
// division by 1000 makes microseconds. SummarizeLag sorts the caller's array, so
// WriteSamplesMicroseconds has to run before it to keep the measured order. A record starts with
// JsonLineBegin, takes its fields through Append, which tracks the used length, and is printed by
// JsonLineEnd.
uint64_t MonotonicNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}

int CurrentThreadId(void) { return (int)syscall(SYS_gettid); }

uint64_t ThreadCpuNs(int tid) {
  // A worker that has not yet stored its id reads as 0 here, and so gets no CPU time.
  if (tid <= 0) return 0;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  char text[128];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  return strtoull(text, NULL, 10); // first field: time spent on a CPU, ns
}

uint64_t OwnThreadCpuNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}

void SleepMicroseconds(uint64_t us) {
  struct timespec t;
  t.tv_sec = (time_t)(us / 1000000);
  t.tv_nsec = (long)(us % 1000000) * 1000;
  // An interrupted nanosleep puts the unslept remainder back in t, so the loop resumes with that
  // instead of starting the full time again.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Nearest rank: the smallest sample that at least fraction q of all samples do not exceed.
static double RankUs(const uint32_t* sorted, size_t count, double q) {
  // Adding just under 1 before truncating rounds up: q 0.50 of 5 samples gives 3.499999, so rank
  // 3, while 0.99 of 200 stays at 198.
  size_t rank = (size_t)(q * (double)count + 0.999999);
  if (rank < 1) rank = 1;
  if (rank > count) rank = count;
  return sorted[rank - 1] / 1000.0;
}

void SummarizeLag(uint32_t* samples, size_t count, LagStats* s) {
  memset(s, 0, sizeof *s);
  // With no samples the count and all figures stay 0, and the ranks and the division below are
  // never reached.
  s->count = count;
  if (count == 0) return;
  std::sort(samples, samples + count);
  double sum = 0;
  for (size_t i = 0; i < count; ++i)
    sum += samples[i];
  s->meanUs = sum / (double)count / 1000.0;
  s->minUs = samples[0] / 1000.0;
  s->p50Us = RankUs(samples, count, 0.50);
  s->p99Us = RankUs(samples, count, 0.99);
  s->p999Us = RankUs(samples, count, 0.999);
  s->maxUs = samples[count - 1] / 1000.0;
}

void WriteSamplesMicroseconds(const char* path, const uint32_t* samples, size_t count) {
  if (!path || !*path) return;
  FILE* f = fopen(path, "w");
  if (!f) {
    fprintf(stderr, "bench: cannot write %s\n", path);
    return;
  }
  for (size_t i = 0; i < count; ++i)
    fprintf(f, "%.3f\n", samples[i] / 1000.0);
  fclose(f);
}

int MaySendTo(uint32_t address) {
  const uint8_t* bytes = (const uint8_t*)&address;
  // In network byte order the first byte in memory is the first octet, whatever the host's
  // endianness.
  if (bytes[0] == 127) return 1;
  const char* machine = getenv("TANDEMIX_MACHINE_NETNS");
  // readlink adds no terminator; the zero fill and the spare last byte supply it for strcmp.
  char self[64] = {0};
  if (!machine || !machine[0]) return 0;
  if (readlink("/proc/self/ns/net", self, sizeof self - 1) <= 0) return 0;
  return strcmp(self, machine) != 0;
}

static void Append(JsonLine* line, const char* format, const char* key, const char* value) {
  if (line->length + 1 >= sizeof line->text) return;
  int n = snprintf(line->text + line->length, sizeof line->text - line->length, format,
                   line->length > 1 ? "," : "", key, value);
  // snprintf returns the length it wanted, not what fitted: at length 4090 a 20-character field
  // would give 4110, so the cap holds it at 4095, the terminator's index.
  if (n > 0) line->length = std::min(sizeof line->text - 1, line->length + (size_t)n);
}

void JsonLineBegin(JsonLine* line, const char* kind, const char* label) {
  line->text[0] = '{';
  line->text[1] = 0;
  // Length 1, the brace alone, is how Append knows to leave out the comma before the first field.
  line->length = 1;
  JsonLineText(line, "kind", kind);
  JsonLineText(line, "label", label ? label : "");
}
void JsonLineInt(JsonLine* line, const char* key, long long value) {
  char v[32];
  snprintf(v, sizeof v, "%lld", value);
  Append(line, "%s\"%s\":%s", key, v);
}
void JsonLineNumber(JsonLine* line, const char* key, double value) {
  char v[48];
  snprintf(v, sizeof v, "%.4f", value);
  Append(line, "%s\"%s\":%s", key, v);
}
void JsonLineText(JsonLine* line, const char* key, const char* value) {
  Append(line, "%s\"%s\":\"%s\"", key, value);
}
void JsonLineLag(JsonLine* line, const char* prefix, const LagStats* s) {
  char key[64];
  snprintf(key, sizeof key, "%s_count", prefix);
  JsonLineInt(line, key, (long long)s->count);
  const char* names[] = {"min_us", "p50_us", "p99_us", "p999_us", "max_us", "mean_us"};
  const double values[] = {s->minUs, s->p50Us, s->p99Us, s->p999Us, s->maxUs, s->meanUs};
  // Names and values pair by index, so both arrays must keep the same order.
  for (int i = 0; i < 6; ++i) {
    snprintf(key, sizeof key, "%s_%s", prefix, names[i]);
    JsonLineNumber(line, key, values[i]);
  }
}
void JsonLineEnd(JsonLine* line) {
  if (line->length + 2 < sizeof line->text) {
    line->text[line->length++] = '}';
    line->text[line->length] = 0;
  }
  puts(line->text);
  fflush(stdout);
}

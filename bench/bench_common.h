// What every benchmark program shares: the clock, the CPU time of one thread, the summary of a
// set of lag samples and the one-line JSON records that scripts/bench collects.
//
// The benchmarks measure the machine itself, so this file talks to Linux directly: the clock,
// /proc's per-thread scheduler statistics and plain file writes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// CLOCK_MONOTONIC in nanoseconds: one clock for every process and namespace of this machine.
uint64_t MonotonicNs(void);
// The kernel's id of the calling thread.
int CurrentThreadId(void);
// CPU time a thread of this process has run (user and system), in nanoseconds, from
// /proc/self/task/TID/schedstat; 0 when the thread is gone. No heap use.
uint64_t ThreadCpuNs(int tid);
// The calling thread's own CPU time (CLOCK_THREAD_CPUTIME_ID).
uint64_t OwnThreadCpuNs(void);
void SleepMicroseconds(uint64_t us);

typedef struct LagStats {
  size_t count;
  double p50Us, p99Us, p999Us, maxUs, meanUs, minUs;
} LagStats;
// Summarises samples given in nanoseconds; sorts `samples` in place.
void SummarizeLag(uint32_t* samples, size_t count, LagStats* stats);
// One sample a line, in microseconds, in the order measured (for the plot).
void WriteSamplesMicroseconds(const char* path, const uint32_t* samples, size_t count);

// A JSON object on one line, built field by field into a fixed buffer.
typedef struct JsonLine {
  char text[4096];
  size_t length;
} JsonLine;
void JsonLineBegin(JsonLine* line, const char* kind, const char* label);
void JsonLineInt(JsonLine* line, const char* key, long long value);
void JsonLineNumber(JsonLine* line, const char* key, double value);
void JsonLineText(JsonLine* line, const char* key, const char* value);
void JsonLineLag(JsonLine* line, const char* prefix, const LagStats* stats);
// Closes the object and prints it on standard output, flushed.
void JsonLineEnd(JsonLine* line);

// Nothing leaves this machine: a datagram to an address outside 127.0.0.0/8 may go only from a
// network namespace other than the machine's own, which the caller names in
// TANDEMIX_MACHINE_NETNS (as /proc/self/ns/net reads there). `address` in network byte order.
int MaySendTo(uint32_t address);

// Heap use seen on threads marked as measured (see count_allocations.cpp); a program that does
// not link the counting allocator reports -1.
void MarkThreadMeasured(void);
long long MeasuredAllocations(void);

// What the fuzz targets share: their entry points, as plain functions, and how a target says
// that an input broke a property. Under libFuzzer a broken property aborts, so the input is
// kept as a crash; in the replay tests it becomes a test failure naming the input.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Each takes any bytes and returns 0, as libFuzzer's entry point does.
int FuzzDatagramInput(const uint8_t* data, size_t size);
int FuzzSettingsFile(const uint8_t* data, size_t size);
int FuzzDayOfYear(const uint8_t* data, size_t size);
int FuzzReportInput(const uint8_t* data, size_t size);
// Part of the report target: the bytes as the master's report listener takes them, given the
// reader's verdict on them.
void FuzzRosterIntake(const uint8_t* data, int length, int readerVerdict);

// Called by a target whose property does not hold for the input at hand.
void ReportFuzzFailure(const char* target, const char* what);

#define FUZZ_CHECK(target, condition)                                                              \
  do {                                                                                             \
    if (!(condition)) ReportFuzzFailure(target, #condition);                                       \
  } while (0)

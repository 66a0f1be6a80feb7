// Micro benchmarks of the server module's pieces: building the datagrams of a pass, and
// reading the settings file.
#include <benchmark/benchmark.h>

#include "config/settings.h"
#include "host/host_interface.h"
#include "link/datagram.h"
#include "bench/micro_settings.h"

using namespace server_module;

namespace {

uint8_t gGlobals[kHostGlobalsMinimumSize];
uint8_t gPass[kDatagramSize];

void FillGlobals(void) {
  for (uint32_t i = 0; i < kPositionRecordSize; ++i)
    gGlobals[kGlobalsPosition + i] = (uint8_t)i;
  gGlobals[kGlobalsSwitchByte] = 0x0C;
  WriteGlobal16(gGlobals, kGlobalsDayOfYear, 366);
  WriteGlobal16(gGlobals, kGlobalsYear, 2004);
}

// Step 1 of every pass: type, the 36-byte record and the switch byte.
void BM_BuildPositionPass(benchmark::State& state) {
  FillGlobals();
  for (auto _ : state) {
    BuildPositionDatagram(gPass, gGlobals);
    benchmark::DoNotOptimize(gPass);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildPositionPass);

// A pass that also serves a shutdown and a clock request: all three datagrams of the buffer.
void BM_BuildPassWithCommands(benchmark::State& state) {
  FillGlobals();
  for (auto _ : state) {
    BuildPositionDatagram(gPass, gGlobals);
    MarkShutdownDatagram(gPass);
    BuildClockDatagram(gPass, gGlobals, kDatagramBothClocks);
    benchmark::DoNotOptimize(gPass);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildPassWithCommands);

// What every start does first: the whole "Settings" section through the profile functions.
void BM_ReadSettingsServer(benchmark::State& state) {
  if (!EnterMicroSettingsFolder()) {
    state.SkipWithError("no settings folder");
    return;
  }
  for (auto _ : state) {
    ReadSettings();
    benchmark::DoNotOptimize(ModuleSettings.SocketID);
  }
  LeaveMicroSettingsFolder();
}
BENCHMARK(BM_ReadSettingsServer);

} // namespace

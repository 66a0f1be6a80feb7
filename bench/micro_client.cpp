// Micro benchmarks of the client module's pieces: taking a datagram in and dispatching it,
// ApplyPosition, the system clock's date conversion, and reading the settings file.
#include <benchmark/benchmark.h>
#include <string.h>

#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "bench/micro_settings.h"
#include "tests/harness/host_harness.h"

using namespace client_module;

namespace {

uint8_t gDatagram[kDatagramSize];

// The host's side of a Position datagram: two entry points that do nothing, so the figure is
// the module's own.
uint32_t HOST_CALL QuietFetch(void) { return 0; }
void HOST_CALL QuietUpdate(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

void AttachQuietHost(uint8_t switchByte) {
  ResetHarnessHost(kHarnessClient);
  ImportTable.services.address = HarnessServices(kHarnessClient);
  ImportTable.globals.address = HarnessGlobals(kHarnessClient);
  gHostEntryPoints.fetch = &QuietFetch;
  gHostEntryPoints.update = &QuietUpdate;
  HarnessGlobals(kHarnessClient)[kGlobalsSwitchByte] = switchByte;
  memset(gDatagram, 0, sizeof gDatagram);
  gDatagram[0] = kDatagramPosition;
  for (int i = 0; i < 36; ++i)
    gDatagram[kDatagramRecordStart + i] = (uint8_t)(0x40 + i);
  gDatagram[kDatagramSwitchByte] = 0x00;
}

// The receive loop's step after recvfrom: length and type, then the handler.
void BM_TakeInAndDispatchPosition(benchmark::State& state) {
  AttachQuietHost(0x00);
  ModuleSettings.Stutters.store(0);
  for (auto _ : state) {
    DispatchDatagram(gDatagram, kDatagramSize);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TakeInAndDispatchPosition);

// A datagram to be ignored: 39 bytes, or a type outside 10..14.
void BM_TakeInAndIgnore(benchmark::State& state) {
  AttachQuietHost(0x00);
  uint8_t other[kDatagramSize];
  memcpy(other, gDatagram, sizeof other);
  other[0] = 0xF0;
  for (auto _ : state) {
    DispatchDatagram(gDatagram, kDatagramSize - 1);
    DispatchDatagram(other, kDatagramSize);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TakeInAndIgnore);

// ApplyPosition alone; argument 1 turns Stutters on; argument 2 makes both switch bits differ,
// so two key events go to the (recording) host each time.
void BM_ApplyPosition(benchmark::State& state) {
  bool switches = state.range(0) == 2;
  AttachQuietHost(0x00);
  SetHarnessFlipsSwitchBits(kHarnessClient, 0); // the difference stays, two events each call
  if (switches) gDatagram[kDatagramSwitchByte] = 0x0C;
  ModuleSettings.Stutters.store(state.range(0) == 1 ? 1 : 0);
  for (auto _ : state) {
    ApplyPosition(gDatagram);
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) == 0   ? "Stutters off"
                 : state.range(0) == 1 ? "Stutters on"
                                       : "two key events");
}
BENCHMARK(BM_ApplyPosition)->Arg(0)->Arg(1)->Arg(2);

// The SystemClock action's date conversion, over every day of a leap and a common year.
void BM_ConvertDayOfYear(benchmark::State& state) {
  uint16_t day = 1, year = 2004;
  for (auto _ : state) {
    uint16_t month, dayOfMonth;
    ConvertDayOfYear(day, year, &month, &dayOfMonth);
    benchmark::DoNotOptimize(month);
    benchmark::DoNotOptimize(dayOfMonth);
    if (++day > 366) {
      day = 1;
      year = year == 2004 ? 2005 : 2004;
    }
  }
}
BENCHMARK(BM_ConvertDayOfYear);

void BM_ReadSettingsClient(benchmark::State& state) {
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
BENCHMARK(BM_ReadSettingsClient);

} // namespace

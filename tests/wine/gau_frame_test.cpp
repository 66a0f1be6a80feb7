// The real .gau modules loaded as the simulator loads them: their records word for word, the
// gauge routines and the slots they call, the state value routine and the mouse callback with
// its dialogs. Sockets and system calls go to the test host's emulation.
#include <gtest/gtest.h>

#include "tests/wine/gau_test_host.h"

namespace {

using gau::ModuleCase;

// Drives a loaded module only through the addresses its own records hold, and judges it by what
// reaches the test host. The fixture loads the module and finds its records; the setup routine
// then hands the host a mouse area list, from which the click callback is read. Clicks go into
// that callback, and the effects are read back from the state value routine, the recorded slot
// calls, the emulated socket calls and the open dialogs. Setup must therefore come before a click,
// and the teardown routine before the module is unloaded.
const uint32_t kLeft = 0x20000000u, kRight = 0x80000000u;

class GauModule : public ::testing::TestWithParam<ModuleCase> {
protected:
  // Clears the emulation and the globals before loading, so that a case starts with nothing
  // recorded by an earlier one. If loading fails, the test body is skipped but TearDown still
  // runs, which is why it tests setUp, hostWindow and g.module first.
  void SetUp() override {
    gau::EnterTestFolder();
    gau::ResetEmulation();
    memset(globals, 0, sizeof globals);
    ASSERT_TRUE(gau::LoadGau(GetParam().file, globals, &g)) << gau::GauPath(GetParam().file);
    r = gau::FindRecords(g);
    hostWindow = gau::CreateHostMainWindow();
  }
  // Undoes a case in dependency order: stop the engine, run the teardown routine, destroy the
  // windows, and unload the module last, since the earlier steps may still run its code.
  void TearDown() override {
    if (setUp) {
      // A left click toggles the run state, so it is sent only when the module is running; sent to
      // a stopped one it would start it.
      if (State() != 0.0) Click(kLeft);
      gau::CallRoutine(r.routines[6]);
    }
    for (HWND d : gau::OpenDialogs())
      DestroyWindow(d);
    if (hostWindow) DestroyWindow(hostWindow);
    if (g.module) FreeLibrary(g.module);
  }
  // Runs the setup routine with the module's base as its handle, then takes the mouse area list's
  // address from the first argument of the recorded mouse setup call. setUp is set before the
  // check, so teardown runs even if that check fails.
  void SetUpGauge() {
    gau::CallRoutine(r.routines[1], g.base);
    setUp = true;
    std::vector<gau::SlotCall> mouse = gau::SlotCalls(kSlotMouseSetup);
    ASSERT_EQ(mouse.size(), 1u);
    mouseList = mouse[0].args[0];
  }
  // A mouse area is 11 words, or 44 bytes. The callback is word 9 of the second area, at bytes
  // 80-83 of the list.
  uint32_t Callback() const { return gau::Word(mouseList + 44, 9); }
  // The first argument is an arbitrary pattern; only the flags are meant to decide what the
  // callback does.
  uint32_t Click(uint32_t flags) { return gau::CallMouse(Callback(), 0x5A5A5A5A, flags); }
  // The host main window as the module looks it up: by class alone. Other tests of this process
  // may have left one of their own, which then is the one found.
  HWND MainWindow() const {
    HWND found = FindWindowA("FS98MAIN", nullptr);
    EXPECT_TRUE(found != nullptr);
    return found;
  }
  double State() const { return gau::CallStateValue(r.stateValue, 0xDEADBEEF); }
  bool Code(uint32_t a) const { return gau::InSection(g, a, ".text"); }
  bool Data(uint32_t a) const { return gau::InSection(g, a, ".data"); }
  // Compares consecutive 32-bit words and names a mismatch by its byte range: word 2 is reported
  // as bytes 8-11.
  void ExpectWords(uint32_t address, const std::vector<uint32_t>& words, const char* what) {
    for (size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(gau::Word(address, (int)i), words[i])
          << what << " bytes " << 4 * i << "-" << 4 * i + 3;
  }

  // The block given to LoadGau as the simulator's globals. It is a member so that it outlives
  // every call into the module.
  uint8_t globals[8192];
  gau::LoadedGau g;
  gau::GaugeRecords r;
  HWND hostWindow = nullptr;
  // True from the setup routine until the teardown routine. A case that runs teardown itself
  // clears it, so that TearDown does not run it again.
  bool setUp = false;
  uint32_t mouseList = 0;
};

TEST_P(GauModule, RecordsAreLaidOutWordForWord) {
  const uint32_t* L = g.linkage;
  uint32_t start = L[1], header = r.header;
  EXPECT_TRUE(Code(start));
  EXPECT_TRUE(Data(header));
  ExpectWords((uint32_t)(uintptr_t)L, {0x13, start, start, 0, 0, 0x900, header, 0}, "Linkage");

  EXPECT_STREQ((const char*)(uintptr_t)r.name, GetParam().title);
  EXPECT_TRUE(gau::InSection(g, r.name, ".rdata") || Data(r.name));
  EXPECT_TRUE(Data(r.elementList));
  std::vector<uint32_t> headerWords = {0x262, r.name, r.elementList};
  for (uint32_t routine : r.routines) {
    EXPECT_TRUE(Code(routine));
    headerWords.push_back(routine);
  }
  headerWords.insert(headerWords.end(), {0, 22, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(headerWords.size(), 20u);
  ExpectWords(header, headerWords, "gauge header");
  for (int i = 0; i < 7; ++i)
    for (int k = i + 1; k < 7; ++k)
      EXPECT_NE(r.routines[i], r.routines[k]);

  ExpectWords(r.elementList, {r.background, 0}, "element list");
  EXPECT_TRUE(Data(r.background));
  ExpectWords(r.background,
              {0, 100, 0, 0, 0, 0, 0, 0, header, 0, r.childList, 0, 1, 0, 0, 0, 0, 0, 0, 0},
              "background element");
  ExpectWords(r.childList, {r.leverUp, r.leverDown, 0}, "child list");
  EXPECT_TRUE(Code(r.stateValue));
  for (uint32_t bitmap : {203u, 200u}) {
    std::vector<uint32_t> w(33, 0);
    w[0] = 4;
    w[1] = bitmap;
    w[8] = header;
    w[12] = 3;
    w[22] = r.stateValue;
    w[28] = 3; // off, on, on with a dead link
    ExpectWords(bitmap == 203 ? r.leverUp : r.leverDown, w,
                bitmap == 203 ? "lever-up element" : "lever-down element");
  }
  // The routines the records name are distinct from one another.
  EXPECT_NE(r.stateValue, start);
  for (uint32_t routine : r.routines)
    EXPECT_NE(r.stateValue, routine);

  SetUpGauge();
  EXPECT_TRUE(Data(mouseList));
  uint32_t callback = Callback();
  EXPECT_TRUE(Code(callback));
  EXPECT_NE(callback, r.stateValue);
  const uint32_t none = 0xFFFFFFFFu;
  ExpectWords(mouseList, {1, 0, 0, 0, 0, none, 0, 0, 0, 0, 0}, "mouse area 1");
  ExpectWords(mouseList + 44, {2, 0, 0, 50, 90, 5, 0, 0xA0000000u, 0, callback, 0}, "mouse area 2");
  ExpectWords(mouseList + 88, {3, 0, 0, 0, 0, none, 0, 0, 0, 0, 0}, "mouse area 3");
  ExpectWords(mouseList + 132, {0, 0, 0, 0, 0, none, 0, 0, 0, 0, 0}, "mouse area 4");
  // Only bytes 60-63 of the background element changed: the host's image record.
  ExpectWords(r.background + 52, {0, 0, (uint32_t)(uintptr_t)gau::gHost.imageRecord, 0, 0, 0, 0},
              "background element after setup");
}

struct SlotExpectation {
  int slot;
  std::vector<uint32_t> args;
};

// Takes the recorded calls out of the host, so each use sees only those made since the last one.
// Number, order, slots and arguments must all match, and an empty expectation means that no slot
// was called. The counts are checked first because they bound the indexes.
void ExpectSlotCalls(const std::vector<SlotExpectation>& expected, const char* what) {
  std::vector<gau::SlotCall> calls = gau::TakeSlotCalls();
  ASSERT_EQ(calls.size(), expected.size()) << what;
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].slot, expected[i].slot) << what << " call " << i;
    ASSERT_EQ((size_t)calls[i].argCount, expected[i].args.size()) << what << " call " << i;
    for (size_t k = 0; k < expected[i].args.size(); ++k)
      EXPECT_EQ(calls[i].args[k], expected[i].args[k]) << what << " call " << i << " arg " << k;
  }
}

TEST_P(GauModule, GaugeRoutinesForwardToTheirSlotsAndRemoveTheirArguments) {
  uint32_t bg = r.background, header = r.header;
  uint32_t handle = g.base;
  // Calls the setup routine directly instead of through SetUpGauge, to measure the stack. A result
  // of 0 means the routine removed its own argument. The case must then set setUp and mouseList
  // itself.
  EXPECT_EQ(gau::StackLeftBy(r.routines[1], 1, &handle), 0u) << "setup routine";
  setUp = true;
  std::vector<gau::SlotCall> calls = gau::TakeSlotCalls();
  ASSERT_EQ(calls.size(), 3u);
  mouseList = calls[1].args[0];
  uint32_t image = (uint32_t)(uintptr_t)gau::gHost.imageRecord;
  EXPECT_EQ(calls[0].slot, 25);
  EXPECT_EQ(calls[0].args[0], bg);
  EXPECT_EQ(calls[0].args[1], handle);
  EXPECT_EQ(calls[1].slot, 32);
  EXPECT_EQ(calls[1].args[1], header);
  EXPECT_EQ(calls[1].args[2], image + 4) << "image size pointer: the host's image record + 4";
  EXPECT_EQ(calls[2].slot, 33);
  EXPECT_EQ(calls[2].args[0], mouseList);
  EXPECT_EQ(calls[2].args[1], header);

  // Routine indexes count from 0, while the messages count from 1. Setup (1) and teardown (6) are
  // left out because they make several slot calls and are checked separately. Routine 4 runs with
  // two values to show that its argument is passed on unchanged.
  struct {
    int routine;
    std::vector<uint32_t> args;
    SlotExpectation slot;
  } forwards[] = {
      {0, {}, {24, {bg}}},
      {2, {}, {26, {bg}}},
      {3, {}, {27, {bg}}},
      {4, {0xCAFEF00Du}, {28, {bg, 0xCAFEF00Du}}},
      {4, {0xFFFFFFFFu}, {28, {bg, 0xFFFFFFFFu}}},
      {5, {}, {29, {bg}}},
  };
  for (auto& f : forwards) {
    std::string what = "routine " + std::to_string(f.routine + 1);
    EXPECT_EQ(gau::StackLeftBy(r.routines[f.routine], (int)f.args.size(), f.args.data()), 0u)
        << what;
    ExpectSlotCalls({f.slot}, what.c_str());
  }

  EXPECT_EQ(gau::StackLeftBy(g.linkage[1], 0, nullptr), 0u) << "module start and end routine";
  ExpectSlotCalls({}, "module start and end routine");

  uint32_t ignored = 7;
  EXPECT_EQ(gau::StackLeftBy(r.stateValue, 1, &ignored), 0u) << "state value routine";
  // The state value routine returns on the x87 stack; StackLeftBy leaves it there, so drop it.
  __asm__ __volatile__("fstp %%st(0)" ::: "st");
  // These flags are neither exactly the left nor exactly the right click, so the callback only has
  // to clean its two arguments off the stack.
  uint32_t mouseArgs[2] = {0, 0x12345678};
  EXPECT_EQ(gau::StackLeftBy(Callback(), 2, mouseArgs), 0u) << "mouse callback";
  ExpectSlotCalls({}, "unhandled click flags");

  // Teardown while stopped still detaches the mouse area and tears down the elements.
  EXPECT_EQ(gau::StackLeftBy(r.routines[6], 0, nullptr), 0u) << "teardown routine";
  setUp = false;
  ExpectSlotCalls({{kSlotMouseDetach, {mouseList, header}}, {kSlotElementTeardown, {bg}}},
                  "teardown");
  EXPECT_EQ(gau::NetCalls().size(), 0u) << "a stop while stopped touches no socket";
}

TEST_P(GauModule, StateValueIsRunStateAsADouble) {
  SetUpGauge();
  EXPECT_EQ(State(), 0.0);
  EXPECT_EQ(Click(kLeft), 1u);
  EXPECT_EQ(State(), 1.0);
  EXPECT_EQ(Click(kLeft), 1u);
  EXPECT_EQ(State(), 0.0);
  // One start and one stop must open and close the socket layer once each.
  EXPECT_EQ(gau::gNet.startups, 1);
  EXPECT_EQ(gau::gNet.cleanups, 1);
}

// The third look in real time: a running module that hears nothing (no Position for a client,
// no client's Report for the master) turns to 2.0, "on, dead link", once its silence bound has
// passed and well within a redraw of it; a client's next Position, or a client's Report at the
// master's report port, turns it back to 1.0. The
// bounds are generous for a loaded machine: never before the silence bound (less the tick's
// grain), and within 2.5 s after it (0.5 s and a loaded Wine's slack).
TEST_P(GauModule, TheLookTurnsDeadWhenNothingIsHeardAndBackWithAPositionOrAReport) {
  const bool client = GetParam().isClient;
  if (client && !gau::MapFixedHostEntries())
    GTEST_SKIP() << "the host's fixed entry addresses are taken";
  const DWORD silenceMs = client ? 2000 : 3000;
  SetUpGauge();
  ASSERT_EQ(Click(kLeft), 1u);
  DWORD started = GetTickCount();
  ASSERT_EQ(State(), 1.0);
  double look = State();
  while (look == 1.0 && GetTickCount() - started < silenceMs + 5000) {
    Sleep(20);
    look = State();
  }
  DWORD turned = GetTickCount() - started;
  EXPECT_EQ(look, 2.0) << "after " << turned << " ms";
  EXPECT_GE(turned, silenceMs - 50) << "not before the silence bound";
  EXPECT_LE(turned, silenceMs + 2500);
  // A client's Position, or for the master a running client's Report (type 0x71, layout 1,
  // state 1); on whichever transport the module listens.
  std::vector<uint8_t> sign(client ? 40 : 64, 0);
  sign[0] = client ? 10 : 0x71;
  if (!client) sign[1] = 1, sign[4] = 1;
  gau::NetLock();
  gau::gNet.inbox = {sign};
  gau::gNet.udpInbox = {sign};
  gau::NetUnlock();
  DWORD sent = GetTickCount();
  while (State() != 1.0 && GetTickCount() - sent < 5000)
    Sleep(10);
  EXPECT_EQ(State(), 1.0) << "the sign brings the plain ON back";
  EXPECT_LE(GetTickCount() - sent, 2500u);
  ASSERT_EQ(Click(kLeft), 1u);
  EXPECT_EQ(State(), 0.0);
}

TEST_P(GauModule, FlagsOtherThanExactlyLeftOrRightDoNothing) {
  SetUpGauge();
  // Drops the calls made by setup, so that the count at the end concerns the clicks alone.
  gau::TakeSlotCalls();
  // Several values contain a click bit together with others, such as 0x20000001 or both clicks as
  // 0xA0000000. They show that the callback compares the whole word and does not test single bits.
  for (uint32_t flags : {0u, 1u, 0xA0000000u, 0x20000001u, 0x80000001u, 0x40000000u, 0x10000000u,
                         0xFFFFFFFFu, 0x7FFFFFFFu, 0x60000000u}) {
    EXPECT_EQ(Click(flags), 1u) << std::hex << flags;
    EXPECT_EQ(State(), 0.0) << std::hex << flags;
  }
  // Gives work that a click might have posted time to show itself before the counts are read.
  gau::PumpMessages(20);
  EXPECT_EQ(gau::NetCalls().size(), 0u);
  EXPECT_EQ(gau::OpenDialogs().size(), 0u);
  EXPECT_EQ(gau::TakeSlotCalls().size(), 0u);
}

// A dialog the module opened: owned by the host main window, shown, from template 101 when it
// has the "Socket ID:" field, from 102 when it has "Shutdown remotes".
int DialogTemplate(HWND dialog) {
  if (GetDlgItem(dialog, 1005)) return 101;
  if (GetDlgItem(dialog, 4)) return 102;
  return 0;
}

TEST_P(GauModule, RightClickOpensTheDialogOfTheState) {
  if (!hostWindow) GTEST_SKIP() << "no display: windows cannot be created";
  SetUpGauge();
  EXPECT_EQ(Click(kRight), 1u);
  std::vector<HWND> open = gau::OpenDialogs();
  ASSERT_EQ(open.size(), 1u) << "a stopped module opens the Parameters dialog";
  EXPECT_EQ(DialogTemplate(open[0]), 101);
  EXPECT_EQ(GetWindow(open[0], GW_OWNER), MainWindow());
  EXPECT_TRUE(IsWindowVisible(open[0]));
  char title[64] = {};
  GetWindowTextA(open[0], title, sizeof title);
  EXPECT_STREQ(title, "Tandemix 2004");

  EXPECT_EQ(Click(kRight), 1u);
  open = gau::OpenDialogs();
  ASSERT_EQ(open.size(), 2u) << "no dialog handle is kept: a second click opens a second one";
  EXPECT_EQ(DialogTemplate(open[0]), 101);
  EXPECT_EQ(DialogTemplate(open[1]), 101);
  // Closes both dialogs so that the next list holds only what the click on the running module
  // opens.
  for (HWND d : open)
    DestroyWindow(d);

  EXPECT_EQ(Click(kLeft), 1u);
  ASSERT_EQ(State(), 1.0);
  EXPECT_EQ(Click(kRight), 1u);
  open = gau::OpenDialogs();
  if (GetParam().isClient) {
    EXPECT_EQ(open.size(), 0u) << "a right click on a running client does nothing";
  } else {
    ASSERT_EQ(open.size(), 1u) << "a running server opens only the remote options dialog";
    EXPECT_EQ(DialogTemplate(open[0]), 102);
    EXPECT_EQ(GetWindow(open[0], GW_OWNER), MainWindow());
    EXPECT_TRUE(IsWindowVisible(open[0]));
  }
}

TEST_P(GauModule, TeardownStopsTheEngineAndClosesOpenDialogs) {
  if (!hostWindow) GTEST_SKIP() << "no display: windows cannot be created";
  SetUpGauge();
  Click(kRight);
  Click(kRight);
  ASSERT_EQ(gau::OpenDialogs().size(), 2u);
  Click(kLeft);
  ASSERT_EQ(State(), 1.0);
  // Forgets the setup and start calls, leaving those made from here on.
  gau::TakeSlotCalls();
  gau::CallRoutine(r.routines[6]);
  setUp = false;
  // The module is still loaded after its teardown routine, so its state value can be read.
  EXPECT_EQ(State(), 0.0);
  EXPECT_EQ(gau::OpenDialogs().size(), 0u);
  EXPECT_EQ(gau::gNet.startups, gau::gNet.cleanups);
  std::vector<gau::SlotCall> calls = gau::TakeSlotCalls();
  // The client's worker may have raised key events; the teardown's own calls come last.
  ASSERT_GE(calls.size(), 2u);
  // Counting from the end skips any key events that came first: the mouse area is detached through
  // slot 34, then the elements go through slot 31.
  EXPECT_EQ(calls[calls.size() - 2].slot, 34);
  EXPECT_EQ(calls[calls.size() - 1].slot, 31);
  EXPECT_EQ(calls[calls.size() - 1].args[0], r.background);
}

INSTANTIATE_TEST_SUITE_P(BothModules, GauModule,
                         ::testing::Values(gau::kServerCase, gau::kClientCase),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                           return std::string(info.param.isClient ? "Client" : "Server");
                         });

} // namespace

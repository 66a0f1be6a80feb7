// The real .gau modules when their settings file cannot be written: a folder stands where the
// file would be, which no account may write (root under Wine writes read-only files). OK in the
// Parameters dialog, and on the server a click on a clock box of the remote options dialog,
// each show one box after the write's last call; the platform's own profile functions do the
// failing. The client's "\tandemix.ini" is taken to the test's folder, so that the root of this
// machine's drive is never written.
#include <gtest/gtest.h>

#include "tests/common/write_failure_text.h"
#include "tests/wine/gau_test_host.h"

namespace {

using gau::ModuleCase;

const uint32_t kLeft = 0x20000000u, kRight = 0x80000000u;
const int kIdOk = 1, kIdSystemTime = 1010;

std::string gRedirected; // where the client's "\tandemix.ini" goes for the test

const char* Redirect(const char* path) {
  return path && strcmp(path, "\\tandemix.ini") == 0 ? gRedirected.c_str() : path;
}
UINT WINAPI RedirectedReadInt(const char* section, const char* key, INT value, const char* path) {
  return GetPrivateProfileIntA(section, key, value, Redirect(path));
}
DWORD WINAPI RedirectedReadString(const char* section, const char* key, const char* value,
                                  char* buffer, DWORD size, const char* path) {
  return GetPrivateProfileStringA(section, key, value, buffer, size, Redirect(path));
}
// Counts the calls, so the box can be seen to follow the write's last one.
int gWriteCalls = 0;
size_t gBoxesAtLastWrite = 0;
BOOL WINAPI RedirectedWrite(const char* section, const char* key, const char* value,
                            const char* path) {
  ++gWriteCalls;
  gBoxesAtLastWrite = gau::MessageBoxes().size();
  return WritePrivateProfileStringA(section, key, value, Redirect(path));
}

class GauSettingsWrite : public ::testing::TestWithParam<ModuleCase> {
protected:
  void SetUp() override {
    gau::EnterTestFolder();
    char here[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(sizeof here, here), 0u);
    folder_ = std::string(here) + "\\settings-write";
    CreateDirectoryA(folder_.c_str(), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
    file_ = folder_ + "\\tandemix.ini";
    gRedirected = file_;
    ASSERT_TRUE(CreateDirectoryA(file_.c_str(), nullptr)) << file_;
    gau::ResetEmulation();
    memset(globals_, 0, sizeof globals_);
    ASSERT_TRUE(gau::LoadGau(GetParam().file, globals_, &g_));
    const char* kernel = "KERNEL32.dll";
    ASSERT_EQ(
        gau::PatchImport(g_.module, kernel, "WritePrivateProfileStringA", (void*)RedirectedWrite),
        1);
    gau::PatchImport(g_.module, kernel, "GetPrivateProfileIntA", (void*)RedirectedReadInt);
    gau::PatchImport(g_.module, kernel, "GetPrivateProfileStringA", (void*)RedirectedReadString);
    r_ = gau::FindRecords(g_);
    hostWindow_ = gau::CreateHostMainWindow();
    gWriteCalls = 0;
  }
  void TearDown() override {
    if (setUp_) {
      if (State() != 0.0) Click(kLeft);
      gau::CallRoutine(r_.routines[6]);
    }
    for (HWND d : gau::OpenDialogs())
      DestroyWindow(d);
    if (hostWindow_) DestroyWindow(hostWindow_);
    if (g_.module) FreeLibrary(g_.module);
    EXPECT_TRUE(RemoveDirectoryA(file_.c_str())) << "nothing was written into the folder";
    gau::EnterTestFolder();
    RemoveDirectoryA(folder_.c_str());
  }
  void SetUpGauge() {
    gau::CallRoutine(r_.routines[1], g_.base);
    setUp_ = true;
    std::vector<gau::SlotCall> mouse = gau::SlotCalls(kSlotMouseSetup);
    ASSERT_EQ(mouse.size(), 1u);
    mouseList_ = mouse[0].args[0];
  }
  uint32_t Click(uint32_t flags) {
    return gau::CallMouse(gau::Word(mouseList_ + 44, 9), 0x5A5A5A5A, flags);
  }
  double State() const { return gau::CallStateValue(r_.stateValue, 0xDEADBEEF); }
  HWND OnlyDialog() {
    std::vector<HWND> open = gau::OpenDialogs();
    EXPECT_EQ(open.size(), 1u);
    return open.empty() ? nullptr : open[0];
  }
  // The path as Windows resolves the module's: the server's current directory; the client's
  // "\tandemix.ini" at the root of the current directory's drive, with that drive's letter.
  std::string ModulePath() const {
    return GetParam().isClient ? folder_.substr(0, 2) + "\\tandemix.ini" : file_;
  }
  void ExpectOneBoxAfterTheLastWrite(int writes) {
    EXPECT_EQ(gWriteCalls, writes) << "every call of the write is made";
    EXPECT_EQ(gBoxesAtLastWrite, 0u) << "the box comes after the last call";
    std::vector<gau::Emulation::Box> boxes = gau::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, 0u);
    EXPECT_EQ(boxes[0].text, ExpectedWriteFailureText(ModulePath(), ERROR_ACCESS_DENIED));
    EXPECT_EQ(boxes[0].caption, GetParam().title);
    EXPECT_EQ(boxes[0].style, 0x30u);
  }

  uint8_t globals_[8192];
  gau::LoadedGau g_;
  gau::GaugeRecords r_;
  HWND hostWindow_ = nullptr;
  bool setUp_ = false;
  uint32_t mouseList_ = 0;
  std::string folder_, file_;
};

TEST_P(GauSettingsWrite, OkInTheParametersDialogSaysTheFailedWriteOnce) {
  if (!hostWindow_) GTEST_SKIP() << "no display: windows cannot be created";
  SetUpGauge();
  ASSERT_EQ(Click(kRight), 1u);
  HWND dialog = OnlyDialog();
  ASSERT_NE(dialog, nullptr);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kIdOk, BN_CLICKED), 0);
  ExpectOneBoxAfterTheLastWrite(GetParam().isClient ? 7 : 5);
  EXPECT_TRUE(gau::OpenDialogs().empty()) << "OK closes the dialog all the same";
  EXPECT_EQ(State(), 0.0);
}

class GauServerSettingsWrite : public GauSettingsWrite {};

TEST_P(GauServerSettingsWrite, AClockBoxClickOfTheRunningServerSaysItsFailedWriteOnce) {
  if (!hostWindow_) GTEST_SKIP() << "no display: windows cannot be created";
  SetUpGauge();
  ASSERT_EQ(Click(kLeft), 1u);
  ASSERT_EQ(State(), 1.0);
  ASSERT_EQ(Click(kRight), 1u);
  HWND dialog = OnlyDialog();
  ASSERT_NE(dialog, nullptr);
  SendMessageA(GetDlgItem(dialog, kIdSystemTime), BM_CLICK, 0, 0);
  ExpectOneBoxAfterTheLastWrite(1);
  EXPECT_EQ(IsDlgButtonChecked(dialog, kIdSystemTime), BST_CHECKED) << "the mark stays";
}

INSTANTIATE_TEST_SUITE_P(BothModules, GauSettingsWrite,
                         ::testing::Values(gau::kServerCase, gau::kClientCase),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                           return std::string(info.param.isClient ? "Client" : "Server");
                         });

INSTANTIATE_TEST_SUITE_P(ServerModule, GauServerSettingsWrite, ::testing::Values(gau::kServerCase),
                         [](const ::testing::TestParamInfo<ModuleCase>&) {
                           return std::string("Server");
                         });

} // namespace

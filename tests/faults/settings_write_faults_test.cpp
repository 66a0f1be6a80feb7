// OK in the Parameters dialog when the settings file cannot be written: a read-only file, a
// folder that has gone. The failure is said in one message box after the write's last call,
// naming the path and the first failed call's error; nothing else changes: the dialog's values
// stay held (a stopped engine stays stopped), the file and its folder keep every byte, nothing
// is written anywhere else, and the next read brings back what the file holds. A running engine
// is restarted by OK as always, and its restart reads the file's values again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/common/write_failure_text.h"
#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "resources/resource_ids.h"
#include "tests/faults/fault_support.h"
#include "tests/harness/host_harness.h"

namespace {

using namespace fault_test;

enum Fault { kReadOnlyFile, kFolderGone };

struct WriteFaultCase {
  const ModuleSide* side;
  Fault fault;
  bool running;
  const char* label;
};

// Windows' numbers for the two causes: a file it may not write, a folder of the path missing.
uint32_t ErrorOf(Fault fault) { return fault == kReadOnlyFile ? 5u : 3u; }

void ExpectOneFailureBox(const ModuleSide* side, const std::string& path, Fault fault) {
  PosixSystemRecord record = PosixReadSystemRecord();
  EXPECT_EQ(record.messageBoxes, 1) << "one box for the whole write";
  char whole[4096]; // the message names the whole path, as the stand-in resolves the module's
  PosixMapPath(path.c_str(), whole, sizeof whole);
  EXPECT_EQ(std::string(record.lastMessageText), ExpectedWriteFailureText(whole, ErrorOf(fault)));
  EXPECT_STREQ(record.lastMessageCaption, side->title);
  EXPECT_EQ(record.lastMessageStyle, 0x30u);
}

class SettingsWriteFault : public ::testing::TestWithParam<WriteFaultCase> {
protected:
  void SetUp() override {
    PosixSetMessageBoxEcho(0);
    ResetHarnessHost(kHarnessServer);
    ResetHarnessHost(kHarnessClient);
    side_ = GetParam().side;
    AttachToHarness(*side_);
    char ini[256];
    snprintf(ini, sizeof ini,
             "; hand-written\r\n[Settings]\r\nSocketID=%u\r\nInterval=2\r\nUdpTransport=1\r\n"
             "BroadcastAddress=127.255.255.255\r\n",
             (unsigned)SocketIdForPort(HarnessPort(5)));
    original_ = ini;
    const char* folder = EnterSettingsFolder(ini);
    ASSERT_NE(folder, nullptr);
    folder_ = folder;
    file_ = folder_ + "/tandemix.ini";
    elsewhere_ = test_support::MakeTempFolder("tandemix-faults-parent");
    ASSERT_FALSE(elsewhere_.empty()); // where the process goes when its folder is taken away
    InstallSendCapture();             // whatever the engine reads, nothing leaves this machine
  }
  void TearDown() override {
    EXPECT_EQ(CapturedSendViolations(), 0);
    RemoveSendCapture();
    chmod(file_.c_str(), 0644);
    if (ListFolder(folder_) == std::vector<std::string>{"<no folder>"})
      mkdir(folder_.c_str(), 0755);
    LeaveSettingsFolder();
    test_support::RemoveFolder(elsewhere_);
    PosixResetDialogs();
  }

  // The file becomes read-only, or its folder goes away. The server's path was formed by the
  // last read; the process has moved on since.
  void BreakSettingsFile(Fault fault) {
    if (fault == kReadOnlyFile) {
      ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
    } else {
      ASSERT_EQ(chdir(elsewhere_.c_str()), 0);
      ASSERT_EQ(unlink(file_.c_str()), 0);
      ASSERT_EQ(rmdir(folder_.c_str()), 0);
    }
  }

  const ModuleSide* side_ = nullptr;
  std::string original_, folder_, file_, elsewhere_;
};

TEST_P(SettingsWriteFault, OkSaysTheFailedWriteOnceAndKeepsEverything) {
  const WriteFaultCase& c = GetParam();
  // The right click opens the dialog on the stopped gauge; a left click may start the engine
  // while the modeless dialog stays open.
  PlatformWindow dialog = (PlatformWindow)side_->openParameters(ModuleResources(*side_));
  ASSERT_NE(dialog, nullptr);
  if (c.running) {
    side_->start();
    ASSERT_EQ(side_->runState(), 1.0);
  }

  BreakSettingsFile(c.fault);
  if (HasFatalFailure()) return;
  PosixResetSystemRecord();
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_SOCKET_ID, "4321"));
  ASSERT_TRUE(PosixSetDialogText(dialog, IDC_UPDATE_RATE, "7"));
  // The path of the write: the one the right click's read formed (the restart reads again).
  const std::string path = side_->settingsPath();
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));

  ExpectOneFailureBox(side_, path, c.fault);
  EXPECT_FALSE(PosixIsDialogOpen(dialog)) << "OK closes the dialog all the same";
  if (c.fault == kReadOnlyFile) {
    EXPECT_EQ(ReadWholeFile(file_), original_);
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"tandemix.ini"});
  } else {
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"<no folder>"}) << "not made again";
  }
  EXPECT_TRUE(ListFolder(elsewhere_).empty()) << "nothing written where the process is now";

  SettingsSnapshot held;
  side_->snapshotSettings(&held);
  if (c.running) {
    // OK restarted the engine; the restart's read brought back what the file holds.
    EXPECT_EQ(side_->runState(), 1.0);
    side_->stop();
    if (c.fault == kReadOnlyFile) {
      EXPECT_EQ(held.socketId, SocketIdForPort(HarnessPort(5)));
      EXPECT_EQ(held.interval, 2);
    }
  } else {
    EXPECT_EQ(side_->runState(), 0.0) << "a stopped engine stays stopped";
    EXPECT_EQ(held.socketId, 4321) << "the dialog's values stay held";
    EXPECT_EQ(held.interval, 7);
    if (c.fault == kReadOnlyFile) {
      side_->readSettings();
      side_->snapshotSettings(&held);
      EXPECT_EQ(held.socketId, SocketIdForPort(HarnessPort(5))) << "the next read: the file's";
    }
  }
  EXPECT_EQ(PosixSocketLayerUseCount(), 0);
}

// The remote options dialog writes "Options" at each click on a clock box: each click is one
// write, said by one box of its own; the box keeps its new mark and OK raises the flags from it.
class OptionsWriteFault : public SettingsWriteFault {};

TEST_P(OptionsWriteFault, AClockBoxClickSaysItsFailedWriteOnce) {
  const WriteFaultCase& c = GetParam();
  ASSERT_NE(side_->openRemoteOptions, nullptr);
  side_->start();
  ASSERT_EQ(side_->runState(), 1.0);
  PlatformWindow dialog = (PlatformWindow)side_->openRemoteOptions(ModuleResources(*side_));
  ASSERT_NE(dialog, nullptr);
  const std::string path = side_->settingsPath();
  BreakSettingsFile(c.fault);
  if (HasFatalFailure()) return;
  for (int click = 1; click <= 2; ++click) {
    PosixResetSystemRecord();
    ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_REMOTE_SYSTEM_TIME));
    ExpectOneFailureBox(side_, path, c.fault);
  }
  if (c.fault == kReadOnlyFile) {
    EXPECT_EQ(ReadWholeFile(file_), original_);
  }
  EXPECT_TRUE(ListFolder(elsewhere_).empty());
  ASSERT_TRUE(PosixClickDialogButton(dialog, IDC_OK));
  EXPECT_FALSE(PosixIsDialogOpen(dialog));
  side_->stop();
  EXPECT_EQ(PosixSocketLayerUseCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWriteFault,
    ::testing::Values(WriteFaultCase{&kServerSide, kReadOnlyFile, false, "ServerReadOnlyStopped"},
                      WriteFaultCase{&kServerSide, kReadOnlyFile, true, "ServerReadOnlyRunning"},
                      WriteFaultCase{&kServerSide, kFolderGone, false, "ServerFolderGoneStopped"},
                      WriteFaultCase{&kClientSide, kReadOnlyFile, false, "ClientReadOnlyStopped"},
                      WriteFaultCase{&kClientSide, kReadOnlyFile, true, "ClientReadOnlyRunning"},
                      WriteFaultCase{&kClientSide, kFolderGone, false,
                                     "ClientDriveRootGoneStopped"}),
    [](const ::testing::TestParamInfo<WriteFaultCase>& info) {
      return std::string(info.param.label);
    });

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsWriteFault,
    ::testing::Values(WriteFaultCase{&kServerSide, kReadOnlyFile, true, "ServerReadOnly"},
                      WriteFaultCase{&kServerSide, kFolderGone, true, "ServerFolderGone"}),
    [](const ::testing::TestParamInfo<WriteFaultCase>& info) {
      return std::string(info.param.label);
    });

} // namespace

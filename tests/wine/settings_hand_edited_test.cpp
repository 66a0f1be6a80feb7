// Every hand-edited file of the profile table as the server's settings file, through the real
// module code and the platform's own profile functions: ReadSettings, then WriteSettings. The
// platform rewrites the file in its own layout, so what must survive is every section and key
// line that is not one of the written keys, in its order, and the values read must come back.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/platform.h"
#include "tests/common/profile_cases.h"
#include "tests/wine/dialog_wine_support.h"

using namespace server_module;

namespace {

const char* const kWrittenKeys[] = {"SocketID", "MaxQueuedPackets", "Priority", "NonBlockingMode",
                                    "Interval"};

std::vector<std::string> Lines(const std::string& joined) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= joined.size() && !joined.empty()) {
    size_t stop = joined.find('\n', at);
    if (stop == std::string::npos) stop = joined.size();
    lines.push_back(joined.substr(at, stop - at));
    at = stop + 1;
  }
  return lines;
}

bool IsWrittenKey(const std::string& entry) {
  size_t equals = entry.find('=');
  if (entry.empty() || entry[0] == '[' || equals == std::string::npos) return false;
  std::string name = entry.substr(0, equals);
  for (const char* key : kWrittenKeys)
    if (_stricmp(name.c_str(), key) == 0) return true;
  return false;
}

struct Held {
  uint16_t socketId;
  int32_t maxQueuedPackets, priority, nonBlocking;
  uint16_t interval;
  bool operator==(const Held& o) const {
    return socketId == o.socketId && maxQueuedPackets == o.maxQueuedPackets &&
           priority == o.priority && nonBlocking == o.nonBlocking && interval == o.interval;
  }
};
Held HeldNow(void) {
  return {ModuleSettings.SocketID, ModuleSettings.MaxQueuedPackets, ModuleSettings.Priority,
          ModuleSettings.NonBlockingMode != 0, ModuleSettings.Interval.load()};
}

class HandEditedSettings : public ::testing::TestWithParam<size_t> {
protected:
  void SetUp() override {
    RestorePlatformDefaults();
    folder_.Enter();
  }
  void TearDown() override {
    folder_.Leave();
    LoadDefaultSettings();
  }
  dialog_wine::SettingsFolder folder_;
};

TEST_P(HandEditedSettings, WriteSettingsKeepsEveryOtherEntryAndTheValuesRead) {
  const ProfileCase& row = kProfileCases[GetParam()];
  if (!row.fileExists) GTEST_SKIP() << "no file to edit";
  std::string original = ExpandProfileText(row.content);
  dialog_wine::WriteWholeFile(folder_.File(), original);
  ReadSettings();
  Held read = HeldNow();
  WriteSettings();
  std::string after = dialog_wine::ReadFileOrNoFile(folder_.File());

  std::vector<std::string> now = Lines(ListProfileEntries(after));
  size_t at = 0;
  for (const std::string& entry : Lines(ListProfileEntries(original))) {
    if (IsWrittenKey(entry)) continue;
    size_t found = at;
    while (found < now.size() && now[found] != entry)
      ++found;
    EXPECT_LT(found, now.size()) << "lost an entry: " << entry << "\nfile now:\n" << after;
    if (found < now.size()) at = found + 1;
  }
  ReadSettings();
  EXPECT_TRUE(HeldNow() == read) << "the file gives back what was held";
}

INSTANTIATE_TEST_SUITE_P(ProfileTable, HandEditedSettings,
                         ::testing::Range<size_t>(0, kProfileCaseCount),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kProfileCases[info.param].name);
                         });

} // namespace

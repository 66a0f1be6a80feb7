// Every committed input of the fuzz targets, the seed corpora and the regression cases (each
// an input that once broke a property), replayed through the targets as a normal test.
#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/test_support.h"

namespace {

// Global because ReportFuzzFailure is given only the target and the broken property, not the file.
std::string gCurrentInput; // the input being replayed, for the failure's message

// The name is also the folder under corpus and regressions and the test's suffix, so it must be
// unique and keep to letters, digits and underscores.
struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};
const Target kTargets[] = {
    {"datagram", FuzzDatagramInput},
    {"settings", FuzzSettingsFile},
    {"day_of_year", FuzzDayOfYear},
    {"report", FuzzReportInput},
};

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  // A missing folder counts as empty, so a target without regression cases needs no folder.
  if (!dir) return files;
  while (struct dirent* e = readdir(dir))
    if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
  closedir(dir);
  // readdir promises no order; sorting makes each run replay the files alike.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadInput(const std::string& path) {
  std::string bytes = test_support::ReadWholeFile(path);
  // Built from the string's whole range, so zero bytes inside an input are kept.
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryCommittedInputKeepsEveryProperty) {
  const Target& target = GetParam();
  std::string base = std::string(TANDEMIX_SOURCE_DIR) + "/tests/fuzz/";
  std::vector<std::string> inputs = FilesIn(base + "corpus/" + target.name);
  std::vector<std::string> regressions = FilesIn(base + "regressions/" + target.name);
  // Without this check a wrong path or an empty corpus would pass with nothing replayed.
  ASSERT_FALSE(inputs.empty()) << "the seed corpus of " << target.name << " is committed";
  inputs.insert(inputs.end(), regressions.begin(), regressions.end());
  for (const std::string& path : inputs) {
    gCurrentInput = path;
    std::vector<uint8_t> bytes = ReadInput(path);
    // The result is ignored, as failures arrive through ReportFuzzFailure. An empty file gives
    // size 0 and perhaps a null pointer.
    target.run(bytes.data(), bytes.size());
  }
  gCurrentInput.clear();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

// Stays outside the unnamed namespace so that the targets can link to it. ADD_FAILURE doesn't end
// the test, so one run can name several failing inputs.
void ReportFuzzFailure(const char* target, const char* what) {
  ADD_FAILURE() << target << ": " << what << " (input " << gCurrentInput << ")";
}

// What the fault tests share: each module on its harness host, a settings folder whose files
// are watched, and the process's open file descriptors.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gauge/module_side.h"
#include "platform/posix/posix_standin.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"
#include "tests/support/test_support.h"

namespace fault_test {

inline bool IsClientSide(const ModuleSide& side) { return &side == &kClientSide; }

// The module on its own harness host, and the dialogs on its engine.
inline void AttachToHarness(const ModuleSide& side) {
  AttachSideToHarness(side, IsClientSide(side) ? kHarnessClient : kHarnessServer);
}

// The module's dialog templates as the stand-in holds them.
inline PlatformHandle ModuleResources(const ModuleSide& side) {
  return PosixModuleResources(IsClientSide(side));
}

inline int CountOpenDescriptors(void) {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (struct dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++count;
  closedir(dir);
  return count - 1; // the descriptor of the listing itself
}

// The settings file as the fault tests compare it: kNoFile when it is gone.
inline std::string ReadWholeFile(const std::string& path) {
  return test_support::ReadFileOrNoFile(path);
}

// The names in a folder, sorted; "<no folder>" when it is gone.
inline std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {"<no folder>"};
  while (struct dirent* e = readdir(dir))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A UDP port bound without address reuse, as a program that does not share it; -1 on failure.
int HoldUdpPortExclusively(uint16_t port);
void ReleaseUdpPort(int holder);

inline bool operator==(const SettingsSnapshot& a, const SettingsSnapshot& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

} // namespace fault_test

// What the native dialog tests share: a temporary folder that holds the settings file (as the
// server's current directory and the client's drive root), raw file reads, and a stand-in engine
// and request recorder for the dialogs' outward calls.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_standin.h"

namespace dialog_test {

inline std::string ReadWholeFile(const std::string& path) {
  std::string content;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return "<no file>";
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
    content.append(chunk, got);
  fclose(file);
  return content;
}

// The file's text with Windows line ends read as plain ones.
inline std::string Unix(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(content.data(), 1, content.size(), file), content.size());
  fclose(file);
}

// A value of the settings file as the platform's reader sees it; "<missing>" when absent.
inline std::string ProfileValue(const char* windowsPath, const char* section, const char* key) {
  char value[64];
  gPlatform.GetPrivateProfileStringA(section, key, "<missing>", value, sizeof value, windowsPath);
  return value;
}

inline std::string DialogText(PlatformWindow dialog, int id) {
  char text[256];
  EXPECT_TRUE(PosixGetDialogText(dialog, id, text, sizeof text)) << "no control " << id;
  return text;
}

// A fresh folder for the settings file: the current directory and the drive root point at it.
class SettingsFolder {
public:
  void Enter() {
    char folder[] = "/tmp/tandemix-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    PosixSetDriveRoot(folder_.c_str());
  }
  void Leave() {
    if (folder_.empty()) return;
    EXPECT_EQ(chdir(previous_), 0);
    PosixSetDriveRoot(NULL);
    DIR* dir = opendir(folder_.c_str());
    if (dir) {
      while (struct dirent* entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        unlink((folder_ + "/" + entry->d_name).c_str());
      }
      closedir(dir);
    }
    rmdir(folder_.c_str());
    folder_.clear();
  }
  std::string File() const { return folder_ + "/tandemix.ini"; }
  const std::string& Folder() const { return folder_; }

private:
  std::string folder_;
  char previous_[4096];
};

// The engine as the dialogs see it: counts and orders the calls; the start reads the settings
// file as the real engines' start does and notes what it read.
struct EngineRecord {
  int starts;
  int stops;
  char order[64]; // "stop start ..."
  int startedWithPriority;
  uint32_t startedWithInterval;
};

// The three request flags as the remote options dialog last set them; -1: never set.
struct RequestRecord {
  int calls;
  int shutdown, simClock, systemClock;
};

inline void NoteEngineCall(EngineRecord* record, const char* what) {
  strncat(record->order, what, sizeof record->order - strlen(record->order) - 1);
}

} // namespace dialog_test

// The settings-write message as a user reads it, written out here on its own so that the tests
// do not take it from the code they test: the whole path, the error's number and, for the
// errors a user meets, its meaning in words; then what to do.
#pragma once

#include <stdint.h>

#include <string>

inline std::string ExpectedWriteFailureText(const std::string& path, uint32_t error) {
  std::string meaning, advice;
  switch (error) {
  case 5:
    meaning = ": access denied";
    advice = "Let your user account modify this file (see INSTALL.txt), then save the settings "
             "again.";
    break;
  case 3:
    meaning = ": the folder does not exist";
    advice = "Create that folder, or start the simulator from a folder that exists, then save the "
             "settings again.";
    break;
  case 32:
    meaning = ": the file is in use";
    advice = "Close the program that has the file open (an editor, a backup or a virus scan), "
             "then save the settings again.";
    break;
  default:
    advice = "Make sure this file and its folder can be written (see INSTALL.txt), then save the "
             "settings again.";
  }
  return "The settings could not be saved to " + path + " (error " + std::to_string(error) +
         meaning + ").\n" + advice;
}

// Reading and writing the module's settings file "tandemix.ini" through the platform's
// profile functions, and the module's live settings record.
#include "config/settings.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

MODULE_BEGIN

static const char kSection[] = "Settings";

static const int32_t kDefaultMaxQueuedPackets = 100;
static const int32_t kDefaultPriority = 3;
static const int32_t kDefaultNonBlockingMode = 0;
static const uint16_t kDefaultInterval = kModuleIsClient ? 1 : 5;
static const int32_t kDefaultAutostart = 0;
static const int32_t kDefaultStutters = 1;
// Without the key the endpoint takes IPX where the PC has it and UDP where it has none.
static const int32_t kDefaultUdpTransport = kUdpTransportUnset;
static const char kDefaultBroadcastAddress[] = "*";
// A client reports once a second unless its file turns Report off.
static const int32_t kDefaultReport = 1;
// The values that turn a switch such as Report off, in any case; every other value is on. A
// hand-edited file says "on", "yes" or "off" as readily as "1" or "0", and a switch read as a
// number would take any word for 0.
static const char* const kSwitchOffWords[] = {"0", "no", "off", "false"};

// A Priority outside 0..4 becomes this; on the client it is not the client's default 3.
static const int32_t kPriorityCorrection = kModuleIsClient ? 1 : 3;
static const int32_t kPriorityLowest = 0;
static const int32_t kPriorityHighest = 4;

// Constant-initialised: the record holds the defaults before any code of the module runs.
ModuleSettingsRecord ModuleSettings = {
    kDefaultSocketID,        kDefaultMaxQueuedPackets, kDefaultPriority,
    kDefaultNonBlockingMode, {kDefaultInterval},       kDefaultAutostart,
    {kDefaultStutters},      kDefaultUdpTransport,     "*",
    kDefaultReport,
};

// Before the first successful look at the current directory the directory part is empty, so
// the server's path is then the same as the client's.
char SettingsPath[kSettingsPathSize] = "\\tandemix.ini";

void LoadDefaultSettings(void) {
  ModuleSettings.SocketID = kDefaultSocketID;
  ModuleSettings.MaxQueuedPackets = kDefaultMaxQueuedPackets;
  ModuleSettings.Priority = kDefaultPriority;
  ModuleSettings.NonBlockingMode = kDefaultNonBlockingMode;
  ModuleSettings.Interval.store(kDefaultInterval);
  ModuleSettings.Autostart = kDefaultAutostart;
  ModuleSettings.Stutters.store(kDefaultStutters);
}

static uint32_t ReadKey(const char* key, int defaultValue) {
  return gPlatform.GetPrivateProfileIntA(kSection, key, defaultValue, SettingsPath);
}

// The broadcast address is text. A value longer than the field is not cut down (a cut could
// turn it into another valid address): the field is left empty, which no endpoint accepts.
static void ReadBroadcastAddress(void) {
  char text[kBroadcastAddressSize + 1];
  uint32_t length = gPlatform.GetPrivateProfileStringA(
      kSection, "BroadcastAddress", kDefaultBroadcastAddress, text, sizeof text, SettingsPath);
  char* field = ModuleSettings.BroadcastAddress;
  if (length < sizeof ModuleSettings.BroadcastAddress) {
    memcpy(field, text, length);
    field[length] = '\0';
  } else {
    field[0] = '\0';
  }
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

static bool IsSwitchOffWord(const char* text) {
  for (const char* word : kSwitchOffWords) {
    size_t i = 0;
    while (word[i] && LowerAscii(text[i]) == word[i])
      ++i;
    if (!word[i] && !text[i]) return true;
  }
  return false;
}

// A switch read as text: an off word gives 0, anything else 1, a missing key the default. A
// value too long for the buffer comes back cut to 15 characters, longer than any off word, so
// it counts as on as the whole value would.
static int32_t ReadSwitchKey(const char* key, int32_t defaultValue) {
  char text[16] = ""; // a read that fails and fills nothing reads as an empty value: on
  gPlatform.GetPrivateProfileStringA(kSection, key, defaultValue != 0 ? "1" : "0", text,
                                     sizeof text, SettingsPath);
  return IsSwitchOffWord(text) ? 0 : 1;
}

void ReadSettings(void) {
  FormSettingsPath();
  ModuleSettings.SocketID = (uint16_t)(ReadKey("SocketID", kDefaultSocketID) & 0xFFFFu);
  ModuleSettings.MaxQueuedPackets = (int32_t)ReadKey("MaxQueuedPackets", kDefaultMaxQueuedPackets);
  ModuleSettings.Priority = (int32_t)ReadKey("Priority", kDefaultPriority);
  ModuleSettings.NonBlockingMode = (int32_t)ReadKey("NonBlockingMode", kDefaultNonBlockingMode);
  if (kModuleIsClient) ModuleSettings.Autostart = (int32_t)ReadKey("Autostart", kDefaultAutostart);
  ModuleSettings.Interval.store((uint16_t)(ReadKey("Interval", kDefaultInterval) & 0xFFFFu));
  if (kModuleIsClient)
    ModuleSettings.Stutters.store((int32_t)ReadKey("Stutters", kDefaultStutters));
  // Beyond the keys that WriteSettings stores: read only, never written back.
  ModuleSettings.UdpTransport = (int32_t)ReadKey("UdpTransport", kDefaultUdpTransport);
  if (kModuleIsClient) ModuleSettings.Report = ReadSwitchKey("Report", kDefaultReport);
  ReadBroadcastAddress();
  if (ModuleSettings.Priority < kPriorityLowest || ModuleSettings.Priority > kPriorityHighest)
    ModuleSettings.Priority = kPriorityCorrection;
}

// The write in progress: whether a call of it failed, and the error of the first that did.
static bool gWriteFailed;
static uint32_t gFirstWriteError;

// The first line names the file and what the error means; the second says what to do.
static const char kWriteFailureFormat[] =
    "The settings could not be saved to %s (error %lu%s%s).\n%s";
static const struct {
  uint32_t error;
  const char* meaning;
  const char* advice;
} kWriteFailures[] = {
    {kErrorAccessDenied, "access denied",
     "Let your user account modify this file (see INSTALL.txt), then save the settings again."},
    {kErrorPathNotFound, "the folder does not exist",
     "Create that folder, or start the simulator from a folder that exists, then save the "
     "settings again."},
    {kErrorSharingViolation, "the file is in use",
     "Close the program that has the file open (an editor, a backup or a virus scan), then save "
     "the settings again."},
};
static const char kOtherWriteFailureAdvice[] =
    "Make sure this file and its folder can be written (see INSTALL.txt), then save the "
    "settings again.";

void FormWholeSettingsPath(char* out, uint32_t size) {
  uint32_t length = gPlatform.GetFullPathNameA(SettingsPath, size, out);
  if (length == 0 || length >= size) snprintf(out, size, "%s", SettingsPath);
}

void FormWriteFailureText(uint32_t error, char* out, uint32_t size) {
  const char* meaning = NULL;
  const char* advice = kOtherWriteFailureAdvice;
  for (const auto& f : kWriteFailures)
    if (f.error == error) meaning = f.meaning, advice = f.advice;
  char path[kWholeSettingsPathSize];
  FormWholeSettingsPath(path, sizeof path);
  snprintf(out, size, kWriteFailureFormat, path, (unsigned long)error, meaning ? ": " : "",
           meaning ? meaning : "", advice);
}

void WriteSettingsValue(const char* section, const char* key, const char* text) {
  if (gPlatform.WritePrivateProfileStringA(section, key, text, SettingsPath) != 0) return;
  uint32_t error = gPlatform.GetLastError();
  if (!gWriteFailed) gFirstWriteError = error;
  gWriteFailed = true;
}

void EndSettingsWrite(void) {
  if (!gWriteFailed) return;
  gWriteFailed = false;
  char text[kWriteFailureTextSize];
  FormWriteFailureText(gFirstWriteError, text, sizeof text);
  gPlatform.MessageBoxA(text, kModuleTitle, kMessageBoxIconWarning);
}

static void WriteKey(const char* key, const char* text) { WriteSettingsValue(kSection, key, text); }

void WriteSettings(void) {
  char text[24];
  snprintf(text, sizeof text, "%ld", (long)ModuleSettings.SocketID);
  WriteKey("SocketID", text);
  snprintf(text, sizeof text, "%ld", (long)ModuleSettings.MaxQueuedPackets);
  WriteKey("MaxQueuedPackets", text);
  snprintf(text, sizeof text, "%ld", (long)ModuleSettings.Priority);
  WriteKey("Priority", text);
  snprintf(text, sizeof text, "%s", ModuleSettings.NonBlockingMode != 0 ? "1" : "0");
  WriteKey("NonBlockingMode", text);
  snprintf(text, sizeof text, "%d", (int)ModuleSettings.Interval.load());
  WriteKey("Interval", text);
  if (kModuleIsClient) {
    snprintf(text, sizeof text, "%d", (int)ModuleSettings.Autostart);
    WriteKey("Autostart", text);
    snprintf(text, sizeof text, "%d", (int)ModuleSettings.Stutters.load());
    WriteKey("Stutters", text);
  }
  EndSettingsWrite();
}

MODULE_END

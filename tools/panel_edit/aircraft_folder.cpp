// The aircraft folder: aircraft.cfg names the panel folders, each panel.cfg gets the switch once
// (two variants may share one through alias=), and the list says per aircraft whether an add
// would go through, by making it without writing.
#include "tools/panel_edit/aircraft_folder.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/panel_edit/aircraft_text.h"
#include "tools/panel_edit/folder_list.h"

namespace {

enum { kLineRoom = kPanelPathRoom + 1200, kMaxAircraft = 4096, kNameRoom = 260 };

struct AircraftRead {
  bool hasConfig;
  AircraftVariants variants;
};

void Emit(LineSink emit, void* context, const char* format, const char* a, const char* b) {
  char line[kLineRoom];
  if (snprintf(line, sizeof line, format, a, b) < 0) line[0] = '\0';
  emit(context, line);
}

bool JoinPath(char* out, size_t room, const char* a, const char* b, const char* c) {
  size_t n = strlen(a);
  while (n > 0 && (a[n - 1] == '\\' || a[n - 1] == '/'))
    --n;
  int written =
      c ? snprintf(out, room, "%.*s%c%s%c%s", (int)n, a, kPathSeparator, b, kPathSeparator, c)
        : snprintf(out, room, "%.*s%c%s", (int)n, a, kPathSeparator, b);
  return written > 0 && (size_t)written < room;
}

bool ReadAircraftConfig(const char* folder, AircraftRead* read) {
  memset(read, 0, sizeof *read);
  char path[kPanelPathRoom];
  if (!JoinPath(path, sizeof path, folder, "aircraft.cfg", NULL)) return false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  enum { kConfigRoom = 1 << 20 }; // the largest aircraft.cfg seen is a tenth of this
  char* text = (char*)malloc(kConfigRoom);
  size_t size = text ? fread(text, 1, kConfigRoom, f) : 0;
  fclose(f);
  if (!text) return false;
  ReadAircraftVariants(text, size, &read->variants);
  free(text);
  read->hasConfig = true;
  return true;
}

const char kNoConfig[] =
    "it holds no aircraft.cfg, so it is no aircraft. Choose the aircraft's own folder, the one "
    "with aircraft.cfg in it";
const char kNoVariant[] =
    "its aircraft.cfg has no [fltsim.N] section, so the simulator offers no aircraft from it. "
    "Choose another aircraft";

bool SamePath(const char* a, const char* b) {
#ifdef _WIN32
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
#else
  return strcmp(a, b) == 0;
#endif
}

} // namespace

int EditAircraftFolder(const char* folder, PanelCommand command, PanelModule module, LineSink emit,
                       void* context) {
  AircraftRead read;
  if (!ReadAircraftConfig(folder, &read)) {
    Emit(emit, context, "FAILED: %s: %s", folder, kNoConfig);
    return 3;
  }
  if (read.variants.variantCount == 0) {
    Emit(emit, context, "FAILED: %s: %s", folder, kNoVariant);
    return 3;
  }
  bool changed = false, refused = false;
  // The panel.cfg files acted on: two folders may lead to one through alias=.
  static char done[kMaxPanelFolders][kPanelPathRoom];
  int doneCount = 0;
  PanelFileReport report;
  for (int i = 0; i < read.variants.folderCount; ++i) {
    char path[kPanelPathRoom];
    if (!JoinPath(path, sizeof path, folder, read.variants.folders[i], "panel.cfg")) {
      Emit(emit, context, "FAILED: %s: %s", folder,
           "its path is too long. Move the simulator to a shorter path");
      refused = true;
      continue;
    }
    FILE* probe = fopen(path, "rb");
    if (probe) fclose(probe);
    if (!probe && command == kPanelRemove) {
      Emit(emit, context, "UNCHANGED: %s: %s", path, "there is no panel.cfg, so no switch");
      continue;
    }
    if (!probe) {
      char why[kLineRoom];
      int n =
          snprintf(why, sizeof why,
                   "there is no panel.cfg, yet aircraft.cfg gives a variant the panel folder %s. "
                   "Put the panel folder back (install the aircraft again), or mend panel= in its "
                   "[fltsim.N] section",
                   read.variants.folders[i]);
      if (n < 0) why[0] = '\0';
      Emit(emit, context, "FAILED: %s: %s", path, why);
      refused = true;
      continue;
    }
    PanelFileResult result = EditPanelFile(path, command, module, &report);
    bool again = false;
    for (int d = 0; d < doneCount && !again; ++d)
      again = SamePath(done[d], report.path);
    if (again) continue;
    if (doneCount < kMaxPanelFolders) strcpy(done[doneCount++], report.path);
    const char* word = result == kPanelFileChanged     ? "OK: %s: %s"
                       : result == kPanelFileUnchanged ? "UNCHANGED: %s: %s"
                                                       : "FAILED: %s: %s";
    Emit(emit, context, word, report.path, report.detail);
    changed = changed || result == kPanelFileChanged;
    refused = refused || result == kPanelFileRefused;
  }
  if (read.variants.folderTooLong) {
    Emit(emit, context, "FAILED: %s: %s", folder,
         "a variant's panel= in aircraft.cfg is too long for a folder name. Mend that panel= "
         "line");
    refused = true;
  }
  return refused ? 3 : changed ? 0 : 1;
}

namespace {

struct FolderNames {
  char (*names)[kNameRoom];
  bool* spellable;
  int count;
};

void KeepFolderName(void* context, const char* name, bool spellable) {
  FolderNames* list = (FolderNames*)context;
  if (list->count == kMaxAircraft || strlen(name) >= kNameRoom) return;
  strcpy(list->names[list->count], name);
  list->spellable[list->count] = spellable;
  ++list->count;
}

int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y || x == 0) return x - y;
  }
}

// Insertion sort: a few hundred aircraft at most, and no C runtime sort to import.
void SortFolderNames(FolderNames* list) {
  char name[kNameRoom];
  for (int i = 1; i < list->count; ++i) {
    strcpy(name, list->names[i]);
    bool spellable = list->spellable[i];
    int j = i;
    for (; j > 0 && CompareNoCase(list->names[j - 1], name) > 0; --j) {
      memcpy(list->names[j], list->names[j - 1], kNameRoom);
      list->spellable[j] = list->spellable[j - 1];
    }
    strcpy(list->names[j], name);
    list->spellable[j] = spellable;
  }
}

// The first line a check of the aircraft's panels refuses, as the list's reason.
struct FirstRefusal {
  char why[kLineRoom];
  bool found;
};

void KeepFirstRefusal(void* context, const char* line) {
  FirstRefusal* first = (FirstRefusal*)context;
  if (first->found || strncmp(line, "FAILED: ", 8) != 0) return;
  snprintf(first->why, sizeof first->why, "%s", line + 8);
  first->found = true;
}

void ListOneAircraft(const char* root, const char* name, bool spellable, LineSink emit,
                     void* context) {
  char line[kLineRoom];
  if (!spellable) {
    snprintf(line, sizeof line,
             "%s\t\tcannot: its folder name has letters this Windows' ANSI code page cannot "
             "spell, so neither the setup nor the simulator's panel calls can open it. Rename "
             "the folder with letters of this Windows' language",
             name);
    emit(context, line);
    return;
  }
  char folder[kPanelPathRoom];
  AircraftRead read;
  bool joined = JoinPath(folder, sizeof folder, root, name, NULL);
  bool hasConfig = joined && ReadAircraftConfig(folder, &read);
  char title[kAircraftTitleRoom] = "";
  if (hasConfig) {
    strcpy(title, read.variants.title);
    for (char* c = title; *c; ++c)
      if (*c == '\t') *c = ' ';
  }
  FirstRefusal first;
  first.found = false;
  if (!joined) {
    snprintf(first.why, sizeof first.why, "its path is too long");
    first.found = true;
  } else if (!hasConfig) {
    snprintf(first.why, sizeof first.why, "%s", kNoConfig);
    first.found = true;
  } else {
    EditAircraftFolder(folder, kPanelCheck, kPanelClient, KeepFirstRefusal, &first);
  }
  if (snprintf(line, sizeof line, "%s\t%s\t%s%s", name, title, first.found ? "cannot: " : "ok",
               first.found ? first.why : "") < 0)
    line[0] = '\0';
  emit(context, line);
}

} // namespace

int ListAircraft(const char* root, LineSink emit, void* context) {
  FolderNames list;
  list.names = (char(*)[kNameRoom])malloc(sizeof *list.names * kMaxAircraft);
  list.spellable = (bool*)malloc(sizeof *list.spellable * kMaxAircraft);
  list.count = 0;
  int code = 0;
  if (!list.names || !list.spellable) {
    Emit(emit, context, "FAILED: %s: %s", root, "there is not enough memory. Close other programs");
    code = 3;
  } else if (!ListSubfolders(root, KeepFolderName, &list)) {
    Emit(emit, context, "FAILED: %s: %s", root,
         "the folder cannot be listed. Choose the simulator's folder, the one with fs9.exe and "
         "Aircraft in it");
    code = 3;
  } else {
    SortFolderNames(&list);
    for (int i = 0; i < list.count; ++i)
      ListOneAircraft(root, list.names[i], list.spellable[i], emit, context);
  }
  free(list.names);
  free(list.spellable);
  return code;
}

// The folders under a folder, for the aircraft list, behind the platform seam: the Win32 form
// reads the names with the wide API and says which the ANSI code page cannot spell.
#pragma once

// name: the folder's name as the tool's ANSI calls can use it (with '?' where it cannot).
// spellable: false when the name does not come back the same through the ANSI code page, so no
// ANSI program (the setup, this tool, the simulator's own file calls) can open it.
typedef void (*FolderVisitor)(void* context, const char* name, bool spellable);

// Calls visit for each folder under root but "." and ".."; false when root cannot be listed.
bool ListSubfolders(const char* root, FolderVisitor visit, void* context);

bool IsFolder(const char* path);

// The separator the platform's paths use.
extern const char kPathSeparator;

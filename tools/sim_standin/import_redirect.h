// Redirecting a loaded module's imports to stand-ins: the one routine of the stand-in host
// (tandemix-host) and of the Wine tests' host, so that a module under either reaches no call
// that would touch this machine or its network.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <string.h>

// One import to redirect. `real` also finds a slot bound to the function under another name or
// DLL (a forwarded export); ResolveImportRedirects fills it.
typedef struct ImportRedirect {
  const char* dll;
  const char* name;
  void* replacement;
  int dangerous; // a slot left bound to the real function makes the module unsafe to run
  void* real;    // the real function's address; NULL when the DLL does not export it
  int patched;   // slots the last RedirectImports redirected to this entry
} ImportRedirect;

inline void ResolveImportRedirects(ImportRedirect* redirects, int count) {
  for (int i = 0; i < count; ++i) {
    HMODULE dll = LoadLibraryA(redirects[i].dll);
    redirects[i].real = dll ? (void*)GetProcAddress(dll, redirects[i].name) : NULL;
  }
}

inline void WriteImportSlot(void** slot, void* value) {
  DWORD old;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

// Walks every import slot of the module: a slot imported by the entry's name from the entry's
// DLL, or bound to the entry's real function, gets the entry's replacement. Then looks at every
// slot again and returns how many still reach the system where they must not (0 when the
// module is safe to run): a slot bound to the real function of a dangerous entry, and, when
// `wholeDll` is not NULL, a slot imported from that DLL that leads to no replacement of the
// list. A module whose headers are not those of a 32-bit image counts as unsafe (-1).
inline int RedirectImports(HMODULE module, ImportRedirect* redirects, int count,
                           const char* wholeDll) {
  uint8_t* base = (uint8_t*)module;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return -1;
  const IMAGE_NT_HEADERS32* nt = (const IMAGE_NT_HEADERS32*)(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return -1;
  for (int i = 0; i < count; ++i)
    redirects[i].patched = 0;
  IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int left = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress);
    for (; d->Name; ++d) {
      const char* dll = (const char*)(base + d->Name);
      // Names are read from the lookup table only: once bound, the address table holds
      // addresses where the names were.
      const IMAGE_THUNK_DATA32* names =
          d->OriginalFirstThunk ? (const IMAGE_THUNK_DATA32*)(base + d->OriginalFirstThunk) : NULL;
      IMAGE_THUNK_DATA32* slots = (IMAGE_THUNK_DATA32*)(base + d->FirstThunk);
      for (int k = 0; slots[k].u1.Function; ++k) {
        void** slot = (void**)&slots[k].u1.Function;
        const char* name = NULL;
        if (names && !IMAGE_SNAP_BY_ORDINAL32(names[k].u1.Ordinal))
          name =
              (const char*)((const IMAGE_IMPORT_BY_NAME*)(base + names[k].u1.AddressOfData))->Name;
        if (pass == 0) {
          for (int i = 0; i < count; ++i) {
            ImportRedirect* r = &redirects[i];
            int byName = name && !strcmp(name, r->name) && !lstrcmpiA(dll, r->dll);
            int byAddress = r->real && *slot == r->real;
            if (byName || byAddress) {
              WriteImportSlot(slot, r->replacement);
              r->patched++;
              break;
            }
          }
          continue;
        }
        int redirected = 0;
        for (int i = 0; i < count; ++i) {
          if (redirects[i].dangerous && redirects[i].real && *slot == redirects[i].real) left++;
          redirected = redirected || *slot == redirects[i].replacement;
        }
        if (wholeDll && !lstrcmpiA(dll, wholeDll) && !redirected) left++;
      }
    }
  }
  return left;
}

// The stand-in's answer to whether an address holds code: its own mapping, as the kernel has it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "host/host_interface.h"
#include "platform/platform.h"

namespace {

// Asks the default platform table whether given addresses hold code, and compares each answer with
// a fixed 1 or 0. The addresses come from this program's own function and global, from pages
// mapped by the test, and from places where nothing is mapped.
int SomeCode(int x) { return x + 1; }
int gSomeData[16];

TEST(PosixMemory, OnlyAddressesInAMappingWithTheExecuteRightAreCode) {
  long page = sysconf(_SC_PAGESIZE);
  void* unmapped = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unmapped, MAP_FAILED);
  ASSERT_EQ(munmap(unmapped, page), 0);
  // Readable without the execute right: being mapped is not enough to count as code.
  void* readOnly = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(readOnly, MAP_FAILED);

  struct Case {
    const char* what;
    uintptr_t address;
    int executable;
  } cases[] = {
      {"a function of this program", (uintptr_t)&SomeCode, 1},
      {"a global of this program", (uintptr_t)&gSomeData[3], 0},
      {"a read-only page", (uintptr_t)readOnly + 8, 0},
      {"a page given back", (uintptr_t)unmapped, 0},
      {"the simulator's fetch entry, not mapped here", kHostEntryFetch, 0},
      {"address 0", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kPlatformDefaultCalls.IsExecutableAddress(c.address), c.executable) << c.what;
  // The address in the first row belongs to a function that really runs: 1 + 1 gives 2.
  EXPECT_EQ(SomeCode(1), 2);
  munmap(readOnly, page);
}

} // namespace

// The host data block accessors read and write little-endian whatever the alignment.
#include <gtest/gtest.h>

#include "host/host_interface.h"

// Writes 16-bit and 32-bit values into a zeroed block, checks them byte by byte and reads them
// back, then ties two fixed entry arguments to addresses in the position record.
TEST(HostGlobals, FieldsAreLittleEndianAtAnyOffset) {
  uint8_t block[kHostGlobalsMinimumSize] = {};
  WriteGlobal16(block, kGlobalsYear, 2004);
  EXPECT_EQ(block[kGlobalsYear], 0xD4);
  EXPECT_EQ(block[kGlobalsYear + 1], 0x07);
  // 1393 is odd, so this write is unaligned: the lowest byte lands at 1393, the highest at 1396.
  WriteGlobal32(block, 1393, 0x11223344);
  EXPECT_EQ(block[1393], 0x44);
  EXPECT_EQ(block[1396], 0x11);
  EXPECT_EQ(ReadGlobal32(block, 1393), 0x11223344u);
  EXPECT_EQ(ReadGlobal16(block, kGlobalsYear), 2004);
}

TEST(HostGlobals, FixedArgumentsPointIntoThePositionRecord) {
  EXPECT_EQ(kHostEntryArgument2, kHostGlobalsAddress + kGlobalsPosition);
  EXPECT_EQ(kHostEntryArgument3, kHostGlobalsAddress + kGlobalsPosition + 24);
}

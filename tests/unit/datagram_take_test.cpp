// The client's first look at what arrived: exactly 40 bytes, and a type of 10 to 14 read as a
// signed byte; everything else is ignored.
#include <gtest/gtest.h>

#include "link/datagram.h"

using namespace client_module;

namespace {

TEST(TakeDatagramIn, OnlyExactly40BytesAreTaken) {
  uint8_t buffer[41] = {10};
  for (int received : {-1, 0, 1, 39, 41, 80}) {
    SCOPED_TRACE(received);
    EXPECT_EQ(TakeDatagramIn(buffer, received), 0);
  }
  EXPECT_EQ(TakeDatagramIn(buffer, 40), 10);
}

TEST(TakeDatagramIn, TheFiveTypesAreActedOn) {
  uint8_t buffer[40] = {};
  for (int type = 10; type <= 14; ++type) {
    buffer[0] = (uint8_t)type;
    EXPECT_EQ(TakeDatagramIn(buffer, 40), type);
  }
}

// 0x8A..0x8E would be 10..14 if the top bit were dropped; read as signed they are negative.
TEST(TakeDatagramIn, EveryOtherTypeByteIsIgnored) {
  uint8_t buffer[40] = {};
  for (int type : {0, 1, 9, 15, 100, 127, 0x80, 0x8A, 0x8E, 200, 0xF0, 0xFF}) {
    SCOPED_TRACE(type);
    buffer[0] = (uint8_t)type;
    EXPECT_EQ(TakeDatagramIn(buffer, 40), 0);
  }
}

} // namespace

// The destinations of the 40-byte UDP sends the fake recorded since the last look, in order,
// each checked to go to the port of SocketID 8000; the record is cleared for the next look.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "link/datagram.h"
#include "platform/fake/fake_platform.h"

inline std::vector<uint32_t> TakeSentDestinations(void) {
  std::vector<uint32_t> out;
  for (int i = 1; i <= FakeCountCalls(kCallSendTo); ++i) {
    const FakeCall* call = FakeFindCall(kCallSendTo, i);
    uint8_t record[8];
    memcpy(record, &call->args[4], 8);
    EXPECT_EQ(record[0], 2) << "family";
    EXPECT_EQ(record[2], 0x40) << "the port of SocketID 8000";
    EXPECT_EQ(record[3], 0x1F);
    EXPECT_EQ(call->args[1], kDatagramSize);
    EXPECT_EQ(call->args[3], 16);
    uint32_t address;
    memcpy(&address, record + 4, 4);
    out.push_back(address);
  }
  ClearFakeCalls();
  return out;
}

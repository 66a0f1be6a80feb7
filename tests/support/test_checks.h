// The test support calls whose failure is the test's failure (GoogleTest).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace test_support {

// A failed write fails the test, which goes on.
inline void WriteWholeFile(const std::string& path, const std::string& content) {
  EXPECT_TRUE(SaveWholeFile(path, content)) << "cannot write " << path;
}

} // namespace test_support

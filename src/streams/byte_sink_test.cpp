// The size of one request.
#include "streams/byte_sink.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace colorpatch {
namespace {

TEST(RequestSize, AsksForAllTheBytesUpToTheLargestThirtyTwoBitCount) {
  struct Case {
    std::uint64_t size;
    std::uint64_t expected;
  };
  // Written out, so that a wrong cap (0x7FFFFFFF, say) shows here.
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {0x7FFFFFFF, 0x7FFFFFFF},
      {0x80000000, 0x80000000},
      {0xFFFFFFFE, 0xFFFFFFFE},
      {0xFFFFFFFF, 0xFFFFFFFF},
      {0x100000000, 0xFFFFFFFF},
      {0x1FFFFFFFF, 0xFFFFFFFF},
      {UINT64_MAX, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    // A size that the platform's sizes cannot hold is no request it can make.
    if (c.size > SIZE_MAX) continue;
    EXPECT_EQ(request_size(static_cast<std::size_t>(c.size)), c.expected) << std::hex << c.size;
  }
}

}  // namespace
}  // namespace colorpatch

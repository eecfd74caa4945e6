#include "file_access/input_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace colorpatch {
namespace {

TEST(NextCapacity, Doubling) {
  EXPECT_EQ(next_capacity(0, 0), 32u);
  EXPECT_EQ(next_capacity(32, 32), 64u);
  EXPECT_EQ(next_capacity(64, 64), 128u);
  EXPECT_EQ(next_capacity(1u << 30, 1u << 30), 2u << 30);
}

TEST(InputBuffer, GrowingKeepsTheBytesHeldFromTheHeapToLargeBlocks) {
  // Past 1 MiB the POSIX buffer leaves the heap for a mapping of its own, then grows by remapping.
  InputBuffer buffer;
  for (int step = 0; step < 19; ++step) {
    const std::size_t capacity = next_capacity(buffer.size(), buffer.capacity());
    buffer.grow_to(capacity);
    ASSERT_EQ(buffer.capacity(), capacity);
    const std::size_t room = capacity - buffer.size();
    std::memset(buffer.free_room(), step, room);
    buffer.commit(room);
  }
  ASSERT_EQ(buffer.size(), std::size_t{32} << 18);
  for (int step = 0; step < 19; ++step) {
    const std::size_t start = step == 0 ? 0 : std::size_t{32} << (step - 1);
    const std::size_t end = std::size_t{32} << step;
    EXPECT_EQ(buffer.bytes()[start], step) << start;
    EXPECT_EQ(buffer.bytes()[end - 1], step) << end - 1;
  }

  InputBuffer moved = std::move(buffer);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_EQ(moved.size(), std::size_t{32} << 18);
  EXPECT_EQ(moved.bytes().back(), 18);
}

}  // namespace
}  // namespace colorpatch

#include "file_access/input_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "streams/exit_status.h"
#include "streams/standard_streams.h"

namespace colorpatch {
namespace {

TEST(NextCapacity, Doubling) {
  EXPECT_EQ(next_capacity<std::size_t>(0, 0), 32u);
  EXPECT_EQ(next_capacity<std::size_t>(32, 32), 64u);
  EXPECT_EQ(next_capacity<std::size_t>(64, 64), 128u);
  EXPECT_EQ(next_capacity<std::size_t>(1u << 30, 1u << 30), 2u << 30);
}

// "fits N" or "asks N", for readable failures.
std::string shown(const std::expected<std::uint32_t, std::uint64_t>& next) {
  return next ? "fits " + std::to_string(*next) : "asks " + std::to_string(next.error());
}

// At the top of a 32-bit size: the growth fits up to the last doubling that stays below 2^32, and
// past it is the true size asked for, never a wrapped one smaller than the bytes held.
TEST(NextCapacity, ThirtyTwoBitEdge) {
  struct Case {
    std::uint32_t length;
    std::uint32_t capacity;
    std::expected<std::uint32_t, std::uint64_t> next;
  };
  const Case cases[] = {
      {1u << 30, 1u << 30, 1u << 31},
      {0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFE},
      {1u << 31, 1u << 31, std::unexpected(std::uint64_t{1} << 32)},
      {0x80000001, 0x80000001, std::unexpected(0x100000002)},
      {0xFFFFFFE0, 0xFFFFFFE0, std::unexpected(0x1FFFFFFC0)},
      {0xFFFFFFFF, 0xFFFFFFFF, std::unexpected(0x1FFFFFFFE)},
      // Below a capacity of 32 the length's 32 more bytes lead.
      {0, 0, 32u},
      {20, 20, 52u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " in " << c.capacity);
    EXPECT_EQ(shown(next_capacity(c.length, c.capacity)), shown(c.next));
  }
}

TEST(NextCapacityDeathTest, ASizeThatDoesNotFitIsReportedWithItsTrueNumber) {
  const std::expected<std::uint32_t, std::uint64_t> next =
      next_capacity<std::uint32_t>(1u << 31, 1u << 31);
  ASSERT_FALSE(next);
  EXPECT_EXIT(fail_allocation(next.error()), testing::ExitedWithCode(STATUS_ABNORMAL),
              "^memory allocation of 4294967296 bytes failed\n$");
}

TEST(PageRounded, AWholeNumberOfPagesStaysAndAnyByteMoreTakesOneMore) {
  struct Case {
    std::size_t size;
    std::size_t page;
    std::size_t rounded;
  };
  const Case cases[] = {
      {0, 4096, 0}, {1, 4096, 4096}, {4096, 4096, 4096}, {4097, 4096, 8192}, {16385, 16384, 32768}};
  for (const Case& c : cases) {
    EXPECT_EQ(page_rounded(c.size, c.page), c.rounded) << c.size << " in pages of " << c.page;
  }
}

TEST(InputBuffer, GrowingKeepsTheBytesHeldFromTheHeapToLargeBlocks) {
  // Past 1 MiB the POSIX buffer leaves the heap for a mapping of its own, then grows by remapping.
  InputBuffer buffer;
  for (int step = 0; step < 19; ++step) {
    const std::size_t capacity = *next_capacity(buffer.size(), buffer.capacity());
    buffer.grow();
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

// The buffer only grows: a debug build stops a request for no more than the capacity held. An
// optimised build runs the requests, which these sizes make harmless.
TEST(InputBufferDeathTest, GrowingToNoMoreThanTheCapacityHeldIsCaughtInADebugBuild) {
  for (const std::size_t capacity : {std::size_t{64}, std::size_t{32}}) {
    SCOPED_TRACE(capacity);
    EXPECT_DEBUG_DEATH(
        {
          InputBuffer buffer;
          buffer.grow_to(64);
          buffer.grow_to(capacity);
        },
        "capacity > capacity_");
  }
}

}  // namespace
}  // namespace colorpatch

// The input buffer's memory as Windows sees it: where it lies and what it commits.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "file_access/input_buffer.h"
#include "streams/exit_status.h"
#include "streams/standard_streams.h"

namespace colorpatch {
namespace {

MEMORY_BASIC_INFORMATION region_at(const void* address) {
  MEMORY_BASIC_INFORMATION region{};
  EXPECT_EQ(::VirtualQuery(address, &region, sizeof region), sizeof region);
  return region;
}

TEST(InputBufferWindows, LargeBlocksGrowInPlaceWithTheCapacityCommitted) {
  InputBuffer buffer;
  const std::uint8_t* base = nullptr;
  while (buffer.capacity() < (std::size_t{64} << 20)) {
    const std::size_t capacity = *next_capacity(buffer.size(), buffer.capacity());
    buffer.grow_to(capacity);
    const std::size_t room = capacity - buffer.size();
    std::memset(buffer.free_room(), 0x5A, room);
    buffer.commit(room);
    if (capacity < (std::size_t{1} << 20)) continue;

    SCOPED_TRACE(capacity);
    // From 1 MiB on: the same address each time, so nothing was copied,
    if (base == nullptr) base = buffer.bytes().data();
    EXPECT_EQ(buffer.bytes().data(), base);
    // exactly the capacity committed at the start of the reservation,
    const MEMORY_BASIC_INFORMATION committed = region_at(base);
    EXPECT_EQ(committed.AllocationBase, base);
    EXPECT_EQ(committed.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(committed.RegionSize, capacity);
    // and the reservation's rest left uncommitted behind it.
    const MEMORY_BASIC_INFORMATION rest = region_at(base + capacity);
    EXPECT_EQ(rest.AllocationBase, base);
    EXPECT_EQ(rest.State, static_cast<DWORD>(MEM_RESERVE));
  }
  EXPECT_EQ(buffer.bytes().front(), 0x5A);
  EXPECT_EQ(buffer.bytes().back(), 0x5A);

  // Released whole with the buffer.
  { const InputBuffer gone = std::move(buffer); }
  EXPECT_EQ(region_at(base).State, static_cast<DWORD>(MEM_FREE));
}

// Growth that no reservation can hold ends the process with the memory failure, both when a block
// first leaves the heap and when a reserved block grows.
TEST(InputBufferWindowsDeathTest, GrowthPastAnyReservationIsTheMemoryFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::size_t beyond = std::size_t{1} << 62;
  // From a heap block, and from a reserved one.
  for (const std::size_t start : {std::size_t{1} << 10, std::size_t{1} << 20}) {
    SCOPED_TRACE(start);
    EXPECT_EXIT(
        {
          InputBuffer buffer;
          buffer.grow_to(start);
          buffer.grow_to(beyond);
        },
        testing::ExitedWithCode(STATUS_ABNORMAL),
        "^memory allocation of 4611686018427387904 bytes failed\n$");
  }
}

}  // namespace
}  // namespace colorpatch

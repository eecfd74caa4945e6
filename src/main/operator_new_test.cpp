// The program's operator new: memory that cannot be had is the memory failure wherever it is asked
// for, and the nothrow forms give nullptr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "streams/exit_status.h"
#include "streams/standard_streams.h"

namespace colorpatch {
namespace {

// More than any system gives a process, and not a multiple that could be mistaken for the limit:
// 2^62 bytes, or 3.75 GiB where sizes have 32 bits.
constexpr std::size_t TOO_MUCH =
    sizeof(std::size_t) >= 8 ? std::size_t{1} << (sizeof(std::size_t) * 8 - 2) : 0xF0000000;

// Where the blocks go, so that no allocation can be left out as unused.
void* volatile kept = nullptr;

std::size_t runtime(std::size_t size) {
  volatile std::size_t hidden = size;
  return hidden;
}

TEST(OperatorNewDeathTest, MemoryThatCannotBeHadIsTheMemoryFailureInEveryThrowingForm) {
  struct Case {
    const char* name;
    std::function<void()> allocate;
    std::size_t reported;
  };
  const Case cases[] = {
      {"operator new", [] { kept = ::operator new(runtime(TOO_MUCH)); }, TOO_MUCH},
      {"new[]", [] { kept = new char[runtime(TOO_MUCH)]; }, TOO_MUCH},
      {"aligned operator new",
       [] { kept = ::operator new (runtime(TOO_MUCH), std::align_val_t{64}); }, TOO_MUCH},
      {"aligned operator new[]",
       [] { kept = ::operator new[](runtime(TOO_MUCH), std::align_val_t{4096}); }, TOO_MUCH},
      // The containers' growth reaches operator new with the bytes it needs.
      {"vector",
       [] {
         std::vector<std::uint8_t> bytes;
         bytes.reserve(runtime(TOO_MUCH / 2));
         kept = bytes.data();
       },
       TOO_MUCH / 2},
      {"string",
       [] {
         std::string text;
         text.reserve(runtime(TOO_MUCH / 2));
         kept = text.data();
       },
       TOO_MUCH / 2 + 1},
  };
  // The containers ask for at most 2 GiB where sizes have 32 bits, which a process may be given.
  const std::span<const Case> rows(cases, sizeof(std::size_t) >= 8 ? std::size(cases) : 4);
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    // The line ends the output; a sanitizer's allocator warns of the failure before it.
    EXPECT_EXIT(c.allocate(), testing::ExitedWithCode(STATUS_ABNORMAL),
                "memory allocation of " + std::to_string(c.reported) + " bytes failed\n$");
  }
}

TEST(OperatorNew, NothrowFormsGiveNullptr) {
  EXPECT_EQ(::operator new(runtime(TOO_MUCH), std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](runtime(TOO_MUCH), std::nothrow), nullptr);
  EXPECT_EQ(::operator new (runtime(TOO_MUCH), std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](runtime(TOO_MUCH), std::align_val_t{64}, std::nothrow), nullptr);
  // Sizes so near the top that the aligned block's padding would wrap around.
  EXPECT_EQ(::operator new (runtime(SIZE_MAX - 8), std::align_val_t{64}, std::nothrow), nullptr);
}

TEST(OperatorNew, BlocksHaveTheAlignmentAskedForAndTheirBytes) {
  for (const std::size_t alignment : {1, 8, 16, 32, 64, 4096, 1 << 16}) {
    for (const std::size_t size : {0, 1, 100, 5000}) {
      SCOPED_TRACE(std::to_string(alignment) + " " + std::to_string(size));
      void* const block = ::operator new (size, std::align_val_t{alignment});
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
      std::fill_n(static_cast<unsigned char*>(block), size, 0xA5);
      ::operator delete (block, size, std::align_val_t{alignment});
    }
  }
  // Over-aligned types go through the aligned forms by themselves.
  struct alignas(128) Wide {
    unsigned char bytes[128];
  };
  auto* const wide = new Wide[3];
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 128, 0u);
  delete[] wide;
  void* const empty = ::operator new(0);
  EXPECT_NE(empty, nullptr);
  ::operator delete(empty);
}

}  // namespace
}  // namespace colorpatch

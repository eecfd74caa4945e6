// The memory that holds the whole input, the rule by which it grows, and the rounding of its large
// blocks to whole pages.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>

namespace colorpatch {

// The input's bytes in memory: starts empty with no allocation, and grows only by grow_to, which
// keeps the bytes already held and never fills the new room. Its memory is the platform's: large
// blocks are a mapping of their own grown by remapping on Linux, and committed in place inside one
// reservation on Windows, so that neither copies them as they grow.
class InputBuffer {
 public:
  InputBuffer() = default;
  InputBuffer(InputBuffer&& other) noexcept;
  InputBuffer& operator=(InputBuffer&& other) noexcept;
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;
  ~InputBuffer();

  [[nodiscard]] std::size_t size() const { return length_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] std::span<std::uint8_t> bytes() { return {data_, length_}; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_, length_}; }
  // The free room after the bytes held.
  [[nodiscard]] std::uint8_t* free_room() { return data_ + length_; }

  // Grows the buffer to next_capacity; a size that does not fit a size_t, or memory that
  // cannot be had, is reported and ends the process.
  void grow();
  // Reallocates to the capacity, which must be more than the capacity held: the buffer only grows.
  // If the memory cannot be had, reports it and ends the process.
  void grow_to(std::size_t capacity);
  // Counts n more bytes of the free room as held.
  void commit(std::size_t n) { length_ += n; }

 private:
  // The platform's part: the block grown to the new capacity with its bytes kept, or null if the
  // memory cannot be had; and the release of a block.
  static std::uint8_t* reallocate(std::uint8_t* block, std::size_t old_capacity,
                                  std::size_t new_capacity);
  static void release(std::uint8_t* block, std::size_t capacity);

  std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
};

// The capacity that a full buffer grows to: the largest of length + 32, twice the capacity, and 8,
// worked out in 64 bits. One that Size cannot hold is the unexpected value, the true number of
// bytes asked for. For any size type, so that a 64-bit build can test the 32-bit edge.
template <std::unsigned_integral Size>
[[nodiscard]] constexpr std::expected<Size, std::uint64_t> next_capacity(Size length,
                                                                         Size capacity) {
  static_assert(sizeof(Size) <= sizeof(std::uint64_t));
  // Saturating, for a 64-bit Size only: no buffer comes near the top of the 64-bit range.
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t plus = length > top - 32 ? top : std::uint64_t{length} + 32;
  const std::uint64_t doubled = capacity > top / 2 ? top : std::uint64_t{capacity} * 2;
  const std::uint64_t next = std::max({plus, doubled, std::uint64_t{8}});
  if (next > std::numeric_limits<Size>::max()) return std::unexpected(next);
  return static_cast<Size>(next);
}

// `size` rounded up to whole pages of `page` bytes: the memory that a large block maps (Linux) or
// commits (Windows) for a capacity.
[[nodiscard]] constexpr std::size_t page_rounded(std::size_t size, std::size_t page) {
  return (size + page - 1) / page * page;
}

}  // namespace colorpatch

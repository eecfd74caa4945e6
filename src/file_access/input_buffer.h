// The memory that holds the whole input, and the rule by which it grows.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // Reallocates to the capacity; if the memory cannot be had, reports it and ends the process.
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

// The next capacity when the buffer is full: the largest of length + 32, twice the capacity, and 8.
[[nodiscard]] constexpr std::size_t next_capacity(std::size_t length, std::size_t capacity) {
  std::size_t next = length + 32;
  if (capacity * 2 > next) next = capacity * 2;
  if (next < 8) next = 8;
  return next;
}

}  // namespace colorpatch

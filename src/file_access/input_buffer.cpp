/*
 * Moves, grows and frees the one block that holds the input, through the platform's reallocate and
 * release. data_ is null while nothing is allocated. capacity_ must stay the exact size last asked
 * for, because Linux picks between heap and mapping by it.
 */
#include "file_access/input_buffer.h"

#include <cassert>
#include <utility>

#include "streams/standard_streams.h"

namespace colorpatch {

// The source is left empty, so its destructor releases nothing.
InputBuffer::InputBuffer(InputBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

InputBuffer& InputBuffer::operator=(InputBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) release(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

InputBuffer::~InputBuffer() {
  if (data_ != nullptr) release(data_, capacity_);
}

void InputBuffer::grow() {
  const std::expected<std::size_t, std::uint64_t> next = next_capacity(length_, capacity_);
  if (!next) fail_allocation(next.error());
  grow_to(*next);
}

void InputBuffer::grow_to(std::size_t capacity) {
  assert(capacity > capacity_);
  std::uint8_t* grown = reallocate(data_, capacity_, capacity);
  if (grown == nullptr) fail_allocation(capacity);
  data_ = grown;
  capacity_ = capacity;
}

}  // namespace colorpatch

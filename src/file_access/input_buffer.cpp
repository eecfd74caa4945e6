#include "file_access/input_buffer.h"

#include <utility>

#include "failure_report/streams/standard_streams.h"

namespace colorpatch {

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

void InputBuffer::grow_to(std::size_t capacity) {
  std::uint8_t* grown = reallocate(data_, capacity_, capacity);
  if (grown == nullptr) fail_allocation(capacity);
  data_ = grown;
  capacity_ = capacity;
}

}  // namespace colorpatch

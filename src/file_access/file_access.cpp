#include "file_access/file_access.h"

#include <utility>

#include "failure_report/std_streams.h"
#include "file_access/file_system.h"

namespace colorpatch {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (open_) (void)system_close(native_);
    native_ = other.native_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (open_) (void)system_close(native_);
}

InputBuffer::InputBuffer(InputBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

InputBuffer& InputBuffer::operator=(InputBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) system_free(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

InputBuffer::~InputBuffer() {
  if (data_ != nullptr) system_free(data_, capacity_);
}

void InputBuffer::grow_to(std::size_t capacity) {
  std::uint8_t* grown = system_reallocate(data_, capacity_, capacity);
  if (grown == nullptr) fail_allocation(capacity);
  data_ = grown;
  capacity_ = capacity;
}

std::expected<InputBuffer, IoFailure> read_whole_input(const FileHandle& input) {
  return read_all([native = input.native()](std::uint8_t* into, std::size_t size) {
    return system_read(native, into, size);
  });
}

std::expected<void, IoFailure> write_whole_output(const FileHandle& output,
                                                  std::span<const std::uint8_t> bytes) {
  return write_all_bytes(
      [native = output.native()](const std::uint8_t* from, std::size_t size) {
        return system_write(native, from, size);
      },
      bytes);
}

std::expected<void, IoFailure> close_file(FileHandle file) {
  if (!file.is_open()) return {};
  return system_close(file.release());
}

}  // namespace colorpatch

#include "file_access/file_access.h"

#include <utility>

#include "failure_report/streams/standard_streams.h"
#include "failure_report/write_all.h"
#include "file_access/file_system.h"

namespace colorpatch {
namespace {

// An open file as the write loop's sink: each request one system write of at most MAX_REQUEST
// bytes.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(FileHandle::Native file) : file_(file) {}

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    const std::size_t size = bytes.size() < MAX_REQUEST ? bytes.size() : MAX_REQUEST;
    return system_write(file_, reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
  }

 private:
  FileHandle::Native file_;
};

}  // namespace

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
  FileSink sink(output.native());
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_all(sink, rest);
}

std::expected<void, IoFailure> close_file(FileHandle file) {
  if (!file.is_open()) return {};
  return system_close(file.release());
}

}  // namespace colorpatch

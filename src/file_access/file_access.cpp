/*
 * Moves whole files between memory and an open handle, and manages when that handle is closed.
 * Reading and writing wrap the native handle in a small adapter and pass it to the shared loops,
 * which repeat single system requests. The adapters only borrow the handle, so the FileHandle must
 * stay open until the loop returns.
 */
#include "file_access/file_access.h"

#include <utility>

#include "failure_report/value/write_all.h"
#include "file_access/file_system_calls.h"
#include "file_access/read_all.h"

namespace colorpatch {
namespace {

// An open file as the read loop's source and the write loop's sink: each request one system call.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(FileHandle::Native file) : file_(file) {}

  std::expected<std::size_t, IoFailure> read_some(std::span<std::uint8_t> room) override {
    return system_read(file_, room.data(), room.size());
  }

 private:
  FileHandle::Native file_;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(FileHandle::Native file) : file_(file) {}

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    return system_write(file_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

 private:
  FileHandle::Native file_;
};

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check, a self-move would close the file and leave the handle marked as not open.
  if (this != &other) {
    // The old file has to be closed before its number is overwritten, or it could no longer be
    // reached.
    if (open_) (void)system_close(native_);
    native_ = other.native_;
    // Clearing the source's flag leaves one owner, so the file is not closed twice.
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (open_) (void)system_close(native_);
}

std::expected<InputBuffer, IoFailure> read_whole_input(const FileHandle& input) {
  FileSource source(input.native());
  // The second argument is the least free room each read request must have.
  return read_all(source, least_read_room(input.native()));
}

std::expected<void, IoFailure> write_whole_output(const FileHandle& output,
                                                  std::span<const std::uint8_t> bytes) {
  FileSink sink(output.native());
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_all(sink, rest);
}

std::expected<void, IoFailure> close_file(FileHandle file) {
  if (!file.is_open()) return {};
  // release() clears the open flag first, so the destructor of the by-value parameter does not
  // close the file again, even when this close fails.
  return system_close(file.release());
}

}  // namespace colorpatch

// Every file operation of the tool, each defined in file_access_posix.cpp or
// file_access_windows.cpp over the system's calls. Failures come back as IoFailure values; nothing
// here prints, and only a buffer that cannot grow ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "failure/io_failure.h"
#include "file_access/input_buffer.h"

namespace colorpatch {

// One open file of the system (a POSIX descriptor, a Windows HANDLE), closed once: by close_file
// or, failing that, when the handle is destroyed.
class FileHandle {
 public:
  using Native = std::intptr_t;

  FileHandle() = default;
  explicit FileHandle(Native native) : native_(native), open_(true) {}
  FileHandle(FileHandle&& other) noexcept : native_(other.native_), open_(other.open_) {
    other.open_ = false;
  }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  [[nodiscard]] bool is_open() const { return open_; }
  [[nodiscard]] Native native() const { return native_; }
  // Gives up ownership: the file stays open and is no longer closed by this handle.
  Native release() {
    open_ = false;
    return native_;
  }

 private:
  Native native_ = 0;
  bool open_ = false;
};

// Yes when the path can be opened without access and its information read (links followed,
// directories count). Every failure is a no.
[[nodiscard]] bool path_exists(std::string_view path);

// Creates a new, empty file for writing, exclusively: anything at the path, a link included (never
// followed), is AlreadyExists and stays untouched.
[[nodiscard]] std::expected<FileHandle, IoFailure> create_output(std::string_view path);

// Opens an existing file for reading only; never creates.
[[nodiscard]] std::expected<FileHandle, IoFailure> open_input(std::string_view path);

// Fails with the system's "file not found" where the input opened is the very file that the run
// created as its output (the output's own path, or a link that dangled until the output was made):
// that input did not exist. Where either file's identity cannot be asked, the two count as
// different files.
[[nodiscard]] std::expected<void, IoFailure> refuse_own_output(const FileHandle& input,
                                                               const FileHandle& output);

// Reads to the end of the file into a buffer that grows 32, 64, 128, ... bytes (on a pipe also
// until a request has room for a whole packet), each request asking for all the free room (at
// most 0xFFFFFFFF bytes). The end is a read of 0 bytes and, on Windows, a pipe's end (109 or 232);
// on POSIX a read that fails with EPIPE is a failure like any other. An interrupted request is
// asked again; any other failure gives the IoFailure and drops what was read.
// A regular file's size and times are looked at before the first read and after the last: where
// they differ, the input changed while it was read and the result is IoFailure::input_changed();
// a failure of the second look is reported as a failed read is. Where the first look fails, or
// the input is no regular file, nothing is compared.
[[nodiscard]] std::expected<InputBuffer, IoFailure> read_whole_input(const FileHandle& input);

// Writes all the bytes from the same memory, each request covering what remains (at most
// 0xFFFFFFFF bytes). An interrupted request is asked again; one that writes 0 bytes is WriteZero.
[[nodiscard]] std::expected<void, IoFailure> write_whole_output(
    const FileHandle& output, std::span<const std::uint8_t> bytes);

// Closes the file once, whatever the result: the system's failure (EINTR included) is given back
// for the caller to report or ignore. A handle that is not open closes nothing and succeeds.
[[nodiscard]] std::expected<void, IoFailure> close_file(FileHandle file);

// A handle still open when it is replaced or destroyed is closed through close_file, its failure
// ignored.
inline FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (open_) (void)close_file(std::move(*this));
    native_ = other.native_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

inline FileHandle::~FileHandle() {
  if (open_) (void)close_file(std::move(*this));
}

}  // namespace colorpatch

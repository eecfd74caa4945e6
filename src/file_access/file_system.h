// The system calls behind file_access, one request each, with one file per platform; and the read
// loop over any request function, so that tests can drive it with a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "failure_report/io_failure.h"
#include "file_access/file_access.h"

namespace colorpatch {

// One read request of at most `size` bytes into `into`: the bytes delivered (0 at the end), or the
// system's failure.
using ReadRequest = std::expected<std::size_t, IoFailure>;

[[nodiscard]] ReadRequest system_read(FileHandle::Native file, std::uint8_t* into,
                                      std::size_t size);
// One write request of at most `size` bytes from `from`: the bytes written, or the system's
// failure.
[[nodiscard]] std::expected<std::size_t, IoFailure> system_write(FileHandle::Native file,
                                                                 const std::uint8_t* from,
                                                                 std::size_t size);
// Closes the file; the descriptor or handle is gone whatever the result.
[[nodiscard]] std::expected<void, IoFailure> system_close(FileHandle::Native file);

// Reallocation of the input buffer's memory: the new block, or null if it cannot be had. The
// platform may advise the system about large blocks here.
[[nodiscard]] std::uint8_t* system_reallocate(std::uint8_t* block, std::size_t old_capacity,
                                              std::size_t new_capacity);
void system_free(std::uint8_t* block, std::size_t capacity);

// The loop of read_whole_input, over any request function.
template <typename Reader>
[[nodiscard]] std::expected<InputBuffer, IoFailure> read_all(Reader&& read);

// The next capacity when the buffer is full: the largest of length + 32, twice the capacity, and 8.
[[nodiscard]] constexpr std::size_t next_capacity(std::size_t length, std::size_t capacity) {
  std::size_t next = length + 32;
  if (capacity * 2 > next) next = capacity * 2;
  if (next < 8) next = 8;
  return next;
}

template <typename Reader>
std::expected<InputBuffer, IoFailure> read_all(Reader&& read) {
  InputBuffer buffer;
  for (;;) {
    if (buffer.size() == buffer.capacity()) {
      buffer.grow_to(next_capacity(buffer.size(), buffer.capacity()));
    }
    std::size_t room = buffer.capacity() - buffer.size();
    if (room > MAX_REQUEST) room = MAX_REQUEST;
    ReadRequest got = read(buffer.free_room(), room);
    if (!got) {
      const FailureKind kind = got.error().kind();
      if (kind == FailureKind::BrokenPipe) return buffer;
      if (kind == FailureKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) return buffer;
    buffer.commit(*got);
  }
}

}  // namespace colorpatch

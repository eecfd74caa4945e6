// The system's requests on an open file, one call each: the platform seam below read_whole_input,
// write_whole_output and close_file. Defined, with the opens of file_access.h, in
// file_access_posix.cpp and file_access_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "failure_report/value/io_failure.h"

namespace colorpatch {

// The most that one read or write request asks for: a Windows request counts its bytes in 32
// bits.
inline constexpr std::size_t MAX_REQUEST = 0xFFFFFFFF;

// The bytes that one request for `size` bytes asks for: all of them, cut to MAX_REQUEST.
constexpr std::size_t request_size(std::size_t size) {
  return size < MAX_REQUEST ? size : MAX_REQUEST;
}

// `file` is the native file as FileHandle holds it (a POSIX descriptor, a Windows HANDLE).

// The free room that each read request on `file` must have so that no byte is lost: a POSIX pipe
// in packet mode drops what a request has no room for, so a pipe, or a file whose kind cannot be
// told, needs room for a whole packet; other files need none (0).
[[nodiscard]] std::size_t least_read_room(std::intptr_t file);
// One read request into `into`: the bytes delivered (0 only at the end: a Windows pipe's empty
// message or write is read past), or the system's failure.
[[nodiscard]] std::expected<std::size_t, IoFailure> system_read(std::intptr_t file,
                                                                std::uint8_t* into,
                                                                std::size_t size);
// One write request from `from`: the bytes written, or the system's failure.
[[nodiscard]] std::expected<std::size_t, IoFailure> system_write(std::intptr_t file,
                                                                 const std::uint8_t* from,
                                                                 std::size_t size);
// Closes the file; the descriptor or handle is gone whatever the result.
[[nodiscard]] std::expected<void, IoFailure> system_close(std::intptr_t file);

}  // namespace colorpatch

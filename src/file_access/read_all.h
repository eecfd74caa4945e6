// The read loop of read_whole_input over any source, so that tests can drive it with a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "failure/io_failure.h"
#include "file_access/input_buffer.h"

namespace colorpatch {

// Where bytes come from, one read request at a time: a file or a test's fake.
class ByteSource {
 public:
  // One read request into the room, as much of it as one request may ask for here: the bytes
  // delivered (0 at the end, however the source's system tells its end), or the failure.
  [[nodiscard]] virtual std::expected<std::size_t, IoFailure> read_some(
      std::span<std::uint8_t> room) = 0;

 protected:
  ~ByteSource() = default;
};

// Reads to the end into a buffer that grows by next_capacity whenever it is full, and before a
// request for as long as its free room is less than `least_room`; each request asks for all the
// free room. A delivery of 0 bytes is the end; an interrupted request is asked again; any other
// failure, a broken pipe included, gives the IoFailure and drops what was read.
[[nodiscard]] std::expected<InputBuffer, IoFailure> read_all(ByteSource& source,
                                                             std::size_t least_room = 0);

}  // namespace colorpatch

// The read loop of read_whole_input over any source, so that tests can drive it with a fake.
#pragma once

#include <cstddef>
#include <expected>

#include "failure/io_failure.h"
#include "file_access/byte_source.h"
#include "file_access/input_buffer.h"

namespace colorpatch {

// Reads to the end into a buffer that grows by next_capacity whenever it is full, and before a
// request for as long as its free room is less than `least_room`; each request asks for all the
// free room. A delivery of 0 bytes is the end; an interrupted request is asked again; any other
// failure, a broken pipe included, gives the IoFailure and drops what was read.
[[nodiscard]] std::expected<InputBuffer, IoFailure> read_all(ByteSource& source,
                                                             std::size_t least_room = 0);

}  // namespace colorpatch

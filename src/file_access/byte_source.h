// Where bytes come from, one read request at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "failure/io_failure.h"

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

}  // namespace colorpatch

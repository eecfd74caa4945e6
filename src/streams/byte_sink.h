// Where bytes go, one write request at a time; and the most that one read or write request of the
// system asks for.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "failure/io_failure.h"

namespace colorpatch {

// The most that one read or write request asks for: a Windows request counts its bytes in 32
// bits.
inline constexpr std::size_t MAX_REQUEST = 0xFFFFFFFF;

// The bytes that one request for `size` bytes asks for: all of them, cut to MAX_REQUEST.
[[nodiscard]] constexpr std::size_t request_size(std::size_t size) {
  return size < MAX_REQUEST ? size : MAX_REQUEST;
}

// Where bytes go, one write request at a time: a file, a standard stream, or a test's fake.
class ByteSink {
 public:
  // One write request for the first bytes of a non-empty text, as many as one request may carry
  // here: the number it accepted (0 included), or the failure.
  [[nodiscard]] virtual std::expected<std::size_t, IoFailure> write_some(
      std::string_view bytes) = 0;

 protected:
  // Never destroyed through this interface, so that sinks of static storage need no destructor.
  ~ByteSink() = default;
};

}  // namespace colorpatch

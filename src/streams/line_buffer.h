// Standard output's line buffer, apart from the system: it writes through any sink.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string_view>

#include "failure/io_failure.h"
#include "streams/byte_sink.h"

namespace colorpatch {

// Standard output's buffer of 1024 bytes. Everything up to a text's last line feed leaves at once;
// what follows waits. A text without a line feed waits, after a buffer that ends with a line feed
// has gone out, and after the buffer has gone out if the text does not fit its free room; a text
// of 1024 bytes or more then goes straight to the sink.
class LineBuffer {
 public:
  static constexpr std::size_t CAPACITY = 1024;

  [[nodiscard]] std::expected<void, IoFailure> write(ByteSink& sink, std::string_view text);
  // Writes out what the buffer holds; on failure the unwritten rest stays buffered.
  [[nodiscard]] std::expected<void, IoFailure> flush(ByteSink& sink);
  [[nodiscard]] std::string_view buffered() const { return {data_.data(), length_}; }

 private:
  // Buffers the text, making room first or going straight to the sink as the capacity demands.
  [[nodiscard]] std::expected<void, IoFailure> write_buffered(ByteSink& sink,
                                                              std::string_view text);

  std::array<char, CAPACITY> data_{};
  std::size_t length_ = 0;
};

}  // namespace colorpatch

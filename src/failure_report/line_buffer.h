// The write rules of the standard streams, apart from the system: a sink takes one write request,
// write_all repeats requests until a text is out, and LineBuffer is standard output's line buffer.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string_view>

#include "failure_report/io_failure.h"

namespace colorpatch {

// One stream of the system. write_some makes one write request and gives the number of bytes it
// accepted (0 included), or the failure. A stream the process lacks accepts everything.
class StreamSink {
 public:
  [[nodiscard]] virtual std::expected<std::size_t, IoFailure> write_some(
      std::string_view bytes) = 0;

 protected:
  // Never destroyed through this interface, so that sinks of static storage need no destructor.
  ~StreamSink() = default;
};

// Repeats requests for the rest of the text until all of it is out. An Interrupted failure asks
// again; a request that accepts 0 bytes is the WriteZero failure; any other failure ends it.
[[nodiscard]] std::expected<void, IoFailure> write_all(StreamSink& sink, std::string_view bytes);

// Standard output's buffer of 1024 bytes. Everything up to a text's last line feed leaves at once;
// what follows waits. A text without a line feed waits, after a buffer that ends with a line feed
// has gone out, and after the buffer has gone out if the text does not fit its free room; a text
// of 1024 bytes or more then goes straight to the sink.
class LineBuffer {
 public:
  static constexpr std::size_t CAPACITY = 1024;

  [[nodiscard]] std::expected<void, IoFailure> write(StreamSink& sink, std::string_view text);
  // Writes out what the buffer holds; on failure the unwritten rest stays buffered.
  [[nodiscard]] std::expected<void, IoFailure> flush(StreamSink& sink);
  [[nodiscard]] std::string_view buffered() const { return {data_.data(), length_}; }

 private:
  // Buffers the text, making room first or going straight to the sink as the capacity demands.
  [[nodiscard]] std::expected<void, IoFailure> write_buffered(StreamSink& sink,
                                                              std::string_view text);

  std::array<char, CAPACITY> data_{};
  std::size_t length_ = 0;
};

}  // namespace colorpatch

#include "streams/line_buffer.h"

#include <cstring>

#include "streams/write_all.h"

namespace colorpatch {

std::expected<void, IoFailure> LineBuffer::flush(ByteSink& sink) {
  std::string_view rest = buffered();
  const auto written = write_all(sink, rest);
  // What did not go out moves to the front and stays buffered.
  std::memmove(data_.data(), rest.data(), rest.size());
  length_ = rest.size();
  return written;
}

std::expected<void, IoFailure> LineBuffer::write_buffered(ByteSink& sink, std::string_view text) {
  // With 1000 bytes held, 24 are free, so 30 more force a flush. Text of 1024 bytes or more
  // flushes whatever is held, which keeps the order when it bypasses the buffer.
  if (text.size() > CAPACITY - length_) {
    if (auto flushed = flush(sink); !flushed) return flushed;
  }
  if (text.size() >= CAPACITY) return write_all(sink, text);
  std::memcpy(data_.data() + length_, text.data(), text.size());
  length_ += text.size();
  return {};
}

std::expected<void, IoFailure> LineBuffer::write(ByteSink& sink, std::string_view text) {
  const std::size_t last_line_end = text.rfind('\n');
  if (last_line_end == std::string_view::npos) {
    // Only a failed flush leaves a line feed last here, so those lines are retried first.
    if (length_ > 0 && data_[length_ - 1] == '\n') {
      if (auto flushed = flush(sink); !flushed) return flushed;
    }
    return write_buffered(sink, text);
  }
  std::string_view lines = text.substr(0, last_line_end + 1);
  const std::string_view tail = text.substr(last_line_end + 1);
  if (length_ == 0) {
    if (auto written = write_all(sink, lines); !written) return written;
  } else {
    if (auto buffered = write_buffered(sink, lines); !buffered) return buffered;
    if (auto flushed = flush(sink); !flushed) return flushed;
  }
  return write_buffered(sink, tail);
}

}  // namespace colorpatch

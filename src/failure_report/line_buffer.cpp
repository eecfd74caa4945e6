/*
 * Moves text to a sink that may accept only part of a request, either directly or through a fixed
 * array. write splits a text at its last line feed: the whole lines leave during the call, and the
 * tail goes to write_buffered. Bytes already in the array are older than the new text, so each
 * path sends or extends them first to keep the order.
 */
#include "failure_report/line_buffer.h"

#include <cstring>

namespace colorpatch {

std::expected<void, IoFailure> write_all(StreamSink& sink, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = sink.write_some(bytes);
    if (!written) {
      if (written.error().kind() == FailureKind::Interrupted) continue;
      return std::unexpected(written.error());
    }
    if (*written == 0) return std::unexpected(IoFailure::write_zero());
    bytes.remove_prefix(*written);
  }
  return {};
}

std::expected<void, IoFailure> LineBuffer::flush(StreamSink& sink) {
  std::size_t done = 0;
  while (done < length_) {
    auto written = sink.write_some({data_.data() + done, length_ - done});
    if (!written) {
      if (written.error().kind() == FailureKind::Interrupted) continue;
      // Moves the unsent rest to the front, so a later flush neither repeats nor loses bytes: with
      // 10 held and 4 accepted, bytes 4 to 9 move to 0 and length_ becomes 6.
      std::memmove(data_.data(), data_.data() + done, length_ - done);
      length_ -= done;
      return std::unexpected(written.error());
    }
    if (*written == 0) {
      std::memmove(data_.data(), data_.data() + done, length_ - done);
      length_ -= done;
      return std::unexpected(IoFailure::write_zero());
    }
    done += *written;
  }
  length_ = 0;
  return {};
}

std::expected<void, IoFailure> LineBuffer::write_buffered(StreamSink& sink, std::string_view text) {
  if (text.size() > CAPACITY - length_) {
    if (auto flushed = flush(sink); !flushed) return flushed;
  }
  // The buffer is empty whenever this branch is taken, because a text this long exceeds the free
  // room of a buffer holding even one byte and so forced the flush above.
  if (text.size() >= CAPACITY) return write_all(sink, text);
  std::memcpy(data_.data() + length_, text.data(), text.size());
  length_ += text.size();
  return {};
}

std::expected<void, IoFailure> LineBuffer::write(StreamSink& sink, std::string_view text) {
  const std::size_t last_line_end = text.rfind('\n');
  if (last_line_end == std::string_view::npos) {
    // A trailing line feed is still here only if an earlier flush failed; those finished lines go
    // out before an unfinished one joins them.
    if (length_ > 0 && data_[length_ - 1] == '\n') {
      if (auto flushed = flush(sink); !flushed) return flushed;
    }
    return write_buffered(sink, text);
  }
  const std::string_view lines = text.substr(0, last_line_end + 1);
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

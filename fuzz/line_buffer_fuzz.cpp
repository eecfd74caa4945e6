// Standard output's LineBuffer over a sink that accepts any part of a request or fails it as
// interrupted: the bytes out equal the bytes in, in order, for any split of the writes; after each
// write everything up to the last line feed is out and nothing else but what the buffer holds; a
// text without a line feed that the buffer can hold causes no request; no request is ever empty.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <string>

#include "failure/failure_kind.h"
#include "failure/io_failure.h"
#include "fuzz_check.h"
#include "streams/line_buffer.h"

namespace {

using colorpatch::IoFailure;
using colorpatch::LineBuffer;

// An interruption is POSIX's EINTR; no Windows error is one, so a Windows build writes without.
const bool CAN_INTERRUPT =
    IoFailure::from_system(EINTR).kind() == colorpatch::FailureKind::Interrupted;

class FakeSink final : public colorpatch::ByteSink {
 public:
  explicit FakeSink(FuzzedDataProvider& script) : script_(script) {}

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    FUZZ_CHECK(!bytes.empty());
    ++requests_;
    const std::uint8_t choice = script_.ConsumeIntegral<std::uint8_t>();
    if (choice < 32 && CAN_INTERRUPT && interruptions_ < 1000) {
      ++interruptions_;
      return std::unexpected(IoFailure::from_system(EINTR));
    }
    std::size_t accepted = bytes.size();
    if (choice < 128) accepted = 1 + script_.ConsumeIntegral<std::uint16_t>() % bytes.size();
    out_.append(bytes.substr(0, accepted));
    return accepted;
  }

  const std::string& out() const { return out_; }
  std::size_t requests() const { return requests_; }

 private:
  FuzzedDataProvider& script_;
  std::string out_;
  std::size_t requests_ = 0;
  std::size_t interruptions_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  FakeSink sink(input);
  LineBuffer buffer;
  std::string in;
  while (input.remaining_bytes() > 0) {
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 2100);
    std::string text = input.ConsumeBytesAsString(length);
    // Line feeds are rare in random bytes; the script decides where more of them go.
    const std::size_t line_feeds = input.ConsumeIntegralInRange<int>(0, 3);
    for (std::size_t i = 0; i < line_feeds && !text.empty(); ++i) {
      text[input.ConsumeIntegral<std::uint16_t>() % text.size()] = '\n';
    }
    const std::size_t held_before = buffer.buffered().size();
    const std::size_t requests_before = sink.requests();
    FUZZ_CHECK(buffer.write(sink, text).has_value());
    in += text;

    FUZZ_CHECK(sink.out() + std::string(buffer.buffered()) == in);
    FUZZ_CHECK(buffer.buffered().find('\n') == std::string_view::npos);
    FUZZ_CHECK(buffer.buffered().size() <= LineBuffer::CAPACITY);
    // A text that the buffer can hold waits there; one of CAPACITY bytes or more goes straight out.
    if (text.find('\n') == std::string::npos && text.size() < LineBuffer::CAPACITY &&
        held_before + text.size() <= LineBuffer::CAPACITY) {
      FUZZ_CHECK(sink.requests() == requests_before);
    }
  }
  FUZZ_CHECK(buffer.flush(sink).has_value());
  FUZZ_CHECK(buffer.buffered().empty());
  FUZZ_CHECK(sink.out() == in);
  return 0;
}

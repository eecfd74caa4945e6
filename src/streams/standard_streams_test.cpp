// The memory line through a sink that allocates, as a console's does: an allocation that fails
// while the line is written ends the process at once rather than reporting itself again.
#include "streams/standard_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <string_view>

#include "streams/byte_sink.h"
#include "streams/exit_status.h"
#include "streams/standard_stream_system.h"

namespace colorpatch {
namespace {

// More than any system gives a process: 2^62 bytes, or 3.75 GiB where sizes have 32 bits.
constexpr std::size_t TOO_MUCH =
    sizeof(std::size_t) >= 8 ? std::size_t{1} << (sizeof(std::size_t) * 8 - 2) : 0xF0000000;

// Copies each request into `room` bytes of the heap before it passes it to standard error. Memory
// that cannot be had is reported through this same sink, as it is where a console is standard
// error.
class AllocatingSink final : public ByteSink {
 public:
  explicit AllocatingSink(std::size_t room) : room_(room) {}

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    char* const copy = static_cast<char*>(::operator new(room_, std::nothrow));
    if (copy == nullptr) fail_allocation_through(*this, room_);
    const std::size_t size = std::min(bytes.size(), room_);
    std::copy_n(bytes.data(), size, copy);
    const auto written = standard_error_sink().write_some(std::string_view(copy, size));
    ::operator delete(copy);
    return written;
  }

 private:
  std::size_t room_;
};

TEST(StandardStreamsDeathTest, AnAllocationFailingWhileTheMemoryLineIsWrittenEndsTheProcess) {
  struct Case {
    const char* name;
    std::size_t room;
    const char* output;  // the end of standard error
  };
  const Case cases[] = {
      {"the sink's memory is had", 8, "memory allocation of 100 bytes failed\n$"},
      // The failure comes back to the line's writer, which must end the process, not start the
      // line again (a sanitizer's allocator may warn of the failure).
      {"the sink's memory cannot be had", TOO_MUCH, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllocatingSink sink(c.room);
    EXPECT_EXIT(fail_allocation_through(sink, 100), testing::ExitedWithCode(STATUS_ABNORMAL),
                c.output);
  }
}

}  // namespace
}  // namespace colorpatch

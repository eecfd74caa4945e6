// The standard streams on POSIX: descriptors 1 and 2.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "failure_report/std_stream_system.h"

namespace colorpatch {
namespace {

// Holds a descriptor number without owning it, so nothing here closes it. Each request is a single
// write call that may take only part of the bytes, and the caller must go on from the returned
// count.
class DescriptorSink final : public StreamSink {
 public:
  explicit constexpr DescriptorSink(int fd) : fd_(fd) {}

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    // The count comes back as ssize_t, so a larger request is cut to what that type can report.
    const std::size_t size = bytes.size() < SSIZE_MAX ? bytes.size() : SSIZE_MAX;
    const ssize_t put = ::write(fd_, bytes.data(), size);
    if (put >= 0) return static_cast<std::size_t>(put);
    // A descriptor the process does not have: the text is swallowed.
    if (errno == EBADF) return bytes.size();
    return std::unexpected(IoFailure::from_system(errno));
  }

 private:
  int fd_;
};

DescriptorSink standard_output_sink(STDOUT_FILENO);
DescriptorSink standard_error_sink(STDERR_FILENO);

}  // namespace

StreamSink& standard_sink(StdStream stream) {
  // Any value other than Output selects standard error.
  return stream == StdStream::Output ? static_cast<StreamSink&>(standard_output_sink)
                                     : standard_error_sink;
}

// _exit skips atexit handlers and stdio flushing, so text still held in a stdio buffer is lost.
void exit_process(int status) { ::_exit(status); }

}  // namespace colorpatch

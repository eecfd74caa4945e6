// The standard streams on POSIX: descriptors 1 and 2.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "streams/standard_stream_system.h"

namespace colorpatch {
namespace {

class DescriptorSink final : public ByteSink {
 public:
  explicit constexpr DescriptorSink(int fd) : fd_(fd) {}

  void set_missing() { missing_ = true; }

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    if (missing_) return bytes.size();
    const std::size_t size = bytes.size() < SSIZE_MAX ? bytes.size() : SSIZE_MAX;
    const ssize_t put = ::write(fd_, bytes.data(), size);
    if (put >= 0) return static_cast<std::size_t>(put);
    // A descriptor the process does not have: the text is swallowed.
    if (errno == EBADF) return bytes.size();
    return std::unexpected(IoFailure::from_system(errno));
  }

 private:
  int fd_;
  bool missing_ = false;
};

constinit DescriptorSink output_sink(STDOUT_FILENO);
constinit DescriptorSink error_sink(STDERR_FILENO);

}  // namespace

ByteSink& standard_output_sink() { return output_sink; }
ByteSink& standard_error_sink() { return error_sink; }

void prepare_standard_streams() {
  // In ascending order, so that each /dev/null lands on the lowest free descriptor: the missing
  // one.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) output_sink.set_missing();
    if (fd == STDERR_FILENO) error_sink.set_missing();
    (void)::open("/dev/null", O_RDWR | O_CLOEXEC);
  }
}

void exit_without_flush(int status) { ::_exit(status); }

}  // namespace colorpatch

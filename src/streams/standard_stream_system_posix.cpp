// The standard streams on POSIX: descriptors 1 and 2.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "streams/file_sink.h"
#include "streams/standard_stream_system.h"

namespace colorpatch {
namespace {

// A standard stream over the file sink, each request as large as write(2) takes (SSIZE_MAX bytes);
// the stream may be one the process lacks.
class StandardSink final : public ByteSink {
 public:
  explicit constexpr StandardSink(int fd) : file_(fd, SSIZE_MAX) {}

  void set_missing() { missing_ = true; }

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    if (missing_) return bytes.size();
    const auto put = file_.write_some(bytes);
    // A descriptor the process does not have: the text is swallowed.
    if (!put && put.error() == IoFailure::from_system(EBADF)) return bytes.size();
    return put;
  }

 private:
  FileSink file_;
  bool missing_ = false;
};

constinit StandardSink output_sink(STDOUT_FILENO);
constinit StandardSink error_sink(STDERR_FILENO);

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

/*
 * Serialises messages on the two standard streams and ends the process when one cannot be written.
 * print takes the stream's lock, writes through the line buffer or directly, and hands a failure
 * to fail_printing once the lock is released. An orderly end goes through flush_at_exit; the
 * abnormal ends skip it and leave buffered output unwritten.
 */
#include "failure_report/std_streams.h"

#include <charconv>
#include <mutex>
#include <string>

#include "failure_report/io_failure.h"
#include "failure_report/line_buffer.h"
#include "failure_report/std_stream_system.h"
#include "failure_report/write_all.h"

namespace colorpatch {
namespace {

struct StandardOutput {
  std::recursive_mutex lock;
  LineBuffer buffer;
  bool unbuffered = false;  // set by the flush at the end of the process
};

constinit StandardOutput standard_output;
constinit std::recursive_mutex standard_error_lock;

// Writes with write_all and ignores its result, since going back through print would call this
// function again if standard error fails too.
[[noreturn]] void fail_printing(StdStream stream, const IoFailure& failure) {
  std::string line = "failed printing to ";
  line += stream == StdStream::Output ? "stdout" : "stderr";
  line += ": ";
  line += failure_text(failure);
  line += '\n';
  {
    const std::lock_guard guard(standard_error_lock);
    std::string_view rest = line;
    (void)write_all(standard_sink(StdStream::Error), rest);
  }
  exit_process(STATUS_ABNORMAL);
}

}  // namespace

void print(StdStream stream, std::string_view message) {
  ByteSink& sink = standard_sink(stream);
  std::expected<void, IoFailure> written;
  if (stream == StdStream::Output) {
    const std::lock_guard guard(standard_output.lock);
    written = standard_output.unbuffered ? write_all(sink, message)
                                         : standard_output.buffer.write(sink, message);
  } else {
    const std::lock_guard guard(standard_error_lock);
    written = write_all(sink, message);
  }
  if (!written) fail_printing(stream, written.error());
}

void flush_at_exit() {
  // Only tries the lock: waiting could hang the exit if another thread is stuck in a write. In
  // that case the buffered text is given up.
  std::unique_lock guard(standard_output.lock, std::try_to_lock);
  // Ownership is tested first because unbuffered may be read only under the lock.
  if (!guard.owns_lock() || standard_output.unbuffered) return;
  (void)standard_output.buffer.flush(standard_sink(StdStream::Output));
  // Set even after a failed flush, so later messages go straight to the sink and nothing waits for
  // a flush that will not come.
  standard_output.unbuffered = true;
}

void end_process(int status) {
  flush_at_exit();
  exit_process(status);
}

void fail_allocation(std::size_t bytes) {
  // Built without allocating: memory is what is short.
  constexpr std::string_view head = "memory allocation of ";
  constexpr std::string_view tail = " bytes failed\n";
  // The 24 bytes for digits are ample, as the largest 64-bit size has 20, so to_chars cannot run
  // out of room.
  char line[head.size() + 24 + tail.size()];
  char* end = head.copy(line, head.size()) + line;
  end = std::to_chars(end, end + 24, bytes).ptr;
  end += tail.copy(end, tail.size());
  std::string_view rest(line, end - line);
  (void)write_all(standard_sink(StdStream::Error), rest);
  exit_process(STATUS_ABNORMAL);
}

}  // namespace colorpatch

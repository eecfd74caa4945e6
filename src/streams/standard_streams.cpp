#include "streams/standard_streams.h"

#include <charconv>
#include <mutex>
#include <string>

#include "failure/io_failure.h"
#include "streams/exit_status.h"
#include "streams/line_buffer.h"
#include "streams/standard_stream_system.h"
#include "streams/write_all.h"

namespace colorpatch {
namespace {

// The locks are re-entrant: the one thread may take a lock that it holds. Whatever runs while a
// message is written (a sink, a console sink's allocations and the report of their failure) can
// so come back to print without the process hanging on its own lock, as it would with a plain
// mutex, whose second lock by its holder is undefined.
struct StandardOutput {
  std::recursive_mutex lock;
  LineBuffer buffer;
  bool unbuffered = false;  // set by the flush at the end of the process
};

constinit StandardOutput standard_output;
constinit std::recursive_mutex standard_error_lock;

ByteSink& sink_of(StandardStream stream) {
  return stream == StandardStream::Output ? standard_output_sink() : standard_error_sink();
}

// Writes to the sink directly rather than through print, which would come back here if standard
// error failed as well. The result is dropped, as there is nowhere left to report it.
[[noreturn]] void fail_printing(StandardStream stream, const IoFailure& failure) {
  std::string line = "failed printing to ";
  line += stream == StandardStream::Output ? "stdout" : "stderr";
  line += ": ";
  line += failure_text(failure);
  line += '\n';
  {
    const std::lock_guard guard(standard_error_lock);
    std::string_view rest = line;
    (void)write_all(standard_error_sink(), rest);
  }
  exit_without_flush(STATUS_ABNORMAL);
}

}  // namespace

void print(StandardStream stream, std::string_view message) {
  ByteSink& sink = sink_of(stream);
  std::expected<void, IoFailure> written;
  if (stream == StandardStream::Output) {
    const std::lock_guard guard(standard_output.lock);
    written = standard_output.unbuffered ? write_all(sink, message)
                                         : standard_output.buffer.write(sink, message);
  } else {
    const std::lock_guard guard(standard_error_lock);
    written = write_all(sink, message);
  }
  // The guards above have ended, so standard output's lock is not held by this call while the
  // failure is reported.
  if (!written) fail_printing(stream, written.error());
}

void flush_at_exit() {
  // Only tried: the end of the process never waits. This thread gets the lock even while it holds
  // it; a holder elsewhere (a thread that a library or the system runs in the process) may be
  // stuck in a write that never returns, and the process still ends, losing what the buffer holds.
  std::unique_lock guard(standard_output.lock, std::try_to_lock);
  if (!guard.owns_lock() || standard_output.unbuffered) return;
  (void)standard_output.buffer.flush(standard_output_sink());
  // Set even when the flush failed, so a second call returns at once.
  standard_output.unbuffered = true;
}

void flush_and_exit(int status) {
  flush_at_exit();
  exit_without_flush(status);
}

void fail_allocation(std::uint64_t bytes) { fail_allocation_through(standard_error_sink(), bytes); }

void fail_allocation_through(ByteSink& sink, std::uint64_t bytes) {
  // A console's sink converts the line to UTF-16 on the heap; when even that cannot be had, the
  // allocation comes back here, and the process ends with no line.
  static constinit bool reporting = false;
  if (reporting) exit_without_flush(STATUS_ABNORMAL);
  reporting = true;
  // Built without allocating: memory is what is short.
  constexpr std::string_view head = "memory allocation of ";
  constexpr std::string_view tail = " bytes failed\n";
  // A 64-bit number has at most 20 digits, so to_chars cannot run out of its 24 places. For 100
  // the line takes 21 + 3 + 14 = 38 bytes.
  char line[head.size() + 24 + tail.size()];
  char* end = head.copy(line, head.size()) + line;
  end = std::to_chars(end, end + 24, bytes).ptr;
  end += tail.copy(end, tail.size());
  std::string_view rest(line, end - line);
  (void)write_all(sink, rest);
  exit_without_flush(STATUS_ABNORMAL);
}

}  // namespace colorpatch

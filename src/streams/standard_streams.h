// The two standard streams that every message of the tool travels on: standard output through a
// 1024-byte line buffer, standard error unbuffered, each with a re-entrant lock held for one
// message; and the ends of the process that involve them.
#pragma once

#include <cstdint>
#include <string_view>

namespace colorpatch {

class ByteSink;

enum class StandardStream { Output, Error };

// Writes one whole message while holding the stream's lock. A stream that the process lacks
// swallows it; any other failed write stops the program at once with the "failed printing to "
// line on standard error and STATUS_ABNORMAL (streams/exit_status.h).
void print(StandardStream stream, std::string_view message);

// The flush at every orderly end: writes out what standard output's buffer holds, if its lock can
// be had, ignores a failure, and leaves standard output unbuffered from then on.
void flush_at_exit();

// flush_at_exit, then the end of the process with the status.
[[noreturn]] void flush_and_exit(int status);

// Writes "memory allocation of N bytes failed" on standard error and ends the process at once,
// with STATUS_ABNORMAL, no flush and no other report. N is 64-bit: a size asked for may be more
// than a size_t holds. Allocates nothing.
[[noreturn]] void fail_allocation(std::uint64_t bytes);

// fail_allocation with the line written to `sink`, which may allocate, as a console's does: an
// allocation that fails inside it ends the process at once, with no line.
[[noreturn]] void fail_allocation_through(ByteSink& sink, std::uint64_t bytes);

}  // namespace colorpatch

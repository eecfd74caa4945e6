// The two standard streams that every message of the tool travels on: standard output through a
// 1024-byte line buffer, standard error unbuffered, each with a re-entrant lock held for one
// message.
#pragma once

#include <cstddef>
#include <string_view>

namespace colorpatch {

enum class StdStream { Output, Error };

// Writes one whole message while holding the stream's lock. A stream that the process lacks
// swallows it; any other failed write stops the program at once with the "failed printing to "
// line on standard error and STATUS_ABNORMAL.
void print(StdStream stream, std::string_view message);

// The flush at every orderly end: writes out what standard output's buffer holds, if its lock can
// be had, ignores a failure, and leaves standard output unbuffered from then on.
void flush_at_exit();

// Flushes standard output (flush_at_exit) and ends the process with the status.
[[noreturn]] void end_process(int status);

// Writes "memory allocation of N bytes failed" on standard error and ends the process at once,
// with STATUS_ABNORMAL, no flush and no other report.
[[noreturn]] void fail_allocation(std::size_t bytes);

// The status of the abnormal ends: memory that cannot be had, a failed write to a standard stream.
inline constexpr int STATUS_ABNORMAL = 4;

}  // namespace colorpatch

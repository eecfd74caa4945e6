// What each platform gives the standard streams: one sink per stream, their preparation and the
// immediate end of the process. One file per platform.
#pragma once

#include "failure_report/write_all.h"

namespace colorpatch {

// The streams' sinks. A stream the process lacks accepts every request in full.
[[nodiscard]] ByteSink& standard_output_sink();
[[nodiscard]] ByteSink& standard_error_sink();

// Called once at the start, before any file is opened: a standard stream that the process lacks is
// remembered as missing (it swallows text), and on POSIX its descriptor is taken by /dev/null so
// that a file the tool opens can never receive a message meant for the stream.
void prepare_standard_streams();

// Ends the process now with the status: no flush, no destructors, no handlers.
[[noreturn]] void exit_without_flush(int status);

}  // namespace colorpatch

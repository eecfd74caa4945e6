// What each platform gives the standard streams: one sink per stream, their preparation and the
// immediate end of the process. One file per platform.
#pragma once

#include "streams/byte_sink.h"

namespace colorpatch {

// The streams' sinks. A stream the process lacks accepts every request in full.
[[nodiscard]] ByteSink& standard_output_sink();
[[nodiscard]] ByteSink& standard_error_sink();

// Called once at the start, before any file is opened: a standard stream that the process lacks is
// remembered as missing (it swallows text), so that a file the tool opens can never receive a
// message meant for the stream. On POSIX the missing descriptor is taken by /dev/null; on Windows
// an output stream whose handle the process does not hold is marked, and a later call checks the
// handles anew.
void prepare_standard_streams();

// Ends the process now with the status: no flush, no destructors, no handlers.
[[noreturn]] void exit_without_flush(int status);

}  // namespace colorpatch

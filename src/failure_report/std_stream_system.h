// What each platform gives the standard streams: one sink per stream and the immediate end of the
// process.
#pragma once

#include "failure_report/line_buffer.h"
#include "failure_report/std_streams.h"

namespace colorpatch {

// The stream's sink. A stream the process lacks accepts every request in full.
[[nodiscard]] StreamSink& standard_sink(StdStream stream);

// Ends the process now with the status: no flush, no destructors, no handlers.
[[noreturn]] void exit_process(int status);

}  // namespace colorpatch

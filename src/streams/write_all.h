// The one write loop: the output file's writes and the standard streams' go through it.
#pragma once

#include <expected>
#include <string_view>

#include "failure/io_failure.h"
#include "streams/byte_sink.h"

namespace colorpatch {

// Repeats requests until all of `rest` is out, taking each request's accepted bytes off its front,
// so that after a failure it holds what was not written. An Interrupted failure asks again; a
// request that accepts 0 bytes is the WriteZero failure; any other failure ends it. Allocates
// nothing.
[[nodiscard]] std::expected<void, IoFailure> write_all(ByteSink& sink, std::string_view& rest);

}  // namespace colorpatch

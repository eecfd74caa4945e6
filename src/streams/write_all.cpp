/*
 * Pushes a text through a sink by repeated requests, each offering all that is left.
 */
#include "streams/write_all.h"

namespace colorpatch {

std::expected<void, IoFailure> write_all(ByteSink& sink, std::string_view& rest) {
  while (!rest.empty()) {
    const auto written = sink.write_some(rest);
    if (!written) {
      if (written.error().kind() == FailureKind::Interrupted) continue;
      return std::unexpected(written.error());
    }
    // Asking again could loop for ever on a sink that keeps accepting nothing.
    if (*written == 0) return std::unexpected(IoFailure::write_zero());
    rest.remove_prefix(*written);
  }
  return {};
}

}  // namespace colorpatch

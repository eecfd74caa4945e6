#include "file_access/read_all.h"

#include <algorithm>

namespace colorpatch {

std::expected<InputBuffer, IoFailure> read_all(ByteSource& source, std::size_t least_room) {
  InputBuffer buffer;
  for (;;) {
    // A full buffer always grows: a request needs room for at least one byte.
    while (buffer.capacity() - buffer.size() < std::max<std::size_t>(least_room, 1)) buffer.grow();
    const auto got = source.read_some({buffer.free_room(), buffer.capacity() - buffer.size()});
    if (!got) {
      if (got.error().kind() == FailureKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) return buffer;
    buffer.commit(*got);
  }
}

}  // namespace colorpatch

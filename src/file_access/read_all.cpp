#include "file_access/read_all.h"

namespace colorpatch {

std::expected<InputBuffer, IoFailure> read_all(ByteSource& source, std::size_t least_room) {
  InputBuffer buffer;
  for (;;) {
    if (buffer.size() == buffer.capacity()) buffer.grow();
    while (buffer.capacity() - buffer.size() < least_room) buffer.grow();
    const auto got = source.read_some({buffer.free_room(), buffer.capacity() - buffer.size()});
    if (!got) {
      const FailureKind kind = got.error().kind();
      if (kind == FailureKind::BrokenPipe) return buffer;
      if (kind == FailureKind::Interrupted) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) return buffer;
    buffer.commit(*got);
  }
}

}  // namespace colorpatch

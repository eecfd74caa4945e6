// The file sink on POSIX: write(2) and errno.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "streams/file_sink.h"

namespace colorpatch {

std::expected<std::size_t, IoFailure> FileSink::write_some(std::string_view bytes) {
  const ssize_t put = ::write(static_cast<int>(file_), bytes.data(), std::min(bytes.size(), most_));
  if (put < 0) return std::unexpected(IoFailure::from_system(errno));
  return static_cast<std::size_t>(put);
}

}  // namespace colorpatch

// The output's write, the same on every platform: the one write loop over the platform's file
// sink, straight from the patched buffer.
#include <string_view>

#include "file_access/file_access.h"
#include "streams/byte_sink.h"
#include "streams/file_sink.h"
#include "streams/write_all.h"

namespace colorpatch {

std::expected<void, IoFailure> write_whole_output(const FileHandle& output,
                                                  std::span<const std::uint8_t> bytes) {
  FileSink sink(output.native(), MAX_REQUEST);
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_all(sink, rest);
}

}  // namespace colorpatch

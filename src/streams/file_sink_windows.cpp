// The file sink on Windows: WriteFile and GetLastError.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "streams/file_sink.h"

namespace colorpatch {

std::expected<std::size_t, IoFailure> FileSink::write_some(std::string_view bytes) {
  const auto size = static_cast<DWORD>(std::min(bytes.size(), most_));
  DWORD put = 0;
  if (!::WriteFile(reinterpret_cast<HANDLE>(file_), bytes.data(), size, &put,
                   /*lpOverlapped=*/nullptr)) {
    // Read as signed 32 bits, right after the failed call.
    return std::unexpected(IoFailure::from_system(static_cast<std::int32_t>(::GetLastError())));
  }
  return static_cast<std::size_t>(put);
}

}  // namespace colorpatch

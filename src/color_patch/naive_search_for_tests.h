// The naive search for COLOR_SIGNATURE, for tests, fuzz targets and benchmarks only: the reference
// that every search of the tool must agree with. Not part of the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "color_patch/color_signature.h"

namespace colorpatch {

// Every start compared byte by byte: the offset of the color, the first signature's last four
// bytes, if any.
[[nodiscard]] inline std::optional<std::size_t> find_color_offset_naive(
    std::span<const std::uint8_t> buffer) {
  const std::size_t n = COLOR_SIGNATURE.size();
  if (buffer.size() < n) return std::nullopt;
  for (std::size_t start = 0; start + n <= buffer.size(); ++start) {
    std::size_t i = 0;
    while (i < n && buffer[start + i] == COLOR_SIGNATURE[i]) ++i;
    if (i == n) return start + COLOR_OFFSET_IN_SIGNATURE;
  }
  return std::nullopt;
}

}  // namespace colorpatch

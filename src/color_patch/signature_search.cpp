#include "color_patch/color_patch.h"

namespace colorpatch {

std::optional<std::size_t> find_color_offset(std::span<const std::uint8_t> buffer) {
  return find_color_offset_naive(buffer);
}

}  // namespace colorpatch

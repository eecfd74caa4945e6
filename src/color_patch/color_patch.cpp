// The color's parse, the choice of a search for the signature (find_color_offset: the searches
// themselves are in signature_search_*.cpp) and the patch.
#include "color_patch/color_patch.h"

#include <array>

#include "color_patch/signature_search.h"

namespace colorpatch {
namespace {

constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One two-byte piece: "+d" or "dd". Gives -1 for a bad character.
constexpr int piece_value(char first, char second) {
  if (first == '+') return hex_digit_value(second);
  const int high = hex_digit_value(first);
  const int low = hex_digit_value(second);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

}  // namespace

std::expected<Color, ColorRejection> parse_color(std::string_view text) {
  if (text.size() != 8) return std::unexpected(ColorRejection::WrongLength);
  std::array<std::uint8_t, 4> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int value = piece_value(text[2 * i], text[2 * i + 1]);
    if (value < 0) return std::unexpected(ColorRejection::BadCharacter);
    values[i] = static_cast<std::uint8_t>(value);
  }
  return Color{values[0], values[1], values[2], values[3]};
}

std::optional<std::size_t> find_color_offset(std::span<const std::uint8_t> buffer) {
#if defined(COLORPATCH_X86_SEARCH)
  // Small buffers never ask the processor: SSE2 is as good there, and asking costs microseconds
  // where a virtual machine traps it.
  constexpr std::size_t AVX2_FROM = std::size_t{1} << 20;
  if (buffer.size() >= AVX2_FROM && avx2_supported()) return find_color_offset_avx2(buffer);
  return find_color_offset_sse2(buffer);
#else
  return find_color_offset_portable(buffer);
#endif
}

void patch_color(std::span<std::uint8_t> buffer, std::size_t position, Color color) {
  buffer[position] = color.red;
  buffer[position + 1] = color.green;
  buffer[position + 2] = color.blue;
  buffer[position + 3] = color.alpha;
}

}  // namespace colorpatch

// parse_color never crashes and agrees with the reading written out plainly below.
#include <cstdio>
#include <string_view>

#include "color_patch/color_patch.h"
#include "fuzz_check.h"

namespace {

using colorpatch::Color;
using colorpatch::ColorRejection;

// Looks the character up in plain tables instead of doing arithmetic on it; -1 means no hex digit.
// The loop bounds leave out each table's closing NUL, so a NUL byte in the input is no digit.
int digit(char c) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  static constexpr char UPPER[] = "ABCDEF";
  for (int i = 0; i < 16; ++i) {
    if (c == DIGITS[i]) return i;
  }
  for (int i = 0; i < 6; ++i) {
    if (c == UPPER[i]) return 10 + i;
  }
  return -1;
}

std::expected<Color, ColorRejection> reference(std::string_view text) {
  if (text.size() != 8) return std::unexpected(ColorRejection::WrongLength);
  int values[4];
  for (int i = 0; i < 4; ++i) {
    const char first = text[2 * i];
    const char second = text[2 * i + 1];
    if (first == '+') {
      // "+f" gives 15, while "++" gives -1, because a sign does not count as a digit.
      values[i] = digit(second);
    } else if (digit(first) < 0 || digit(second) < 0) {
      values[i] = -1;
    } else {
      // At most 15 * 16 + 15 = 255, so the casts to a byte below lose nothing.
      values[i] = digit(first) * 16 + digit(second);
    }
    if (values[i] < 0) return std::unexpected(ColorRejection::BadCharacter);
  }
  return Color{static_cast<std::uint8_t>(values[0]), static_cast<std::uint8_t>(values[1]),
               static_cast<std::uint8_t>(values[2]), static_cast<std::uint8_t>(values[3])};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = colorpatch::parse_color(text);
  // Compares the whole result: the same color, or the same reason for rejection.
  FUZZ_CHECK(parsed == reference(text));
  if (parsed) {
    // The color written back in two-digit form reads as the same color.
    char again[9];
    // Eight digits and the NUL fill the nine bytes exactly. Alternating %02x and %02X covers both
    // letter cases.
    std::snprintf(again, sizeof again, "%02x%02X%02x%02X", parsed->red, parsed->green, parsed->blue,
                  parsed->alpha);
    FUZZ_CHECK(colorpatch::parse_color(again) == parsed);
  }
  return 0;
}

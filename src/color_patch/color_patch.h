// The color value, the signature that marks where a color lies in a binary file, and the patch.
// Pure logic: no input or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "color_patch/color_signature.h"

namespace colorpatch {

// Red, green, blue and alpha, kept and written in that order.
struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class ColorRejection {
  WrongLength,   // not exactly 8 bytes
  BadCharacter,  // 8 bytes, but a byte where a hex digit belongs is none
};

// Reads "rrggbbaa": four two-byte pieces in base 16, each either two hex digits or "+" and one hex
// digit. The length is checked first, in bytes; any other byte in a digit's place is a bad
// character.
[[nodiscard]] std::expected<Color, ColorRejection> parse_color(std::string_view text);

// The index of the color inside the first occurrence of COLOR_SIGNATURE (its start + 20), or none.
// Every start is tried, so overlapping occurrences count; the lowest start wins.
[[nodiscard]] std::optional<std::size_t> find_color_offset(std::span<const std::uint8_t> buffer);

// Writes the four color bytes at position. position + 4 must not exceed the buffer's length, which
// holds for every position that find_color_offset gives on the same buffer.
void patch_color(std::span<std::uint8_t> buffer, std::size_t position, Color color);

}  // namespace colorpatch

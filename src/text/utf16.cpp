/*
 * Converts between UTF-8 and UTF-16, one character at a time. The strict conversions give up on
 * the first invalid piece and drop what they have built; the replacing one shares the strict one's
 * loop and carries on.
 */
#include "text/utf16.h"

#include "text/utf8.h"

namespace colorpatch {
namespace {

constexpr bool is_surrogate(char32_t code_point) {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Appends the UTF-8 of the units. An unpaired surrogate stops it with false, or with `replace` is
// given as U+FFFD.
bool append_utf8_of_utf16(std::string& out, std::u16string_view units, bool replace) {
  // A lower bound: each unit gives at least one byte, and many give more.
  out.reserve(out.size() + units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (!is_surrogate(unit)) {
      append_utf8(out, unit);
      continue;
    }
    // Stays 0, which fails the range check below, when the unit is itself a trail or is the last
    // one.
    const char32_t trail = unit < 0xDC00 && i + 1 < units.size() ? units[i + 1] : 0;
    if (trail < 0xDC00 || trail > 0xDFFF) {
      if (!replace) return false;
      append_utf8(out, REPLACEMENT_CHARACTER);
      continue;
    }
    // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i passes the
    // trail; after an unpaired lead it is not taken, so the next unit is still read by itself.
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
    ++i;
  }
  return true;
}

}  // namespace

void append_utf16(std::u16string& units, char32_t code_point) {
  if (code_point < 0x10000) {
    units += static_cast<char16_t>(code_point);
  } else {
    // For 0x1F600 the offset is 0xF600: its upper bits 0x3D give D83D and its low ten bits 0x200
    // give DE00.
    const char32_t offset = code_point - 0x10000;
    units += static_cast<char16_t>(0xD800 + (offset >> 10));
    units += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
  }
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string units;
  // Enough for any text: a character of up to three bytes becomes one unit, and one of four bytes
  // becomes two.
  units.reserve(text.size());
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_step(text);
    if (!step.valid) return std::nullopt;
    text.remove_prefix(step.length);
    append_utf16(units, step.code_point);
  }
  return units;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
  std::string out;
  if (!append_utf8_of_utf16(out, units, false)) return std::nullopt;
  return out;
}

std::string utf16_to_utf8_replacing(std::u16string_view units) {
  std::string out;
  append_utf8_of_utf16(out, units, true);
  return out;
}

}  // namespace colorpatch

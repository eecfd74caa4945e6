#include "text/utf16.h"

#include "text/utf8.h"

namespace colorpatch {
namespace {

constexpr bool is_surrogate(char32_t code_point) {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}

}  // namespace

void append_utf16(std::u16string& units, char32_t code_point) {
  if (code_point < 0x10000) {
    units += static_cast<char16_t>(code_point);
  } else {
    const char32_t offset = code_point - 0x10000;
    units += static_cast<char16_t>(0xD800 + (offset >> 10));
    units += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
  }
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string units;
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
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (!is_surrogate(unit)) {
      append_utf8(out, unit);
      continue;
    }
    if (unit >= 0xDC00 || i + 1 == units.size()) return std::nullopt;
    const char32_t trail = units[i + 1];
    if (trail < 0xDC00 || trail > 0xDFFF) return std::nullopt;
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
    ++i;
  }
  return out;
}

}  // namespace colorpatch

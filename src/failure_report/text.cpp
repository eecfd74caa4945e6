/*
 * Decodes, checks and converts text between UTF-8 and UTF-16, and trims white space from its end.
 * One strict decoding step at the front of a text carries the validity check, the conversion to
 * UTF-16 and the trimming; the loops over whole texts cut off the length each step reports.
 * Encoding goes through a single append routine that trusts its argument to be a scalar value, so
 * callers have to sort out surrogates first. Nothing here keeps state between calls.
 */
#include "failure_report/text.h"

namespace colorpatch {
namespace {

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

constexpr bool is_surrogate(char32_t code_point) {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}

}  // namespace

// Reads the first byte unconditionally, so an empty text must be ruled out by the caller.
Utf8Step decode_utf8_step(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t code_point = 0;
  // The range the second byte must lie in, so that overlong forms, surrogates and values above
  // U+10FFFF are rejected at the earliest byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    // After E0, a second byte below A0 would spell a value under U+0800 in too many bytes; after
    // ED, one above 9F would spell a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    // F0 with a second byte below 90 would be an overlong form of a value under U+10000; F4 with
    // one above 8F would pass U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Lands here for a stray continuation byte, for C0 and C1, which could only start overlong
    // forms, and for F5 to FF.
    return {0xFFFD, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {0xFFFD, i, false};
    const unsigned char next = byte(i);
    const bool in_range = i == 1 ? (next >= low && next <= high) : is_continuation(next);
    // The offending byte is not counted, so it can start the next step: E2 82 41 gives length 2
    // and decoding resumes at 41.
    if (!in_range) return {0xFFFD, i, false};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_step(text);
    if (!step.valid) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string units;
  // Enough for the whole result: one to three bytes become one unit, and four bytes become two.
  units.reserve(text.size());
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_step(text);
    if (!step.valid) return std::nullopt;
    text.remove_prefix(step.length);
    if (step.code_point < 0x10000) {
      units += static_cast<char16_t>(step.code_point);
    } else {
      // U+1F600 leaves the offset 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200
      // give DE00.
      const char32_t offset = step.code_point - 0x10000;
      units += static_cast<char16_t>(0xD800 + (offset >> 10));
      units += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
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
    // A trail surrogate with no lead before it, or a lead with nothing after it.
    if (unit >= 0xDC00 || i + 1 == units.size()) return std::nullopt;
    const char32_t trail = units[i + 1];
    if (trail < 0xDC00 || trail > 0xDFFF) return std::nullopt;
    // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
    ++i;
  }
  return out;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  // Walks back over whole characters; the text is valid UTF-8.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const Utf8Step step = decode_utf8_step(text.substr(start, end - start));
    // The step must cover exactly the bytes walked over; otherwise trimming stops and they are
    // kept.
    if (!step.valid || step.length != end - start || !is_white_space(step.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace colorpatch

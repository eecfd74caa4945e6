/*
 * Decodes, checks and encodes UTF-8 without any shared state. decode_utf8_step judges the sequence
 * at the front of a text and reports how many bytes it covers; is_valid_utf8 repeats it, dropping
 * those bytes, until the text is empty or a step fails. append_utf8 goes the other way, from code
 * point to bytes.
 */
#include "text/utf8.h"

namespace colorpatch {

Utf8Step decode_utf8_step(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  const std::size_t length = utf8_sequence_length(lead);
  // The ASCII case has returned already, so length 1 here means a byte that cannot begin a
  // character.
  if (length == 1) return {0xFFFD, 1, false};
  // The lead's payload: 5, 4 or 3 low bits.
  char32_t code_point = lead & (0x7F >> length);
  // The range the second byte must lie in, so that overlong forms, surrogates and values above
  // U+10FFFF are rejected at the earliest byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;

  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {0xFFFD, i, false};
    const unsigned char next = byte(i);
    const bool in_range = i == 1 ? (next >= low && next <= high) : is_utf8_continuation(next);
    // The offending byte is left out of the length, since it may itself begin the next character.
    if (!in_range) return {0xFFFD, i, false};
    // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_step(text);
    if (!step.valid) return false;
    // A valid step covers at least one byte, so the loop ends.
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

}  // namespace colorpatch

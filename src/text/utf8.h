// UTF-8: strict decoding one character at a time, validity, and encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace colorpatch {

// One step of strict UTF-8 decoding at the front of a non-empty text. A valid sequence gives its
// code point and length; an invalid one gives valid == false and the length of its maximal invalid
// subpart (at least 1), so that decoding can go on after it.
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
[[nodiscard]] Utf8Step decode_utf8_step(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The length of the character that a byte may begin: 2 to 4 for the lead bytes of valid
// sequences, 1 for any other byte (ASCII, a continuation, or a byte that never begins one).
[[nodiscard]] constexpr std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// A byte that can only follow the first byte of a character.
[[nodiscard]] constexpr bool is_utf8_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace colorpatch

// UTF-8 and UTF-16 text, and the Unicode 13.0 properties that quoting and trimming need.
#pragma once

#include <cstddef>
#include <optional>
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

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// UTF-16 of a valid UTF-8 text (characters above U+FFFF become surrogate pairs). Gives nullopt for
// text that is not valid UTF-8.
[[nodiscard]] std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// UTF-8 of UTF-16 units; nullopt if they hold an unpaired surrogate.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// The text without the characters of the White_Space property at its end.
[[nodiscard]] std::string_view trim_trailing_white_space(std::string_view text);

// Unicode 13.0 properties; a code point first assigned later counts as unassigned.
[[nodiscard]] bool is_grapheme_extend(char32_t code_point);
// False for the general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, except U+0020 SPACE.
[[nodiscard]] bool is_printable(char32_t code_point);
[[nodiscard]] bool is_white_space(char32_t code_point);

}  // namespace colorpatch

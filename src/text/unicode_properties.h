// The Unicode 13.0 character properties that quoting and trimming need. A code point first
// assigned in a later version counts as unassigned.
#pragma once

#include <string_view>

namespace colorpatch {

[[nodiscard]] bool is_grapheme_extend(char32_t code_point);
// False for the general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, except U+0020 SPACE, and for
// values above U+10FFFF.
[[nodiscard]] bool is_printable(char32_t code_point);
[[nodiscard]] bool is_white_space(char32_t code_point);

// The text without the characters of the White_Space property at its end.
[[nodiscard]] std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace colorpatch

// Placeholder until the generated tables land.
#include "failure_report/text.h"

namespace colorpatch {

bool is_grapheme_extend(char32_t code_point) { return code_point >= 0x300 && code_point <= 0x36F; }
// Excludes the controls below U+0020, DEL, and U+0080 to U+00A0, so the no-break space is not
// printable while the plain space is.
bool is_printable(char32_t code_point) {
  return code_point >= 0x20 && code_point != 0x7F && !(code_point >= 0x80 && code_point < 0xA1);
}
// Takes decoded code points, not bytes: U+0085 and U+00A0 each fill two bytes in UTF-8.
bool is_white_space(char32_t code_point) {
  return (code_point >= 9 && code_point <= 13) || code_point == 0x20 || code_point == 0x85 ||
         code_point == 0xA0 || code_point == 0x1680 ||
         (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 ||
         code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
         code_point == 0x3000;
}

}  // namespace colorpatch

// The quoted form in which texts stand inside the tool's messages.
#pragma once

#include <string>
#include <string_view>

namespace colorpatch {

// The text between double quotes, with tab, LF, CR, '"' and '\' escaped, and every character that
// is Grapheme_Extend or not printable (Unicode 13.0) written as \u{hex}. Invalid UTF-8 is decoded
// as U+FFFD, one per maximal invalid sequence.
[[nodiscard]] std::string quote_text(std::string_view text);

// quote_text's form, in which the single quote is escaped too; used for paths in messages.
[[nodiscard]] std::string quote_path(std::string_view path);

}  // namespace colorpatch

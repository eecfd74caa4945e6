/*
 * Builds the quoted form of a text by decoding it one character at a time and appending each as it
 * is, as a short escape or as a hex escape. The two public forms share one loop and differ only in
 * the single quote.
 */
#include "text/quote.h"

#include <cstdio>

#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace colorpatch {
namespace {

std::string quote(std::string_view text, bool escape_single_quote) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_step(text);
    text.remove_prefix(step.length);
    const char32_t c = step.code_point;
    switch (c) {
      // The continue statements go on with the while loop; a break would reach the printable check
      // below and write tab, LF and CR a second time as hex.
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\'':
        out += escape_single_quote ? "\\'" : "'";
        continue;
      default:
        break;
    }
    if (is_grapheme_extend(c) || !is_printable(c)) {
      char escaped[16];
      const int n = std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
      out.append(escaped, static_cast<std::size_t>(n));
    } else {
      append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string quote_text(std::string_view text) { return quote(text, false); }
std::string quote_path(std::string_view path) { return quote(path, true); }

}  // namespace colorpatch

// quote_text and quote_path: the quoted form decodes back to the text's code points (each invalid
// UTF-8 sequence standing as U+FFFD), every escape is one the form allows and needs, and no raw
// control, format, separator, private-use or noncharacter code point survives.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "failure/io_failure.h"
#include "failure/system_error.h"
#include "fuzz_check.h"
#include "text/quote.h"
#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace {

using colorpatch::decode_utf8_step;

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  while (!text.empty()) {
    const auto step = decode_utf8_step(text);
    out.push_back(step.valid ? step.code_point : U'\uFFFD');
    text.remove_prefix(step.length);
  }
  return out;
}

// Code points that may never stand unescaped inside the quotes: Cc, Cf (Unicode 13.0), Zl, Zp,
// Zs but the space, Co and the noncharacters. Written out here apart from the tool's tables.
bool never_raw(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range RANGES[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},
      {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  if ((c & 0xFFFE) == 0xFFFE) return true;
  for (const Range& range : RANGES) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

bool needs_escape(char32_t c) {
  return colorpatch::is_grapheme_extend(c) || !colorpatch::is_printable(c);
}

// Decodes the quoted form, checking each piece of it as it goes.
std::vector<char32_t> unquote(std::string_view quoted, bool single_quote_escaped) {
  FUZZ_CHECK(colorpatch::is_valid_utf8(quoted));
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  std::string_view rest = quoted.substr(1, quoted.size() - 2);
  std::vector<char32_t> out;
  const auto next = [&rest]() {
    FUZZ_CHECK(!rest.empty());
    const auto step = decode_utf8_step(rest);
    rest.remove_prefix(step.length);
    return step.code_point;
  };
  while (!rest.empty()) {
    const char32_t c = next();
    if (c != '\\') {
      FUZZ_CHECK(c != '"' && !(single_quote_escaped && c == '\''));
      FUZZ_CHECK(!needs_escape(c) && !never_raw(c));
      out.push_back(c);
      continue;
    }
    const char32_t kind = next();
    switch (kind) {
      case 't':
        out.push_back('\t');
        continue;
      case 'n':
        out.push_back('\n');
        continue;
      case 'r':
        out.push_back('\r');
        continue;
      case '"':
      case '\\':
        out.push_back(kind);
        continue;
      case '\'':
        FUZZ_CHECK(single_quote_escaped);
        out.push_back(kind);
        continue;
      default:
        break;
    }
    FUZZ_CHECK(kind == 'u' && next() == '{');
    char32_t value = 0;
    std::size_t digits = 0;
    for (char32_t d = next(); d != '}'; d = next()) {
      const bool decimal = d >= '0' && d <= '9';
      FUZZ_CHECK(decimal || (d >= 'a' && d <= 'f'));  // lowercase only
      FUZZ_CHECK(!(digits == 0 && d == '0' && !rest.empty() && rest.front() != '}'));
      value = value * 16 + (decimal ? d - '0' : d - 'a' + 10);
      FUZZ_CHECK(++digits <= 6 && value <= 0x10FFFF);
    }
    FUZZ_CHECK(digits > 0);
    // Only what has no short form and needs escaping is written as \u{...}.
    FUZZ_CHECK(value != '\t' && value != '\n' && value != '\r' && value != '"' && value != '\\');
    FUZZ_CHECK(needs_escape(value));
    out.push_back(value);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<char32_t> expected = code_points(text);
  FUZZ_CHECK(unquote(colorpatch::quote_text(text), false) == expected);
  FUZZ_CHECK(unquote(colorpatch::quote_path(text), true) == expected);

  // Any error number's description: one line, its code in signed decimal, its message quoted.
  if (size >= 4) {
    std::int32_t number;
    std::memcpy(&number, data, sizeof number);
    const std::string description =
        colorpatch::describe_failure(colorpatch::IoFailure::from_system(number));
    const std::string head = "Os { code: " + std::to_string(number) + ", kind: ";
    FUZZ_CHECK(description.starts_with(head) && description.ends_with("\" }"));
    FUZZ_CHECK(description.find_first_of("\r\n") == std::string::npos);
    const std::size_t message = description.find(", message: ");
    FUZZ_CHECK(message != std::string::npos);
    const std::string quoted = description.substr(message + 11, description.size() - message - 13);
    const std::string system_text = colorpatch::system_error_text(number);
    FUZZ_CHECK(unquote(quoted, false) == code_points(system_text));
  }
  return 0;
}

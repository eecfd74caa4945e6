// The property lookups: a shortcut for ASCII, then a binary search of the generated range tables.
#include "text/unicode_properties.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "text/utf8.h"

namespace colorpatch {
namespace {

// Inclusive.
struct CodePointRange {
  // Both ends belong to the range, so a single character has first equal to last.
  char32_t first;
  char32_t last;
};

// NOT_PRINTABLE, GRAPHEME_EXTEND and WHITE_SPACE.
#include "text/unicode_tables.inc"

// The rules that contains relies on: each range is in order, and a gap of at least one code point
// parts it from the one before. {5, 9} then {10, 12} fails, as the two should be one range; {5, 9}
// then {11, 12} passes. A table that breaks this stops the build.
constexpr bool is_sorted_and_merged(std::span<const CodePointRange> table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].first > table[i].last) return false;
    if (i > 0 && table[i].first <= table[i - 1].last + 1) return false;
  }
  return true;
}
static_assert(is_sorted_and_merged(NOT_PRINTABLE));
static_assert(is_sorted_and_merged(GRAPHEME_EXTEND));
static_assert(is_sorted_and_merged(WHITE_SPACE));

// upper_bound finds the first range that starts after the code point, so only the range before it
// can hold the code point. With {5, 9} and {20, 30}, 12 lands on the second range, and the first
// ends at 9, so the answer is false. When the first range already starts later there is no range
// before it to look at.
constexpr bool contains(std::span<const CodePointRange> table, char32_t code_point) {
  const auto after =
      std::upper_bound(table.begin(), table.end(), code_point,
                       [](char32_t c, const CodePointRange& range) { return c < range.first; });
  return after != table.begin() && code_point <= (after - 1)->last;
}

}  // namespace

bool is_grapheme_extend(char32_t code_point) {
  return code_point >= GRAPHEME_EXTEND[0].first && contains(GRAPHEME_EXTEND, code_point);
}

bool is_printable(char32_t code_point) {
  if (code_point < 0x80) return code_point >= 0x20 && code_point < 0x7F;
  // Values above U+10FFFF are refused by the comparison, without relying on the table to list
  // them.
  return code_point <= 0x10FFFF && !contains(NOT_PRINTABLE, code_point);
}

bool is_white_space(char32_t code_point) {
  if (code_point < 0x80) return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20;
  return contains(WHITE_SPACE, code_point);
}

std::string_view trim_trailing_white_space(std::string_view text) {
  // Walks back over whole characters; an invalid one ends the walk.
  std::size_t end = text.size();
  // For "x" and U+3000 (78 e3 80 80), start goes back from 3 to 1, the three bytes decode as white
  // space and end becomes 1; then "x" stops the walk.
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && is_utf8_continuation(static_cast<unsigned char>(text[start]))) --start;
    const Utf8Step step = decode_utf8_step(text.substr(start, end - start));
    // The length must match as well: in a space followed by a stray 0x80, the space decodes as
    // valid white space of length 1, but 2 bytes were spanned, and cutting them would drop the
    // invalid byte.
    if (!step.valid || step.length != end - start || !is_white_space(step.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace colorpatch

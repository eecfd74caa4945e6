// The property lookups against the generated tables themselves, and trimming.
#include "text/unicode_properties.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace colorpatch {
namespace {

// The table file included below needs this type, and the one beside the lookups is local to its
// own source file.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "text/unicode_tables.inc"

// Membership by a plain walk over the ranges, apart from the lookups' search.
bool in_table(std::span<const CodePointRange> table, char32_t code_point) {
  // Needs no order among the ranges, so it does not share the assumption that the binary search
  // makes.
  for (const CodePointRange& range : table) {
    if (code_point >= range.first && code_point <= range.last) return true;
  }
  return false;
}

// For is_printable and is_white_space, code points below 0x80 are answered without the table, so a
// regenerated table could drift from them unnoticed. is_grapheme_extend has no fixed ASCII answer,
// only an early exit below its table's first range.
TEST(UnicodeProperties, TheAsciiShortcutsAgreeWithTheTables) {
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_printable(c), !in_table(NOT_PRINTABLE, c)) << static_cast<int>(c);
    EXPECT_EQ(is_white_space(c), in_table(WHITE_SPACE, c)) << static_cast<int>(c);
    EXPECT_EQ(is_grapheme_extend(c), in_table(GRAPHEME_EXTEND, c)) << static_cast<int>(c);
  }
}

// Since c only rises, next never has to go back: it skips the ranges that end before c, and c is
// inside when the range it stops at has already begun. This needs sorted tables, which the
// lookups' source file asserts at build time.
TEST(UnicodeProperties, EveryCodePointAsItsTableSays) {
  // One pass over the code space, each table followed alongside.
  struct Property {
    const char* name;
    bool (*lookup)(char32_t);
    std::span<const CodePointRange> table;
    // False for is_printable, because its table lists the characters that are not printable.
    bool in_table_means;  // what the lookup gives inside a range
  };
  const Property properties[] = {
      {"is_printable", is_printable, NOT_PRINTABLE, false},
      {"is_white_space", is_white_space, WHITE_SPACE, true},
      {"is_grapheme_extend", is_grapheme_extend, GRAPHEME_EXTEND, true},
  };
  for (const Property& property : properties) {
    std::size_t next = 0;
    // Stops a property after 10 wrong answers, so that a broken lookup does not print over a
    // million failures.
    int wrong = 0;
    for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
      while (next < property.table.size() && property.table[next].last < c) ++next;
      const bool inside = next < property.table.size() && c >= property.table[next].first;
      if (property.lookup(c) != (inside == property.in_table_means)) {
        ++wrong;
        // The cast is needed because a narrow stream does not take a char32_t.
        ADD_FAILURE() << property.name << "(U+" << std::hex << static_cast<std::uint32_t>(c) << ")";
      }
    }
  }
  // Beyond the last code point, where the loop above does not go.
  EXPECT_FALSE(is_printable(0x110000));
  EXPECT_FALSE(is_printable(0xFFFFFFFF));
}

std::string utf8(std::u32string_view code_points) {
  std::string out;
  for (const char32_t c : code_points) append_utf8(out, c);
  return out;
}

// Covers white space inside and at the front, which stays, a text that is all white space, and
// characters of one, two and three bytes at the end.
TEST(UnicodeProperties, TrimTrailingWhiteSpace) {
  const struct {
    std::string input;
    std::string trimmed;
  } cases[] = {
      {"Access is denied.  \r\n", "Access is denied."},
      {"line one\r\nline two\r\n", "line one\r\nline two"},
      {"  leading kept", "  leading kept"},
      {utf8(U"x\u00A0\u3000\u2029"), "x"},
      {utf8(U"x\t\v\f\u0085\u1680\u2000\u200A\u2028\u202F\u205F"), "x"},
      {utf8(U" \t\r\n\u3000"), ""},
      {"", ""},
      // Neither is White_Space.
      {utf8(U"x\u200B"), utf8(U"x\u200B")},
      {utf8(U"x\u180E"), utf8(U"x\u180E")},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_trailing_white_space(c.input), c.trimmed) << c.input;
}

}  // namespace
}  // namespace colorpatch

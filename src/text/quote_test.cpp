/*
 * Checks both quoted forms against a table of inputs: plain text, short escapes, characters chosen
 * by their Unicode properties, and invalid UTF-8. The cases around versions 13.0 to 16.0 pin the
 * property tables to one Unicode version, so newer tables would fail here.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace colorpatch {
namespace {

// Lets the cases name characters by code point; the bytes come from append_utf8, so these cases
// also rest on that encoder.
std::string utf8(std::u32string_view code_points) {
  std::string out;
  for (const char32_t c : code_points) append_utf8(out, c);
  return out;
}

// The expected forms leave out the outer quotes, which the loop adds. An empty path_form means
// "same as text_form", so a case cannot state an empty path form beside a non-empty text form.
struct QuoteCase {
  std::string_view what;
  std::string input;
  std::string text_form;  // between the quotes of quote_text
  std::string path_form;  // between the quotes of quote_path, where it differs
};

// The invalid inputs fix how many replacement characters come out. The cut-off sequence e2 82
// could still have become a character, so it counts as one. In c0 af, ed a0 80 and f4 90 80 80 no
// two bytes can begin a valid character together, so each byte counts by itself: two, three and
// four. The NUL case passes its length, since a bare literal would end at the NUL.
TEST(Quote, TextAndPathForms) {
  const std::string replacement = utf8(U"\uFFFD");
  const QuoteCase cases[] = {
      {"empty", "", "", ""},
      {"plain path", R"(C:\out\new file.bin)", R"(C:\\out\\new file.bin)", ""},
      {"tab, LF, CR", "a\tb\nc\rd", R"(a\tb\nc\rd)", ""},
      {"double quote and backslash", R"(say "a\b")", R"(say \"a\\b\")", ""},
      {"single quote", "it's", "it's", R"(it\'s)"},
      {"NUL", std::string("a\0b", 3), R"(a\u{0}b)", ""},
      {"ESC and DEL (Cc)", "\x1b[0m\x7f", R"(\u{1b}[0m\u{7f})", ""},
      {"space kept, no-break space (Zs)", utf8(U" \u00A0"), R"( \u{a0})", ""},
      {"soft hyphen (Cf)", utf8(U"\u00AD"), R"(\u{ad})", ""},
      {"zero width space (Cf)", utf8(U"\u200B"), R"(\u{200b})", ""},
      {"line and paragraph separators", utf8(U"\u2028\u2029"), R"(\u{2028}\u{2029})", ""},
      {"ideographic space (Zs)", utf8(U"\u3000"), R"(\u{3000})", ""},
      {"private use (Co)", utf8(U"\uE000\U000F0000"), R"(\u{e000}\u{f0000})", ""},
      {"combining acute (Grapheme_Extend)", utf8(U"e\u0301"), R"(e\u{301})", ""},
      {"spacing mark in Grapheme_Extend only from 16.0", utf8(U"\U0001D166"), utf8(U"\U0001D166"),
       ""},
      {"spacing mark in Grapheme_Extend in 13.0", utf8(U"\U0001D165"), R"(\u{1d165})", ""},
      {"letters assigned in 14.0 and 15.0", utf8(U"\u0870\U0001E030\U00031350"),
       R"(\u{870}\u{1e030}\u{31350})", ""},
      {"emoji assigned in 14.0", utf8(U"\U0001FAE0"), R"(\u{1fae0})", ""},
      {"letters assigned in 13.0", utf8(U"\u08BE\U0003134A"), utf8(U"\u08BE\U0003134A"), ""},
      {"astral letter and emoji", utf8(U"\U00010400\U0001F600"), utf8(U"\U00010400\U0001F600"), ""},
      {"unassigned astral", utf8(U"\U0003134B\U00040000"), R"(\u{3134b}\u{40000})", ""},
      {"noncharacters", utf8(U"\uFDD0\uFFFF\U0010FFFF"), R"(\u{fdd0}\u{ffff}\u{10ffff})", ""},
      {"tag character (Cf)", utf8(U"\U000E0001"), R"(\u{e0001})", ""},
      {"U+FFFD itself", replacement, replacement, ""},
      {"invalid lead byte",
       "a\xff"
       "b",
       "a" + replacement + "b", ""},
      {"truncated sequence", "a\xe2\x82", "a" + replacement, ""},
      {"overlong form", "\xc0\xaf", replacement + replacement, ""},
      {"encoded surrogate", "\xed\xa0\x80", replacement + replacement + replacement, ""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement,
       ""},
  };
  for (const QuoteCase& c : cases) {
    // Only the single quote case fills path_form; the others expect the same text from both
    // functions.
    const std::string& path_form = c.path_form.empty() ? c.text_form : c.path_form;
    EXPECT_EQ(quote_text(c.input), "\"" + c.text_form + "\"") << c.what;
    EXPECT_EQ(quote_path(c.input), "\"" + path_form + "\"") << c.what;
  }
}

}  // namespace
}  // namespace colorpatch

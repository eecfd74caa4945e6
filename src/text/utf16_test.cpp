// UTF-8 to UTF-16 and back, as paths and command-line words cross them on Windows.
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace colorpatch {
namespace {

// The text has one character of each UTF-8 length, 1 to 4 bytes. The last, U+10400, has the offset
// 0x400 above 0x10000, which gives the pair D801 DC00.
TEST(Utf16, ConversionsBothWays) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x90\x90\x80";  // a é € 𐐀
  const auto units = utf8_to_utf16(text);
  ASSERT_TRUE(units.has_value());
  EXPECT_EQ(*units, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD801, 0xDC00}));
  EXPECT_EQ(utf16_to_utf8(*units), text);
  EXPECT_EQ(utf8_to_utf16("\xff"), std::nullopt);

  for (std::u16string unpaired :
       {std::u16string{0xD800}, std::u16string{0xDC00}, std::u16string{u'a', 0xD800, u'b'},
        std::u16string{0xDC00, 0xD800}}) {
    EXPECT_EQ(utf16_to_utf8(unpaired), std::nullopt);
  }
}

// Takes the first and last code point of each UTF-8 length and both sides of the surrogate gap,
// D7FF and E000. The code points between those two are not scalar values and have no valid form to
// compare.
TEST(Utf16, EncodingBoundariesRoundTrip) {
  struct Case {
    char32_t code_point;
    std::u16string units;
  };
  const Case cases[] = {
      {0x0000, {0x0000}},          {0x007F, {0x007F}},          {0x0080, {0x0080}},
      {0x07FF, {0x07FF}},          {0x0800, {0x0800}},          {0xD7FF, {0xD7FF}},
      {0xE000, {0xE000}},          {0xFFFD, {0xFFFD}},          {0xFFFF, {0xFFFF}},
      {0x10000, {0xD800, 0xDC00}}, {0x1F600, {0xD83D, 0xDE00}}, {0x10FFFF, {0xDBFF, 0xDFFF}},
  };
  for (const Case& c : cases) {
    // Each encoder is first run by itself; then the conversions must lead from either form to the
    // other.
    std::u16string units;
    append_utf16(units, c.code_point);
    EXPECT_EQ(units, c.units) << std::hex << static_cast<std::uint32_t>(c.code_point);
    std::string utf8;
    append_utf8(utf8, c.code_point);
    EXPECT_EQ(utf8_to_utf16(utf8), c.units) << std::hex << static_cast<std::uint32_t>(c.code_point);
    EXPECT_EQ(utf16_to_utf8(c.units), utf8) << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

// A pair counts as two units, so a wrong step after one would lose or repeat the backslash behind
// it. The text ends in a pair, U+10FFFF, so the look at the next unit is also tried at the very
// end.
TEST(Utf16, PairsInsideLongerTextKeepTheirPlaces) {
  const std::u16string units = {u'C', u':', u'\\', 0xD83D, 0xDE00, u'\\', 0x00E9, 0xDBFF, 0xDFFF};
  const auto text = utf16_to_utf8(units);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "C:\\\xf0\x9f\x98\x80\\\xc3\xa9\xf4\x8f\xbf\xbf");
  EXPECT_EQ(utf8_to_utf16(*text), units);
}

// One bad unit refuses the whole text, even where a valid pair stands before or after it.
TEST(Utf16, UnpairedSurrogatesAreNotText) {
  const std::u16string unpaired[] = {
      {0xD800},                  // lead alone
      {0xDBFF, u'a'},            // lead before a plain unit
      {u'a', 0xDFFF},            // trail alone
      {0xDC00, 0xD800},          // trail before lead
      {0xDC00, 0xDE00},          // the lowest trail before another trail
      {0xD800, 0xD800, 0xDC00},  // lead before a whole pair
      {0xD83D, 0xDE00, 0xDE00},  // whole pair before a trail
      {u'x', 0xD83D},            // lead at the end
  };
  for (const std::u16string& units : unpaired) {
    EXPECT_EQ(utf16_to_utf8(units), std::nullopt) << units.size();
  }
}

// The same kinds of unpaired units as above, now kept as text. In D800 D800 DC00 the first lead
// becomes the replacement and the second still pairs up as U+10000. A real U+FFFD gives the same
// bytes as a replaced surrogate, so the result does not tell them apart.
TEST(Utf16, ReplacingGivesEachUnpairedSurrogateAsTheReplacementCharacter) {
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    std::u16string units;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{u'a', 0x00E9, 0xD83D, 0xDE00}, "a\xc3\xa9\xf0\x9f\x98\x80"},  // text as it is
      {{0xD800}, replacement},
      {{0xDFFF}, replacement},
      {{u'c', u'p', 0xD800, u'.', u'e'}, "cp" + replacement + ".e"},  // the unit after it is kept
      {{0xDC00, 0xD800}, replacement + replacement},
      {{0xD800, 0xD800, 0xDC00}, replacement + "\xf0\x90\x80\x80"},
      {{0xD83D, 0xDE00, 0xDE00}, "\xf0\x9f\x98\x80" + replacement},
      {{u'x', 0xDBFF}, "x" + replacement},
      {{0xFFFD}, replacement},
  };
  for (const Case& c : cases) {
    // The message gives the number of units, as a narrow stream does not take a UTF-16 string.
    EXPECT_EQ(utf16_to_utf8_replacing(c.units), c.text) << c.units.size();
  }
}

// The cases are the encoded surrogates U+D800 and U+DFFF, a value just above U+10FFFF, a four-byte
// character without its last byte, an overlong slash, and a bad byte after good text, where the
// units already made for "ok" must not come back.
TEST(Utf16, Utf8ThatIsNotTextGivesNoUnits) {
  for (std::string_view invalid :
       {"\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf0\x9f\x98", "\xc0\xaf", "ok\xff"}) {
    EXPECT_EQ(utf8_to_utf16(invalid), std::nullopt) << invalid;
  }
}

}  // namespace
}  // namespace colorpatch

/*
 * Checks the strict decoder at the edges of what UTF-8 allows, first through whole-text validity,
 * then through the length and code point of single steps.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace colorpatch {
namespace {

TEST(Utf8, StrictValidity) {
  // The last three are U+10FFFF, the highest code point, and U+D7FF and U+E000, the neighbours of
  // the surrogate range.
  for (std::string_view valid : {"", "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                 "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf", "\xee\x80\x80"}) {
    EXPECT_TRUE(is_valid_utf8(valid)) << valid;
  }
  for (std::string_view invalid :
       {"\xff", "\x80", "\xc3", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xed\xa0\x80",
        "\xf0\x80\x80\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82", "a\xc3(b"}) {
    EXPECT_FALSE(is_valid_utf8(invalid)) << invalid;
  }
}

TEST(Utf8, StepsOverMaximalInvalidSubparts) {
  // A truncated three-byte sequence counts as one invalid step of two bytes; the next byte starts
  // afresh.
  const Utf8Step truncated = decode_utf8_step("\xe2\x82z");
  EXPECT_FALSE(truncated.valid);
  EXPECT_EQ(truncated.length, 2u);
  // After 0xED the second byte may be at most 0x9F, so 0xA0 fails and only the lead is consumed.
  const Utf8Step surrogate = decode_utf8_step("\xed\xa0\x80");
  EXPECT_FALSE(surrogate.valid);
  EXPECT_EQ(surrogate.length, 1u);
  const Utf8Step emoji = decode_utf8_step("\xf0\x9f\x98\x80!");
  EXPECT_TRUE(emoji.valid);
  EXPECT_EQ(emoji.code_point, U'\U0001F600');
  EXPECT_EQ(emoji.length, 4u);
}

}  // namespace
}  // namespace colorpatch

/*
 * Checks the conversion at request borders, on invalid bytes and on long text. feed plays the
 * writer: it offers what is left of a request until nothing remains, while one ConsoleText carries
 * held bytes into the next request. Where the count of a single call matters, the tests call take
 * directly.
 */
#include "streams/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf16.h"

namespace colorpatch {
namespace {

// Feeds the requests as write_all would, each one again with what it left, and gives the units.
std::u16string feed(ConsoleText& console, const std::vector<std::string>& requests) {
  std::u16string units;
  for (std::string_view rest : requests) {
    while (!rest.empty()) {
      const ConsoleText::Piece piece = console.take(rest);
      EXPECT_GE(piece.consumed, 1u) << "a request that writes nothing would be WriteZero";
      EXPECT_LE(piece.consumed, rest.size());
      units += piece.units;
      rest.remove_prefix(piece.consumed);
    }
  }
  return units;
}

// ASCII, two-, three- and four-byte characters.
const std::string MIXED = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";

TEST(ConsoleText, WholeTextInOneRequest) {
  ConsoleText console;
  const ConsoleText::Piece piece = console.take(MIXED);
  EXPECT_EQ(piece.consumed, MIXED.size());
  // The four-byte character becomes the surrogate pair D83D DE00, so 11 bytes give six units.
  EXPECT_EQ(piece.units, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(console.held(), "");
}

TEST(ConsoleText, ACharacterSplitAcrossRequestsIsHeldNotLost) {
  const std::u16string expected = utf8_to_utf16(MIXED).value();
  // Splits 0 and 11 leave one request empty, which feed skips; the others cut between characters
  // and inside them.
  for (std::size_t split = 0; split <= MIXED.size(); ++split) {
    ConsoleText console;
    EXPECT_EQ(feed(console, {MIXED.substr(0, split), MIXED.substr(split)}), expected) << split;
    EXPECT_EQ(console.held(), "") << split;
  }
  // With one byte per request, the four-byte character stays held through three calls and is
  // converted on the fourth.
  std::vector<std::string> bytes;
  for (const char c : MIXED) bytes.emplace_back(1, c);
  ConsoleText console;
  EXPECT_EQ(feed(console, bytes), expected);
}

TEST(ConsoleText, TheStartOfACharacterAloneIsConsumedAndHeld) {
  ConsoleText console;
  const ConsoleText::Piece piece = console.take("ok \xf0\x9f");
  EXPECT_EQ(piece.units, u"ok ");
  EXPECT_EQ(piece.consumed, 5u);
  EXPECT_EQ(console.held(), "\xf0\x9f");
  const ConsoleText::Piece more = console.take("\x98");
  EXPECT_EQ(more.units, u"");
  EXPECT_EQ(more.consumed, 1u);
  // The 80 completes F0 9F 98 80. Only it and the exclamation mark are counted, as earlier calls
  // counted the three held bytes.
  const ConsoleText::Piece rest = console.take("\x80!");
  EXPECT_EQ(rest.units, (std::u16string{0xD83D, 0xDE00, u'!'}));
  EXPECT_EQ(rest.consumed, 2u);
}

TEST(ConsoleText, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::vector<std::string> requests;
    std::u16string expected;
  };
  // The first literal is split because b is a hex digit and would be read into the escape. In the
  // last case the second E2 proves the held E2 82 invalid without being used up: it starts the
  // next character.
  const Case cases[] = {
      {{"a\xff"
        "b"},
       u"a\uFFFDb"},
      {{"\x80\x80"}, u"\uFFFD\uFFFD"},
      {{"\xed\xa0\x80"}, u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {{"\xe2\x82"
        "z"},
       u"\uFFFDz"},                   // truncated inside one request
      {{"\xe2", "zq"}, u"\uFFFDzq"},  // truncated across requests
      {{"\xe2\x82", "\xe2\x82\xac"}, u"\uFFFD\u20AC"},
  };
  for (const Case& c : cases) {
    ConsoleText console;
    EXPECT_EQ(feed(console, c.requests), c.expected) << c.requests[0];
  }
}

TEST(ConsoleText, LongRequestsAreTakenInBoundedPieces) {
  std::string text;
  while (text.size() < 3 * ConsoleText::MAX_BYTES) text += "\xe2\x82\xac-";
  ConsoleText console;
  const ConsoleText::Piece first = console.take(text);
  // The repeated group is 4 bytes long and divides 8192 evenly, so this piece can end exactly at
  // the limit. The upper bound allows for a character that crosses it by up to three bytes.
  EXPECT_GE(first.consumed, ConsoleText::MAX_BYTES);
  EXPECT_LT(first.consumed, ConsoleText::MAX_BYTES + 4);
  ConsoleText again;
  EXPECT_EQ(feed(again, {text}), utf8_to_utf16(text).value());
}

}  // namespace
}  // namespace colorpatch

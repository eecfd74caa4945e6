/*
 * Checks the reading of a color, the search for its place and the patch, each apart from any file.
 * The search and patch tests build their buffers from fresh copies of the signature, whose last
 * four bytes, 20 to 23, are the color itself. That is why the expected positions are a start plus
 * 20. Fixed cases pin down the edges, and generated buffers are compared with the naive search.
 */
#include "color_patch/color_patch.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "color_patch/naive_search_for_tests.h"
#include "color_patch/signature_search.h"

namespace colorpatch {
namespace {

TEST(ParseColor, AcceptsHexDigitsAndTheSignRule) {
  struct Case {
    std::string_view text;
    Color color;
  };
  const Case cases[] = {
      {"FF8000ff", {0xFF, 0x80, 0x00, 0xFF}}, {"+f+f+f+f", {0x0F, 0x0F, 0x0F, 0x0F}},
      {"00fa0000", {0x00, 0xFA, 0x00, 0x00}}, {"+A0b+00C", {0x0A, 0x0B, 0x00, 0x0C}},
      {"aBcDeF09", {0xAB, 0xCD, 0xEF, 0x09}},
  };
  for (const Case& c : cases) {
    const auto color = parse_color(c.text);
    ASSERT_TRUE(color.has_value()) << c.text;
    EXPECT_EQ(*color, c.color) << c.text;
  }
}

// "#FF8000FF" has both faults, nine bytes and a bad character, and must report the length. The two
// accented letters are four bytes, as length is not counted in characters.
TEST(ParseColor, RejectsWrongLengthBeforeLookingAtCharacters) {
  for (std::string_view text : {"", "FF8000", "#FF8000FF", "FF8000FF0", "\xc3\xa9\xc3\xa9"}) {
    EXPECT_EQ(parse_color(text), std::unexpected(ColorRejection::WrongLength)) << text;
  }
}

TEST(ParseColor, RejectsBadCharacters) {
  // Each is 8 bytes. "1g000000" has a good digit before the bad one; "00ff00\xc3\xa9" holds six
  // digits and one two-byte letter.
  for (std::string_view text : std::initializer_list<std::string_view>{
           "gg000000", "-1000000", "1g000000", "++000000", "ff 80 00", "0x000000", "+-000000",
           "0000000+", "00ff00\xc3\xa9", "0000000\x80",
           std::string_view("000\0"
                            "0000",
                            8)}) {
    // A case of another length would be rejected for that instead. The one with a NUL inside needs
    // its explicit length, or the view would end after three bytes.
    ASSERT_EQ(text.size(), 8u);
    EXPECT_EQ(parse_color(text), std::unexpected(ColorRejection::BadCharacter)) << text;
  }
}

std::vector<std::uint8_t> signature() { return {COLOR_SIGNATURE.begin(), COLOR_SIGNATURE.end()}; }

TEST(FindColorOffset, EdgeCases) {
  const std::vector<std::uint8_t> sig = signature();
  EXPECT_EQ(find_color_offset({}), std::nullopt);
  // One byte short of a signature.
  EXPECT_EQ(find_color_offset(std::span(sig).first(23)), std::nullopt);
  EXPECT_EQ(find_color_offset(sig), 20u);

  std::vector<std::uint8_t> at_end(100, 0x00);
  at_end.insert(at_end.end(), sig.begin(), sig.end());
  EXPECT_EQ(find_color_offset(at_end), 120u);

  std::vector<std::uint8_t> near_miss = sig;
  // Only the last byte differs, so a search that compared fewer than 24 bytes would report a
  // match.
  near_miss.back() = 0x01;
  EXPECT_EQ(find_color_offset(near_miss), std::nullopt);
}

TEST(FindColorOffset, FirstOfOverlappingOrRepeatedOccurrences) {
  // The signature starts "00 80 00 00"; prefixing "00 80" makes a start two bytes earlier fail and
  // the true one succeed.
  std::vector<std::uint8_t> buffer = {0x00, 0x80};
  const std::vector<std::uint8_t> sig = signature();
  buffer.insert(buffer.end(), sig.begin(), sig.end());
  buffer.insert(buffer.end(), sig.begin(), sig.end());
  // The start at 0 fails on its fourth byte, 80 against 00. The copies start at 2 and 26, and the
  // lower one wins: 2 + 20 = 22.
  EXPECT_EQ(find_color_offset(buffer), 22u);
}

TEST(FindColorOffset, AgreesWithTheNaiveSearchOnGeneratedBuffers) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(12345);
  const std::vector<std::uint8_t> sig = signature();
  for (int round = 0; round < 300; ++round) {
    // Bytes drawn from the signature's own alphabet make partial matches frequent.
    std::vector<std::uint8_t> buffer(random() % 200);
    for (auto& byte : buffer) byte = sig[random() % sig.size()];
    const int plants = static_cast<int>(random() % 3);
    // The size test keeps the subtraction below from wrapping around; the + 1 there lets a plant
    // end exactly at the buffer's end.
    for (int i = 0; i < plants && buffer.size() >= sig.size(); ++i) {
      const std::size_t at = random() % (buffer.size() - sig.size() + 1);
      std::copy(sig.begin(), sig.end(), buffer.begin() + at);
      if (random() % 2) buffer[at + random() % sig.size()] ^= 1;  // sometimes spoil it
    }
    EXPECT_EQ(find_color_offset(buffer), find_color_offset_naive(buffer)) << "round " << round;
  }
}

TEST(PatchColor, WritesFourBytesInOrderAndNothingElse) {
  std::vector<std::uint8_t> buffer = signature();
  // A byte after the color, to reveal a patch that writes too far.
  buffer.push_back(0x77);
  const std::vector<std::uint8_t> before = buffer;
  patch_color(buffer, 20, Color{0x11, 0x22, 0x33, 0x44});
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    if (i < 20 || i > 23) {
      EXPECT_EQ(buffer[i], before[i]) << i;
    }
  }
  EXPECT_EQ(buffer[20], 0x11);
  EXPECT_EQ(buffer[21], 0x22);
  EXPECT_EQ(buffer[22], 0x33);
  EXPECT_EQ(buffer[23], 0x44);

  // The color the signature already holds leaves it unchanged, and a patched copy no longer holds
  // the signature.
  std::vector<std::uint8_t> same = signature();
  patch_color(same, 20, Color{0x00, 0xFA, 0x00, 0x00});
  EXPECT_EQ(same, signature());
  EXPECT_EQ(find_color_offset(buffer), std::nullopt);
}

}  // namespace
}  // namespace colorpatch

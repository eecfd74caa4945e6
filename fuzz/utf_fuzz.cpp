// The UTF-8 and UTF-16 conversions against a plain decoder written here: validity agrees, valid
// text survives the round trip both ways, each invalid sequence is cut at its maximal subpart, and
// trimming takes off exactly the trailing White_Space.
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/unicode_properties.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

using colorpatch::decode_utf8_step;

// The sequence at the front, if it is a well-formed one: its code point and length.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};
// Reads the length from the lead byte, gathers six bits from each continuation byte, then rejects
// values that this length may not encode. Text must not be empty, since the lead is read at once.
// E2 82 AC gives 0x20AC with length 3.
std::optional<Decoded> decode_whole(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) return Decoded{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    // A continuation byte in the lead's place, or F8 and above.
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Indexed by length; a smaller value is an overlong form. C0 80 decodes to 0, below the 0x80
  // that two bytes need, and is rejected.
  static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < SMALLEST[length] || value > 0x10FFFF) return std::nullopt;
  // Surrogates are not characters: ED A0 80 would give 0xD800.
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return Decoded{value, length};
}

// Whether some well-formed sequence begins with these bytes. Past the second byte only the
// continuation form matters, so trying each second byte with 0x80 after it settles it.
bool begins_well_formed(std::string_view prefix) {
  std::string probe(prefix);
  if (probe.size() == 1) {
    for (int second = 0x80; second <= 0xBF; ++second) {
      if (begins_well_formed(probe + static_cast<char>(second))) return true;
    }
    return decode_whole(probe).has_value();
  }
  // Pads with 80 until a sequence completes or four bytes are reached. F0 9F becomes F0 9F 80 80,
  // which is U+1F000, so the prefix counts; E0 80 stays overlong and does not.
  while (probe.size() < 4) {
    if (decode_whole(probe)) return true;
    probe += '\x80';
  }
  return decode_whole(probe).has_value();
}

// A list of its own, so that a wrong entry in the trimming code's idea of white space shows up as
// a disagreement.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // U+1F600 less 0x10000 is 0xF600: the top ten bits give D83D, the low ten DE00.
    out += static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
  }
}

// Walks the text with both decoders in step, collecting the expected UTF-16 on the way, then holds
// the whole-text functions to what the walk found.
void check_utf8(std::string_view text) {
  bool valid = true;
  std::u16string units;
  std::string last_character;
  for (std::string_view rest = text; !rest.empty();) {
    const auto step = decode_utf8_step(rest);
    const auto whole = decode_whole(rest);
    if (whole) {
      FUZZ_CHECK(step.valid && step.code_point == whole->code_point &&
                 step.length == whole->length);
      append_utf16(units, whole->code_point);
    } else {
      valid = false;
      std::size_t subpart = 1;
      // Three bytes are enough: a four-byte prefix of a well-formed sequence would be whole
      // already. F0 9F 98 41 gives 3, while ED A0 80 gives 1, since no well-formed sequence starts
      // with ED A0.
      for (std::size_t k = 2; k <= 3 && k <= rest.size(); ++k) {
        if (begins_well_formed(rest.substr(0, k))) subpart = k;
      }
      FUZZ_CHECK(!step.valid && step.code_point == U'\uFFFD' && step.length == subpart);
    }
    rest.remove_prefix(step.length);
  }
  FUZZ_CHECK(colorpatch::is_valid_utf8(text) == valid);
  const auto converted = colorpatch::utf8_to_utf16(text);
  FUZZ_CHECK(converted.has_value() == valid);
  // The round trip and the trimming are checked on valid text only.
  if (!valid) return;
  FUZZ_CHECK(*converted == units);
  FUZZ_CHECK(colorpatch::utf16_to_utf8(*converted) == std::string(text));

  const std::string_view kept = colorpatch::trim_trailing_white_space(text);
  FUZZ_CHECK(text.substr(0, kept.size()) == kept);
  // Everything cut off must be white space. A cut in the middle of a character would decode as
  // U+FFFD here and fail too.
  for (std::string_view cut = text.substr(kept.size()); !cut.empty();) {
    const auto step = decode_utf8_step(cut);
    FUZZ_CHECK(white_space(step.code_point));
    cut.remove_prefix(step.length);
  }
  if (!kept.empty()) {
    // Steps back over continuation bytes to the last kept character's lead, from A9 to C3 for "é".
    // If that character were white space, the trimming stopped too early.
    std::size_t start = kept.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(kept[start]) & 0xC0) == 0x80) --start;
    FUZZ_CHECK(!white_space(decode_utf8_step(kept.substr(start)).code_point));
  }
}

void check_utf16(std::u16string_view units) {
  bool paired = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // A high surrogate directly followed by a low one is a pair, and both are stepped over; any
    // other surrogate makes the text unpaired.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      paired = false;
    }
  }
  const auto text = colorpatch::utf16_to_utf8(units);
  FUZZ_CHECK(text.has_value() == paired);
  if (!paired) return;
  FUZZ_CHECK(colorpatch::is_valid_utf8(*text));
  FUZZ_CHECK(colorpatch::utf8_to_utf16(*text) == std::u16string(units));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  // An odd last byte is left out.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Low byte first: 3D D8 becomes 0xD83D.
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  check_utf16(units);
  return 0;
}

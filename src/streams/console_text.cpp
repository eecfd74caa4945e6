/*
 * Turns UTF-8 requests into UTF-16 units, carrying at most one unfinished character over to the
 * next request. take first lets complete_held finish the held character, then decodes the
 * remainder and holds an unfinished end. Held bytes count as consumed when they arrive, so a later
 * call counts only its own request's bytes.
 */
#include "streams/console_text.h"

#include <algorithm>

#include "text/utf16.h"
#include "text/utf8.h"

namespace colorpatch {
namespace {

// A valid beginning of a character that the text ends before its last byte.
bool is_truncated(std::string_view text, const Utf8Step& step) {
  return step.length == text.size() &&
         step.length < utf8_sequence_length(static_cast<unsigned char>(text[0]));
}

}  // namespace

ConsoleText::Piece ConsoleText::take(std::string_view bytes) {
  Piece piece{{}, 0};
  if (held_length_ > 0) piece.consumed = complete_held(bytes, piece.units);
  if (held_length_ > 0) return piece;  // still only part of a character

  const std::string_view rest = bytes.substr(piece.consumed);
  std::size_t position = 0;
  // The limit is tested before each character, so a four-byte one that starts at offset 8191
  // brings position to 8195.
  while (position < rest.size() && position < MAX_BYTES) {
    const std::string_view ahead = rest.substr(position);
    const Utf8Step step = decode_utf8_step(ahead);
    if (!step.valid && is_truncated(ahead, step)) {
      hold(ahead);
      position = rest.size();
      break;
    }
    append_utf16(piece.units, step.valid ? step.code_point : U'\uFFFD');
    position += step.length;
  }
  piece.consumed += position;
  return piece;
}

std::size_t ConsoleText::complete_held(std::string_view bytes, std::u16string& units) {
  std::string joined(held());
  const std::size_t need = utf8_sequence_length(static_cast<unsigned char>(joined[0]));
  const std::size_t taken = std::min(need - held_length_, bytes.size());
  joined += bytes.substr(0, taken);
  const Utf8Step step = decode_utf8_step(joined);
  if (!step.valid && is_truncated(joined, step)) {
    hold(joined);
    return taken;
  }
  // Earlier requests already counted the held bytes. With E2 held, 82 AC gives 3 - 1 = 2, but z
  // gives 1 - 1 = 0, so take decodes z itself.
  const std::size_t from_request = step.length - held_length_;
  held_length_ = 0;
  append_utf16(units, step.valid ? step.code_point : U'\uFFFD');
  return from_request;
}

}  // namespace colorpatch

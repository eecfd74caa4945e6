// ConsoleText, for any split of a text into write requests: the UTF-16 it gives, request after
// request, is the conversion of the whole text with U+FFFD for each invalid sequence; every request
// consumes at least one byte and never more than it was given; only an unfinished character at the
// very end stays held.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "streams/console_text.h"
#include "text/utf8.h"

namespace {

std::u16string converted(std::string_view text) {
  std::u16string units;
  while (!text.empty()) {
    const auto step = colorpatch::decode_utf8_step(text);
    const char32_t c = step.valid ? step.code_point : U'\uFFFD';
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      units += static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
    }
    text.remove_prefix(step.length);
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::size_t> cuts(input.ConsumeIntegralInRange<int>(0, 16));
  for (std::size_t& cut : cuts) cut = input.ConsumeIntegralInRange<std::size_t>(1, 20000);
  const std::string text = input.ConsumeRemainingBytesAsString();

  colorpatch::ConsoleText console;
  std::u16string units;
  std::string_view rest = text;
  for (std::size_t i = 0; !rest.empty(); ++i) {
    // A write request, repeated for what it does not consume, as a stream's writer does.
    std::string_view request = rest.substr(0, i < cuts.size() ? cuts[i] : rest.size());
    rest.remove_prefix(request.size());
    while (!request.empty()) {
      const auto piece = console.take(request);
      FUZZ_CHECK(piece.consumed >= 1 && piece.consumed <= request.size());
      FUZZ_CHECK(piece.consumed <= colorpatch::ConsoleText::MAX_BYTES + 4);
      units += piece.units;
      request.remove_prefix(piece.consumed);
    }
  }
  const std::string_view held = console.held();
  FUZZ_CHECK(held.size() < 4 && held.size() <= text.size());
  FUZZ_CHECK(std::string_view(text).substr(text.size() - held.size()) == held);
  if (!held.empty()) {
    const auto step = colorpatch::decode_utf8_step(held);
    FUZZ_CHECK(!step.valid && step.length == held.size());
  }
  FUZZ_CHECK(units == converted(std::string_view(text).substr(0, text.size() - held.size())));
  return 0;
}

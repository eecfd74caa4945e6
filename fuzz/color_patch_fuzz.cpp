// find_color_offset agrees with find_color_offset_naive, with each search path and with
// std::search, at every alignment; patch_color changes at most the four color bytes. The input's
// head plants whole signatures and near misses in the buffer, which random bytes would hardly ever
// hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "color_patch/color_patch.h"
#include "color_patch/naive_search_for_tests.h"
#include "color_patch/signature_search.h"
#include "fuzz_check.h"

namespace {

using colorpatch::COLOR_OFFSET_IN_SIGNATURE;
using colorpatch::COLOR_SIGNATURE;

std::optional<std::size_t> reference(std::span<const std::uint8_t> buffer) {
  const auto found =
      std::search(buffer.begin(), buffer.end(), COLOR_SIGNATURE.begin(), COLOR_SIGNATURE.end());
  if (found == buffer.end()) return std::nullopt;
  return static_cast<std::size_t>(found - buffer.begin()) + COLOR_OFFSET_IN_SIGNATURE;
}

void check_search(std::span<const std::uint8_t> buffer) {
  const auto expected = reference(buffer);
  FUZZ_CHECK(colorpatch::find_color_offset(buffer) == expected);
  FUZZ_CHECK(colorpatch::find_color_offset_naive(buffer) == expected);
  FUZZ_CHECK(colorpatch::find_color_offset_portable(buffer) == expected);
#if defined(COLORPATCH_X86_SEARCH)
  FUZZ_CHECK(colorpatch::find_color_offset_sse2(buffer) == expected);
  // find_color_offset takes this path only for large buffers: it is called directly here.
  if (colorpatch::avx2_supported()) {
    FUZZ_CHECK(colorpatch::find_color_offset_avx2(buffer) == expected);
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const colorpatch::Color color{
      input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>(),
      input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()};
  struct Plant {
    std::size_t position;
    std::size_t changed;  // the byte made to differ; 24 or more plants the whole signature
    std::uint8_t flip;
  };
  std::vector<Plant> plants(input.ConsumeIntegralInRange<int>(0, 4));
  for (Plant& plant : plants) {
    plant = {input.ConsumeIntegral<std::uint16_t>(),
             input.ConsumeIntegralInRange<std::size_t>(0, 40),
             static_cast<std::uint8_t>(input.ConsumeIntegral<std::uint8_t>() | 1)};
  }
  std::vector<std::uint8_t> buffer = input.ConsumeRemainingBytes<std::uint8_t>();
  for (const Plant& plant : plants) {
    if (buffer.size() < COLOR_SIGNATURE.size()) break;
    const std::size_t at = plant.position % (buffer.size() - COLOR_SIGNATURE.size() + 1);
    std::copy(COLOR_SIGNATURE.begin(), COLOR_SIGNATURE.end(), buffer.begin() + at);
    if (plant.changed < COLOR_SIGNATURE.size()) buffer[at + plant.changed] ^= plant.flip;
  }

  const std::span<const std::uint8_t> whole(buffer);
  for (std::size_t skip = 0; skip <= 16 && skip <= whole.size(); ++skip) {
    check_search(whole.subspan(skip));
    check_search(whole.first(whole.size() - skip));
  }

  const auto position = colorpatch::find_color_offset(whole);
  if (!position) return 0;
  FUZZ_CHECK(*position >= COLOR_OFFSET_IN_SIGNATURE && *position + 4 <= buffer.size());
  std::vector<std::uint8_t> copy = buffer;
  colorpatch::patch_color(copy, *position, color);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    if (copy[i] == buffer[i]) continue;
    ++changed;
    FUZZ_CHECK(i >= *position && i < *position + 4);
  }
  FUZZ_CHECK(changed <= 4);
  const std::uint8_t written[] = {color.red, color.green, color.blue, color.alpha};
  FUZZ_CHECK(std::equal(written, written + 4, copy.begin() + *position));
  return 0;
}

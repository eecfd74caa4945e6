// The search that runs on any processor: the portable vector filter.
#include <bit>
#include <cstring>

#include "color_patch/color_signature.h"
#include "color_patch/signature_filter.h"
#include "color_patch/signature_search.h"

namespace colorpatch {
namespace {

using Lanes = std::uint8_t __attribute__((vector_size(16)));

Lanes load_lanes(const std::uint8_t* from) {
  Lanes lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}

constexpr std::uint64_t LANE_MARKS = 0x8080808080808080;

// The first byte in memory order whose mark is set, and the marks without it.
std::size_t first_marked_lane(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

std::uint64_t clear_first_mark(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return marks & (marks - 1);
  } else {
    return marks & ~(std::uint64_t{1} << (63 - std::countl_zero(marks)));
  }
}

}  // namespace

std::optional<std::size_t> find_color_offset_portable(std::span<const std::uint8_t> buffer) {
  constexpr std::size_t LANES = sizeof(Lanes);
  constexpr std::size_t BLOCK = 2 * LANES;
  const std::uint8_t* const data = buffer.data();
  const std::size_t starts = start_count(buffer.size());
  const Lanes first = Lanes{} + FIRST_PROBE_BYTE;
  const Lanes second = Lanes{} + SECOND_PROBE_BYTE;
  std::size_t base = 0;
  for (; base + BLOCK <= starts; base += BLOCK) {
    const std::uint8_t* const block = data + base;
    const auto low =
        (load_lanes(block + FIRST_PROBE) == first) & (load_lanes(block + SECOND_PROBE) == second);
    const auto high = (load_lanes(block + LANES + FIRST_PROBE) == first) &
                      (load_lanes(block + LANES + SECOND_PROBE) == second);
    const auto any = low | high;
    std::uint64_t words[2];
    std::memcpy(words, &any, sizeof words);
    if ((words[0] | words[1]) == 0) [[likely]] {
      continue;
    }
    std::uint64_t hit_words[4];
    std::memcpy(hit_words, &low, sizeof low);
    std::memcpy(hit_words + 2, &high, sizeof high);
    for (std::size_t word = 0; word < 4; ++word) {
      // One bit per lane, the top bit of its byte, which sits alike in either byte order.
      for (std::uint64_t marks = hit_words[word] & LANE_MARKS; marks != 0;) {
        const std::size_t lane = 8 * word + first_marked_lane(marks);
        if (matches_at(block + lane)) return base + lane + COLOR_OFFSET_IN_SIGNATURE;
        marks = clear_first_mark(marks);
      }
    }
  }
  return scan_starts(buffer, base);
}

}  // namespace colorpatch

// What the vector searches share: a filter on two bytes of the signature that data seldom holds, at
// their fixed distance, then the whole 24-byte compare at each start that passes. Each start is
// compared at most once, so the time stays linear whatever the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "color_patch/color_signature.h"

namespace colorpatch {

inline constexpr std::size_t SIGNATURE_SIZE = COLOR_SIGNATURE.size();

// The two filter bytes: neither 0x00 nor 0xFF, which fill much of real files, and far apart.
inline constexpr std::size_t FIRST_PROBE = 6;
inline constexpr std::size_t SECOND_PROBE = 21;
inline constexpr std::uint8_t FIRST_PROBE_BYTE = COLOR_SIGNATURE[FIRST_PROBE];
inline constexpr std::uint8_t SECOND_PROBE_BYTE = COLOR_SIGNATURE[SECOND_PROBE];
static_assert(FIRST_PROBE_BYTE == 0xC6 && SECOND_PROBE_BYTE == 0xFA);

// Whether the signature starts at `start`; the 24 bytes from there must all be readable.
inline bool matches_at(const std::uint8_t* start) {
  return std::memcmp(start, COLOR_SIGNATURE.data(), SIGNATURE_SIZE) == 0;
}

// The number of starts p with p + 24 <= size.
inline std::size_t start_count(std::size_t size) {
  return size < SIGNATURE_SIZE ? 0 : size - SIGNATURE_SIZE + 1;
}

// The starts from `from` on, one at a time: for the few that remain after the vector blocks.
inline std::optional<std::size_t> scan_starts(std::span<const std::uint8_t> buffer,
                                              std::size_t from) {
  const std::uint8_t* const data = buffer.data();
  for (std::size_t start = from; start + SIGNATURE_SIZE <= buffer.size(); ++start) {
    if (data[start + SECOND_PROBE] == SECOND_PROBE_BYTE &&
        data[start + FIRST_PROBE] == FIRST_PROBE_BYTE && matches_at(data + start)) {
      return start + COLOR_OFFSET_IN_SIGNATURE;
    }
  }
  return std::nullopt;
}

}  // namespace colorpatch

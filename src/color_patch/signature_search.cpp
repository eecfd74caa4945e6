// The signature search: a vector filter on two bytes of the signature that data seldom holds, at
// their fixed distance, then the whole 24-byte compare at each start that passes. Each start is
// compared at most once, so the time stays linear whatever the data.
#include "color_patch/signature_search.h"

#include <bit>
#include <cstring>

#include "color_patch/color_patch.h"

#if defined(COLORPATCH_HAS_SSE2_SEARCH)
#include <emmintrin.h>
#endif
#if defined(COLORPATCH_HAS_AVX2_SEARCH)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace colorpatch {
namespace {

constexpr std::size_t SIGNATURE_SIZE = COLOR_SIGNATURE.size();

// The two filter bytes: neither 0x00 nor 0xFF, which fill much of real files, and far apart.
constexpr std::size_t FIRST_PROBE = 6;
constexpr std::size_t SECOND_PROBE = 21;
constexpr std::uint8_t FIRST_PROBE_BYTE = COLOR_SIGNATURE[FIRST_PROBE];
constexpr std::uint8_t SECOND_PROBE_BYTE = COLOR_SIGNATURE[SECOND_PROBE];
static_assert(FIRST_PROBE_BYTE == 0xC6 && SECOND_PROBE_BYTE == 0xFA);

bool matches_at(const std::uint8_t* start) {
  return std::memcmp(start, COLOR_SIGNATURE.data(), SIGNATURE_SIZE) == 0;
}

// The starts from `from` on, one at a time: for the few that remain after the vector blocks.
std::optional<std::size_t> scan_starts(std::span<const std::uint8_t> buffer, std::size_t from) {
  const std::uint8_t* const data = buffer.data();
  for (std::size_t start = from; start + SIGNATURE_SIZE <= buffer.size(); ++start) {
    if (data[start + SECOND_PROBE] == SECOND_PROBE_BYTE &&
        data[start + FIRST_PROBE] == FIRST_PROBE_BYTE && matches_at(data + start)) {
      return start + COLOR_OFFSET_IN_SIGNATURE;
    }
  }
  return std::nullopt;
}

// The number of starts p with p + 24 <= size.
std::size_t start_count(std::size_t size) {
  return size < SIGNATURE_SIZE ? 0 : size - SIGNATURE_SIZE + 1;
}

using Lanes = std::uint8_t __attribute__((vector_size(16)));

// Copying with memcpy lets `from` have any alignment; all 16 bytes from it must be readable.
Lanes load_lanes(const std::uint8_t* from) {
  Lanes lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}

// A lane comparison leaves 0xFF or 0x00, so keeping only the top bits leaves one mark per lane,
// and clearing one bit drops a whole candidate.
constexpr std::uint64_t LANE_MARKS = 0x8080808080808080;

// The first byte in memory order whose mark is set, and the marks without it.
std::size_t first_marked_lane(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    // Marks of 0x800000 have 23 trailing zeros, and 23 / 8 gives lane 2.
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

// Needs at least one mark set: with zero, the shift in the big-endian branch would be by a
// negative count.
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

#if defined(COLORPATCH_HAS_SSE2_SEARCH)

namespace {

__m128i load_vector(const std::uint8_t* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// One bit per start of the 16 that begin at `block`: set where both filter bytes are in place.
__m128i probe_hits(const std::uint8_t* block, __m128i first, __m128i second) {
  return _mm_and_si128(_mm_cmpeq_epi8(load_vector(block + FIRST_PROBE), first),
                       _mm_cmpeq_epi8(load_vector(block + SECOND_PROBE), second));
}

std::uint64_t lane_bits(__m128i hits, int shift) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << shift;
}

}  // namespace

std::optional<std::size_t> find_color_offset_sse2(std::span<const std::uint8_t> buffer) {
  constexpr std::size_t LANES = 16;
  constexpr std::size_t BLOCK = 4 * LANES;
  const std::uint8_t* const data = buffer.data();
  const std::size_t starts = start_count(buffer.size());
  const __m128i first = _mm_set1_epi8(static_cast<char>(FIRST_PROBE_BYTE));
  const __m128i second = _mm_set1_epi8(static_cast<char>(SECOND_PROBE_BYTE));
  std::size_t base = 0;
  for (; base + BLOCK <= starts; base += BLOCK) {
    const std::uint8_t* const block = data + base;
    const __m128i hits0 = probe_hits(block, first, second);
    const __m128i hits1 = probe_hits(block + LANES, first, second);
    const __m128i hits2 = probe_hits(block + 2 * LANES, first, second);
    const __m128i hits3 = probe_hits(block + 3 * LANES, first, second);
    const __m128i any = _mm_or_si128(_mm_or_si128(hits0, hits1), _mm_or_si128(hits2, hits3));
    if (_mm_movemask_epi8(any) == 0) [[likely]] {
      continue;
    }
    std::uint64_t bits =
        lane_bits(hits0, 0) | lane_bits(hits1, 16) | lane_bits(hits2, 32) | lane_bits(hits3, 48);
    do {
      const std::size_t lane = static_cast<std::size_t>(__builtin_ctzll(bits));
      if (matches_at(block + lane)) return base + lane + COLOR_OFFSET_IN_SIGNATURE;
      bits &= bits - 1;
    } while (bits != 0);
  }
  return scan_starts(buffer, base);
}

#endif

#if defined(COLORPATCH_HAS_AVX2_SEARCH)

bool avx2_supported() {
  static const bool supported = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    // The system must save the vector registers' upper halves: XCR0 bits 1 and 2.
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0x6) != 0x6) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & bit_AVX2) != 0;
  }();
  return supported;
}

namespace {

__attribute__((target("avx2"))) __m256i load_wide(const std::uint8_t* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

}  // namespace

__attribute__((target("avx2"))) std::optional<std::size_t> find_color_offset_avx2(
    std::span<const std::uint8_t> buffer) {
  constexpr std::size_t LANES = 32;
  constexpr std::size_t BLOCK = 2 * LANES;
  const std::uint8_t* const data = buffer.data();
  const std::size_t starts = start_count(buffer.size());
  const __m256i first = _mm256_set1_epi8(static_cast<char>(FIRST_PROBE_BYTE));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(SECOND_PROBE_BYTE));
  std::size_t base = 0;
  for (; base + BLOCK <= starts; base += BLOCK) {
    const std::uint8_t* const block = data + base;
    const __m256i low =
        _mm256_and_si256(_mm256_cmpeq_epi8(load_wide(block + FIRST_PROBE), first),
                         _mm256_cmpeq_epi8(load_wide(block + SECOND_PROBE), second));
    const __m256i high =
        _mm256_and_si256(_mm256_cmpeq_epi8(load_wide(block + LANES + FIRST_PROBE), first),
                         _mm256_cmpeq_epi8(load_wide(block + LANES + SECOND_PROBE), second));
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any) != 0) [[likely]] {
      continue;
    }
    std::uint64_t bits =
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(low))) |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
    do {
      const std::size_t lane = static_cast<std::size_t>(__builtin_ctzll(bits));
      if (matches_at(block + lane)) return base + lane + COLOR_OFFSET_IN_SIGNATURE;
      bits &= bits - 1;
    } while (bits != 0);
  }
  return scan_starts(buffer, base);
}

#endif

std::optional<std::size_t> find_color_offset(std::span<const std::uint8_t> buffer) {
#if defined(COLORPATCH_HAS_AVX2_SEARCH)
  // Small buffers never ask the processor: SSE2 is as good there, and asking costs microseconds
  // where a virtual machine traps it.
  constexpr std::size_t AVX2_FROM = std::size_t{1} << 20;
  if (buffer.size() >= AVX2_FROM && avx2_supported()) return find_color_offset_avx2(buffer);
#endif
#if defined(COLORPATCH_HAS_SSE2_SEARCH)
  return find_color_offset_sse2(buffer);
#else
  return find_color_offset_portable(buffer);
#endif
}

}  // namespace colorpatch

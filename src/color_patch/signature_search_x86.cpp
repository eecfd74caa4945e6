// The x86 searches, SSE2 and AVX2, and the question whether the processor runs AVX2 code. Both
// filter blocks of 64 starts and share the loop over the candidates of a block.
#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>

#include "color_patch/color_signature.h"
#include "color_patch/signature_filter.h"
#include "color_patch/signature_search.h"

namespace colorpatch {
namespace {

// The starts one block of the filter covers, one bit each in its candidates.
constexpr std::size_t BLOCK = 64;

// The first of the block's candidate starts, lowest bit first, at which the whole signature lies.
std::optional<std::size_t> first_match(const std::uint8_t* block, std::size_t base,
                                       std::uint64_t candidates) {
  do {
    const std::size_t lane = static_cast<std::size_t>(__builtin_ctzll(candidates));
    if (matches_at(block + lane)) return base + lane + COLOR_OFFSET_IN_SIGNATURE;
    candidates &= candidates - 1;
  } while (candidates != 0);
  return std::nullopt;
}

__attribute__((target("sse2"))) __m128i load_vector(const std::uint8_t* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// One bit per start of the 16 that begin at `block`: set where both filter bytes are in place.
__attribute__((target("sse2"))) __m128i probe_hits(const std::uint8_t* block, __m128i first,
                                                   __m128i second) {
  return _mm_and_si128(_mm_cmpeq_epi8(load_vector(block + FIRST_PROBE), first),
                       _mm_cmpeq_epi8(load_vector(block + SECOND_PROBE), second));
}

__attribute__((target("sse2"))) std::uint64_t lane_bits(__m128i hits, int shift) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << shift;
}

__attribute__((target("avx2"))) __m256i load_wide(const std::uint8_t* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// probe_hits for the 32 starts that begin at `block`.
__attribute__((target("avx2"))) __m256i probe_hits_wide(const std::uint8_t* block, __m256i first,
                                                        __m256i second) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(load_wide(block + FIRST_PROBE), first),
                          _mm256_cmpeq_epi8(load_wide(block + SECOND_PROBE), second));
}

}  // namespace

__attribute__((target("sse2"))) std::optional<std::size_t> find_color_offset_sse2(
    std::span<const std::uint8_t> buffer) {
  constexpr std::size_t LANES = 16;
  static_assert(BLOCK == 4 * LANES);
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
    const std::uint64_t candidates =
        lane_bits(hits0, 0) | lane_bits(hits1, 16) | lane_bits(hits2, 32) | lane_bits(hits3, 48);
    if (const auto found = first_match(block, base, candidates)) return found;
  }
  return scan_starts(buffer, base);
}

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

__attribute__((target("avx2"))) std::optional<std::size_t> find_color_offset_avx2(
    std::span<const std::uint8_t> buffer) {
  constexpr std::size_t LANES = 32;
  static_assert(BLOCK == 2 * LANES);
  const std::uint8_t* const data = buffer.data();
  const std::size_t starts = start_count(buffer.size());
  const __m256i first = _mm256_set1_epi8(static_cast<char>(FIRST_PROBE_BYTE));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(SECOND_PROBE_BYTE));
  std::size_t base = 0;
  for (; base + BLOCK <= starts; base += BLOCK) {
    const std::uint8_t* const block = data + base;
    const __m256i low = probe_hits_wide(block, first, second);
    const __m256i high = probe_hits_wide(block + LANES, first, second);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any) != 0) [[likely]] {
      continue;
    }
    const std::uint64_t candidates =
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(low))) |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
    if (const auto found = first_match(block, base, candidates)) return found;
  }
  return scan_starts(buffer, base);
}

}  // namespace colorpatch

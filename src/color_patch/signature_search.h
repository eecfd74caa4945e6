// The ways of searching for COLOR_SIGNATURE behind find_color_offset. Each gives exactly what
// find_color_offset_naive gives; they are named here so that tests and benchmarks can reach each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace colorpatch {

// Plain C++ with GCC vector extensions: runs on any processor, compiled to whatever it offers.
[[nodiscard]] std::optional<std::size_t> find_color_offset_portable(
    std::span<const std::uint8_t> buffer);

#if defined(__SSE2__)
#define COLORPATCH_HAS_SSE2_SEARCH 1
// SSE2 intrinsics, which every x86-64 processor has; find_color_offset wherever AVX2 is not used.
[[nodiscard]] std::optional<std::size_t> find_color_offset_sse2(
    std::span<const std::uint8_t> buffer);
#endif

#if defined(COLORPATCH_HAS_SSE2_SEARCH) && (defined(__x86_64__) || defined(__i386__))
#define COLORPATCH_HAS_AVX2_SEARCH 1
// Whether the processor and the system run AVX2 code; the processor is asked once, on first use.
[[nodiscard]] bool avx2_supported();
// AVX2 intrinsics; find_color_offset on large buffers where avx2_supported(), and only there.
[[nodiscard]] std::optional<std::size_t> find_color_offset_avx2(
    std::span<const std::uint8_t> buffer);
#endif

}  // namespace colorpatch

// The ways of searching for COLOR_SIGNATURE that find_color_offset (color_patch.cpp) chooses from,
// named here so that tests and benchmarks can reach each (each must agree with
// naive_search_for_tests.h). Not for the tool's other code: find_color_offset is its search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace colorpatch {

// Plain C++ with GCC vector extensions: runs on any processor, compiled to whatever it offers
// (signature_search_portable.cpp).
[[nodiscard]] std::optional<std::size_t> find_color_offset_portable(
    std::span<const std::uint8_t> buffer);

// COLORPATCH_X86_SEARCH is defined by the build for x86 processors, where it compiles
// signature_search_x86.cpp.
#if defined(COLORPATCH_X86_SEARCH)
// SSE2 intrinsics, which every x86-64 processor has; find_color_offset wherever AVX2 is not used.
[[nodiscard]] std::optional<std::size_t> find_color_offset_sse2(
    std::span<const std::uint8_t> buffer);

// Whether the processor and the system run AVX2 code; the processor is asked once, on first use.
[[nodiscard]] bool avx2_supported();
// AVX2 intrinsics; find_color_offset on large buffers where avx2_supported(), and only there.
[[nodiscard]] std::optional<std::size_t> find_color_offset_avx2(
    std::span<const std::uint8_t> buffer);
#endif

}  // namespace colorpatch

// The signature that marks where a color lies in a binary file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace colorpatch {

// The 24 bytes, in file order, whose last four are the color that a patch replaces.
inline constexpr std::array<std::uint8_t, 24> COLOR_SIGNATURE = {
    0x00, 0x80, 0x00, 0x00, 0x73, 0x64, 0xC6, 0x00, 0xBE, 0xB7, 0xFF, 0x00,
    0xFF, 0x00, 0x20, 0x00, 0x40, 0xFF, 0xFF, 0x00, 0x00, 0xFA, 0x00, 0x00};

// Where the color starts inside the signature.
inline constexpr std::size_t COLOR_OFFSET_IN_SIGNATURE = 20;

}  // namespace colorpatch

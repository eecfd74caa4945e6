// UTF-16, the form of text in the Windows calls: conversion from and to UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace colorpatch {

// Appends the UTF-16 form of a Unicode scalar value: one unit, or a surrogate pair above U+FFFF.
void append_utf16(std::u16string& units, char32_t code_point);

// UTF-16 of a valid UTF-8 text. Gives nullopt for text that is not valid UTF-8.
[[nodiscard]] std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// UTF-8 of UTF-16 units; nullopt if they hold an unpaired surrogate.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// UTF-8 of UTF-16 units, each unpaired surrogate given as U+FFFD, the replacement character.
[[nodiscard]] std::string utf16_to_utf8_replacing(std::u16string_view units);

}  // namespace colorpatch

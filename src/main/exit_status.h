// The statuses with which the run ends the process, one for each of its outcomes.
#pragma once

namespace colorpatch {

inline constexpr int STATUS_SUCCESS = 0;
// Usage, existing output, a word that is not text, a failed file operation.
inline constexpr int STATUS_FAILURE = 1;
inline constexpr int STATUS_NOT_FOUND = 2;
inline constexpr int STATUS_BAD_COLOR = 3;

}  // namespace colorpatch

// Every status with which the process ends: one for each outcome of the run, which main decides,
// and the streams' own abnormal end. Here, in streams, so that both may include it.
#pragma once

namespace colorpatch {

inline constexpr int STATUS_SUCCESS = 0;
// Usage, existing output, a word that is not text, a failed file operation.
inline constexpr int STATUS_FAILURE = 1;
inline constexpr int STATUS_NOT_FOUND = 2;
inline constexpr int STATUS_BAD_COLOR = 3;
// Memory that cannot be had, a failed write to a standard stream: the end comes at once, from the
// streams.
inline constexpr int STATUS_ABNORMAL = 4;

}  // namespace colorpatch

// The exit statuses of the tool, for the run's own ends and the abnormal ones of the streams.
#pragma once

namespace colorpatch {

inline constexpr int STATUS_SUCCESS = 0;
// Usage, existing output, a word that is not text, a failed file operation.
inline constexpr int STATUS_FAILURE = 1;
inline constexpr int STATUS_NOT_FOUND = 2;
inline constexpr int STATUS_BAD_COLOR = 3;
// Memory that cannot be had, a failed write to a standard stream.
inline constexpr int STATUS_ABNORMAL = 4;

}  // namespace colorpatch

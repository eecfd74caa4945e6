// This platform's system error numbers (POSIX errno, Windows GetLastError): their kinds and the
// system's texts for them. One file per platform.
#pragma once

#include <cstdint>
#include <string>

#include "failure_report/value/failure_kind.h"

namespace colorpatch {

// The kind of the number (Windows: kind_from_windows_error; POSIX: kind_from_errno).
[[nodiscard]] FailureKind kind_from_system_error(std::int32_t number);

// The system's description of its error number, trimmed of trailing White_Space. Never fails: an
// "OS Error " text stands in where the system gives nothing usable.
[[nodiscard]] std::string system_error_text(std::int32_t number);

}  // namespace colorpatch

// The system's error numbers (POSIX errno, Windows GetLastError): their kinds and the system's
// texts for them. Each platform's are in system_error_posix.cpp or system_error_windows.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "failure/failure_kind.h"

namespace colorpatch {

// The kind of this platform's error number; numbers outside its table are Uncategorized.
[[nodiscard]] FailureKind kind_from_system_error(std::int32_t number);

// The system's description of its error number, trimmed of trailing White_Space. Never fails: an
// "OS Error " text stands in where the system gives nothing usable.
[[nodiscard]] std::string system_error_text(std::int32_t number);

// The kind of a Windows error number (a GetLastError value read as signed 32 bits); every number
// outside the table, negative ones included, is Uncategorized. Pure data, on every platform.
[[nodiscard]] FailureKind kind_from_windows_error(std::int32_t number);

}  // namespace colorpatch

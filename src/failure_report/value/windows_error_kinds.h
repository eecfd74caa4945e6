// The kinds of Windows error numbers. Pure data, compiled and tested on every platform.
#pragma once

#include <cstdint>

#include "failure_report/value/failure_kind.h"

namespace colorpatch {

// The kind of a Windows error number (a GetLastError value read as signed 32 bits); every number
// outside the table, negative ones included, is Uncategorized.
[[nodiscard]] FailureKind kind_from_windows_error(std::int32_t number);

}  // namespace colorpatch

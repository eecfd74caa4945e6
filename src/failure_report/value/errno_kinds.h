// The kinds of errno values, as this platform's C library numbers them.
#pragma once

#include "failure_report/value/failure_kind.h"

namespace colorpatch {

// The kind of an errno value; unknown numbers are Uncategorized.
[[nodiscard]] FailureKind kind_from_errno(int number);

}  // namespace colorpatch

// The one-line report of a failed file operation, in record form.
#pragma once

#include <string>

#include "failure_report/value/io_failure.h"

namespace colorpatch {

// The description in record form, e.g.
// Os { code: 2, kind: NotFound, message: "No such file or directory" }
[[nodiscard]] std::string describe_failure(const IoFailure& failure);

// Writes "Error: ", the description and one line feed on standard error, as one message.
void report_failure(const IoFailure& failure);

}  // namespace colorpatch

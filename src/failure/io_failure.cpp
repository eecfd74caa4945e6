#include "failure/io_failure.h"

#include "failure/system_error.h"
#include "text/quote.h"

namespace colorpatch {

FailureKind IoFailure::kind() const {
  // For a system failure fixed_kind_ is just the Uncategorized that from_system fills in, so the
  // kind must come from the number.
  return is_system() ? kind_from_system_error(number_) : fixed_kind_;
}

// The fixed record form is what scripts read from the report: one line on every platform, its name
// telling the system's failures (Os) from the tool's own (Error), the code and kind, which no
// language changes, in named fields before the system's text, which may; and that text quoted, so
// that quotes or line ends inside it can neither break the line nor pass for the record's own.
std::string describe_failure(const IoFailure& failure) {
  std::string out;
  if (failure.is_system()) {
    out += "Os { code: ";
    out += std::to_string(failure.system_number());
    out += ", kind: ";
    out += failure_kind_name(failure.kind());
    out += ", message: ";
    out += quote_text(system_error_text(failure.system_number()));
  } else {
    out += "Error { kind: ";
    out += failure_kind_name(failure.kind());
    out += ", message: ";
    out += quote_text(failure.fixed_message());
  }
  out += " }";
  return out;
}

std::string failure_text(const IoFailure& failure) {
  if (!failure.is_system()) return std::string(failure.fixed_message());
  std::string out = system_error_text(failure.system_number());
  out += " (os error ";
  out += std::to_string(failure.system_number());
  out += ")";
  return out;
}

}  // namespace colorpatch

/*
 * Derives a failure's kind and its printable text, asking the platform's error functions when it
 * holds a system number and using its own fixed kind and message otherwise.
 */
#include "failure_report/value/io_failure.h"

#include "failure_report/value/system_error.h"

namespace colorpatch {

FailureKind IoFailure::kind() const {
  return is_system() ? kind_from_system_error(number_) : fixed_kind_;
}

std::string failure_text(const IoFailure& failure) {
  if (!failure.is_system()) return std::string(failure.fixed_message());
  std::string out = system_error_text(failure.system_number());
  // On Linux in the C locale, ENOENT reads "No such file or directory (os error 2)".
  out += " (os error ";
  out += std::to_string(failure.system_number());
  out += ")";
  return out;
}

}  // namespace colorpatch

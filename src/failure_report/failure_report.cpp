/*
 * Turns a failure into its record text and sends that to standard error. The failure's is_system
 * flag picks the form: system failures show their number and look the message up at this moment,
 * while others carry a fixed message.
 */
#include "failure_report/failure_report.h"

#include "failure_report/quote.h"
#include "failure_report/streams/standard_streams.h"
#include "failure_report/value/failure_kind.h"
#include "failure_report/value/system_error.h"

namespace colorpatch {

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

void report_failure(const IoFailure& failure) {
  std::string line = "Error: ";
  line += describe_failure(failure);
  line += '\n';
  // The line is complete, line feed included, before the single print call, so it goes out as one
  // message.
  print(StandardStream::Error, line);
}

}  // namespace colorpatch

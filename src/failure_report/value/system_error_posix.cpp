// POSIX error numbers: their kinds and the C library's descriptions of them.
#include <cerrno>
#include <cstring>
#include <string>

#include "failure_report/value/errno_kinds.h"
#include "failure_report/value/system_error.h"
#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace colorpatch {
namespace {

// strerror_r comes in two shapes: the GNU one gives the text, the XSI one fills the buffer and
// gives a status. Each overload turns its shape into the text, or null when there is none.
[[maybe_unused]] const char* strerror_result(const char* text, const char* /*buffer*/) {
  return text;
}
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}

}  // namespace

FailureKind kind_from_system_error(std::int32_t number) { return kind_from_errno(number); }

std::string system_error_text(std::int32_t number) {
  char buffer[1024];
  buffer[0] = '\0';
  const char* text = strerror_result(::strerror_r(number, buffer, sizeof buffer), buffer);
  if (text == nullptr || !is_valid_utf8(text)) {
    std::string fallback = "OS Error ";
    fallback += std::to_string(number);
    fallback +=
        text == nullptr ? " (strerror_r() failed)" : " (strerror_r() returned invalid UTF-8)";
    return fallback;
  }
  return std::string(trim_trailing_white_space(text));
}

}  // namespace colorpatch

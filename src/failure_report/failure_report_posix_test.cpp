// The report over this platform's own system texts: POSIX, the C library's.
#include <gtest/gtest.h>

#include <cerrno>

#include "failure_report/failure_report.h"
#include "failure_report/value/system_error.h"

namespace colorpatch {
namespace {

TEST(DescribeFailure, RecordForms) {
  // The expected text is literal, so this also pins the C library's number and wording for ENOENT.
  EXPECT_EQ(describe_failure(IoFailure::from_system(ENOENT)),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

TEST(FailureText, ShortForms) {
  EXPECT_EQ(failure_text(IoFailure::from_system(ENOSPC)), "No space left on device (os error 28)");
}

TEST(SystemErrorText, NeverFailsAndIsTrimmed) {
  EXPECT_EQ(system_error_text(EACCES), "Permission denied");
  // Covers success, a negative number, an unassigned one and the 32-bit maximum. Whether the text
  // is the C library's or the "OS Error " fallback, it must be non-empty, on one line and without
  // a trailing space.
  for (std::int32_t number : {0, -1, 4096, 2147483647}) {
    const std::string text = system_error_text(number);
    EXPECT_FALSE(text.empty()) << number;
    EXPECT_NE(text.back(), ' ') << number;
    EXPECT_EQ(text.find('\n'), std::string::npos) << number;
  }
}

}  // namespace
}  // namespace colorpatch

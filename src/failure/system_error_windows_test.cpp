// The Windows side of failure reports: the kinds of Windows error numbers and FormatMessageW's
// texts. The texts are the running system's own, so only their form is checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "failure/io_failure.h"
#include "failure/system_error.h"
#include "text/quote.h"
#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace colorpatch {
namespace {

constexpr std::int32_t as_signed(std::uint32_t number) { return static_cast<std::int32_t>(number); }

void expect_plain_system_text(std::int32_t number) {
  const std::string text = system_error_text(number);
  EXPECT_FALSE(text.empty()) << number;
  EXPECT_EQ(text.rfind("OS Error ", 0), std::string::npos) << number << ": " << text;
  EXPECT_TRUE(is_valid_utf8(text)) << number;
  EXPECT_EQ(trim_trailing_white_space(text), text) << number << ": trimmed";
}

TEST(KindFromSystemError, IsTheWindowsTable) {
  for (std::int32_t number : {2, 3, 5, 32, 80, 109, 112, 123, 183, 232, 10060, -1, 0x10000002}) {
    EXPECT_EQ(kind_from_system_error(number), kind_from_windows_error(number)) << number;
  }
  EXPECT_EQ(kind_from_system_error(109), FailureKind::BrokenPipe);
  EXPECT_EQ(kind_from_system_error(232), FailureKind::BrokenPipe);
}

TEST(SystemErrorText, TheToolsOwnErrorsHaveTrimmedSystemTexts) {
  for (std::int32_t number : {2, 3, 5, 32, 80, 109, 112, 123, 183, 232}) {
    expect_plain_system_text(number);
  }
  EXPECT_NE(system_error_text(2), system_error_text(3));
}

TEST(SystemErrorText, FallbackWhenTheSystemHasNoText) {
  // 317 is ERROR_MR_MID_NOT_FOUND: no message for the number.
  EXPECT_EQ(system_error_text(65535), "OS Error 65535 (FormatMessageW() returned error 317)");
}

TEST(SystemErrorText, TheNtStatusBitLooksInNtdllWithTheBitCleared) {
  ASSERT_NE(::GetModuleHandleW(L"NTDLL.DLL"), nullptr) << "loaded in every process";
  // The fallback shows the number without the bit.
  EXPECT_EQ(system_error_text(0x1000FFFF), "OS Error 65535 (FormatMessageW() returned error 317)");
  const std::string with_bit = system_error_text(as_signed(0xD0000034));
  // NTDLL's table holds STATUS_OBJECT_NAME_NOT_FOUND; without the bit the number is looked up in
  // the system's table instead.
  if (with_bit.rfind("OS Error ", 0) == 0) {
    EXPECT_EQ(with_bit, "OS Error -1073741772 (FormatMessageW() returned error 317)");
  } else {
    expect_plain_system_text(as_signed(0xD0000034));
  }
}

TEST(DescribeFailure, WindowsNumbersInRecordForm) {
  const std::string not_found = describe_failure(IoFailure::from_system(2));
  EXPECT_EQ(not_found,
            "Os { code: 2, kind: NotFound, message: " + quote_text(system_error_text(2)) + " }");
  EXPECT_EQ(not_found.find_first_of("\r\n"), std::string::npos);

  // HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED): negative, and no kind of its own.
  const std::string negative = describe_failure(IoFailure::from_system(as_signed(0x80070005)));
  EXPECT_EQ(negative.rfind("Os { code: -2147024891, kind: Uncategorized, message: \"", 0), 0u)
      << negative;
}

TEST(FailureText, SystemTextAndNumber) {
  EXPECT_EQ(failure_text(IoFailure::from_system(232)), system_error_text(232) + " (os error 232)");
  EXPECT_EQ(failure_text(IoFailure::write_zero()), "failed to write whole buffer");
}

}  // namespace
}  // namespace colorpatch

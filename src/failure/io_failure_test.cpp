#include "failure/io_failure.h"

#include <gtest/gtest.h>

#include "failure/system_error.h"
#include "text/quote.h"

namespace colorpatch {
namespace {

TEST(IoFailure, FixedFailure) {
  EXPECT_FALSE(IoFailure::write_zero().is_system());
  EXPECT_EQ(IoFailure::write_zero().kind(), FailureKind::WriteZero);
  EXPECT_EQ(IoFailure::write_zero().fixed_message(), "failed to write whole buffer");
  EXPECT_EQ(describe_failure(IoFailure::write_zero()),
            R"(Error { kind: WriteZero, message: "failed to write whole buffer" })");
  EXPECT_EQ(failure_text(IoFailure::write_zero()), "failed to write whole buffer");
  EXPECT_EQ(describe_failure(IoFailure::input_changed()),
            R"(Error { kind: InvalidData, message: "input changed while it was read" })");
}

TEST(IoFailure, SystemFailureKeepsTheSignedNumber) {
  // The smallest 32-bit value is written as a subtraction because 2147483648 by itself does not
  // fit a 32-bit int.
  const IoFailure negative = IoFailure::from_system(-2147483647 - 1);
  EXPECT_TRUE(negative.is_system());
  EXPECT_EQ(negative.system_number(), -2147483647 - 1);
  EXPECT_EQ(negative.kind(), FailureKind::Uncategorized);
  // The expected message comes from system_error_text itself, since its wording differs between
  // platforms; only the frame around it and the signed number are literal.
  EXPECT_EQ(describe_failure(negative), "Os { code: -2147483648, kind: Uncategorized, message: " +
                                            quote_text(system_error_text(-2147483647 - 1)) + " }");
  EXPECT_EQ(failure_text(negative), system_error_text(-2147483647 - 1) + " (os error -2147483648)");
}

}  // namespace
}  // namespace colorpatch

// The kinds of the Windows C runtime's errno values.
#include <gtest/gtest.h>

#include <cerrno>

#include "failure_report/errno_kinds.h"

namespace colorpatch {
namespace {

// Six errno values have a case in the switch; a case added there needs a line here.
TEST(KindFromErrno, OnlyTheNamesakesOfTheToolsOwnCases) {
  EXPECT_EQ(kind_from_errno(ENOENT), FailureKind::NotFound);
  EXPECT_EQ(kind_from_errno(EACCES), FailureKind::PermissionDenied);
  EXPECT_EQ(kind_from_errno(EEXIST), FailureKind::AlreadyExists);
  EXPECT_EQ(kind_from_errno(EPIPE), FailureKind::BrokenPipe);
  EXPECT_EQ(kind_from_errno(EINTR), FailureKind::Interrupted);
  EXPECT_EQ(kind_from_errno(ENOSPC), FailureKind::StorageFull);
  // Zero has no case, so it takes the default branch, as an unlisted errno value would.
  EXPECT_EQ(kind_from_errno(0), FailureKind::Uncategorized);
}

}  // namespace
}  // namespace colorpatch

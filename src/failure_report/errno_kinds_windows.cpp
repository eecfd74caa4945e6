// The errno values of the Windows C runtime, which no call of the tool sets.
#include <cerrno>

#include "failure_report/errno_kinds.h"

namespace colorpatch {

// errno is never the tool's own error number on Windows; only its namesakes get a kind.
FailureKind kind_from_errno(int number) {
  switch (number) {
    case ENOENT:
      return FailureKind::NotFound;
    case EACCES:
      return FailureKind::PermissionDenied;
    case EEXIST:
      return FailureKind::AlreadyExists;
    case EPIPE:
      return FailureKind::BrokenPipe;
    case EINTR:
      return FailureKind::Interrupted;
    case ENOSPC:
      return FailureKind::StorageFull;
    default:
      return FailureKind::Uncategorized;
  }
}

}  // namespace colorpatch

// The kinds of POSIX errno values.
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "failure_report/value/errno_kinds.h"

namespace colorpatch {
namespace {

// Checks both ways out of the lookup: a number that has a row, and one that falls through to
// Uncategorized.
TEST(KindFromErrno, NamesakesAndTheRest) {
  using K = FailureKind;
  // The expected pairs are spelled out again instead of being taken from the table, so a changed
  // mapping fails here until both places agree. A row added to the table needs its own entry here
  // to be covered.
  const std::pair<int, K> rows[] = {
      {ENOENT, K::NotFound},
      {EACCES, K::PermissionDenied},
      {EPERM, K::PermissionDenied},
      {ECONNREFUSED, K::ConnectionRefused},
      {ECONNRESET, K::ConnectionReset},
      {EHOSTUNREACH, K::HostUnreachable},
      {ENETUNREACH, K::NetworkUnreachable},
      {ECONNABORTED, K::ConnectionAborted},
      {ENOTCONN, K::NotConnected},
      {EADDRINUSE, K::AddrInUse},
      {EADDRNOTAVAIL, K::AddrNotAvailable},
      {ENETDOWN, K::NetworkDown},
      {EPIPE, K::BrokenPipe},
      {EEXIST, K::AlreadyExists},
      {EAGAIN, K::WouldBlock},
      {ENOTDIR, K::NotADirectory},
      {EISDIR, K::IsADirectory},
      {ENOTEMPTY, K::DirectoryNotEmpty},
      {EROFS, K::ReadOnlyFilesystem},
      {ELOOP, K::FilesystemLoop},
      {ESTALE, K::StaleNetworkFileHandle},
      {EINVAL, K::InvalidInput},
      {ETIMEDOUT, K::TimedOut},
      {ENOSPC, K::StorageFull},
      {ESPIPE, K::NotSeekable},
      {EDQUOT, K::FilesystemQuotaExceeded},
      {EFBIG, K::FileTooLarge},
      {EBUSY, K::ResourceBusy},
      {ETXTBSY, K::ExecutableFileBusy},
      {EDEADLK, K::Deadlock},
      {EXDEV, K::CrossesDevices},
      {EMLINK, K::TooManyLinks},
      {ENAMETOOLONG, K::FilenameTooLong},
      {E2BIG, K::ArgumentListTooLong},
      {EINTR, K::Interrupted},
      {ENOSYS, K::Unsupported},
      {ENOMEM, K::OutOfMemory},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed number tells which row
  // failed.
  for (const auto& [number, kind] : rows) EXPECT_EQ(kind_from_errno(number), kind) << number;
  // Covers zero, real errno values without a row, a negative number and one far above the usual
  // range.
  for (int number : {0, EIO, ENXIO, EBADF, -1, 100000}) {
    EXPECT_EQ(kind_from_errno(number), K::Uncategorized) << number;
  }
}

}  // namespace
}  // namespace colorpatch

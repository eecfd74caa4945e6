// The kinds of POSIX errno values, and the failure texts over the C library's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "failure/io_failure.h"
#include "failure/system_error.h"

namespace colorpatch {
namespace {

// Restates the errno table row by row, so a kind changed on one side alone fails here. A new row
// in the table needs its twin in this list.
TEST(KindFromErrno, NamesakesAndTheRest) {
  using K = FailureKind;
  // EWOULDBLOCK has no row of its own here; where it shares EAGAIN's value, the EAGAIN row covers
  // it too.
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
  for (const auto& [number, kind] : rows) EXPECT_EQ(kind_from_system_error(number), kind) << number;
  // None of these has a row, so the lookup runs through the whole table and ends at its default.
  // EIO, ENXIO and EBADF are real errors left without a kind; 0, -1 and 100000 stand for success,
  // a negative number and one far out of range.
  for (int number : {0, EIO, ENXIO, EBADF, -1, 100000}) {
    EXPECT_EQ(kind_from_system_error(number), K::Uncategorized) << number;
  }
}

TEST(DescribeFailure, RecordForms) {
  // Both the code 2 and the sentence are literals, so this holds only where the C library gives
  // ENOENT that number and that wording.
  EXPECT_EQ(describe_failure(IoFailure::from_system(ENOENT)),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

TEST(FailureText, ShortForms) {
  EXPECT_EQ(failure_text(IoFailure::from_system(ENOSPC)), "No space left on device (os error 28)");
}

TEST(SystemErrorText, NeverFailsAndIsTrimmed) {
  EXPECT_EQ(system_error_text(EACCES), "Permission denied");
  for (std::int32_t number : {0, -1, 4096, 2147483647}) {
    const std::string text = system_error_text(number);
    EXPECT_FALSE(text.empty()) << number;
    EXPECT_NE(text.back(), ' ') << number;
    EXPECT_EQ(text.find('\n'), std::string::npos) << number;
  }
#ifdef __GLIBC__
  // A number the C library does not know keeps its whole text.
  EXPECT_EQ(system_error_text(200), "Unknown error 200");
  EXPECT_EQ(system_error_text(-2147483647 - 1), "Unknown error -2147483648");
#endif
}

}  // namespace
}  // namespace colorpatch

// The errno values of a POSIX system.
#include <cerrno>

#include "failure_report/value/errno_kinds.h"

namespace colorpatch {
namespace {

// One table row, pairing an error number with its kind.
struct ErrnoKind {
  int number;
  FailureKind kind;
};

// EAGAIN and EWOULDBLOCK are the same number on Linux. An array accepts such a repeated number,
// where a switch would reject the duplicate case label, and both rows give the same kind. Several
// numbers may share a kind, as EACCES and EPERM do, so a kind cannot be turned back into its
// number. InvalidData, WriteZero, Other and UnexpectedEof have no row and never result from an
// errno value.
constexpr ErrnoKind ERRNO_KINDS[] = {
    {ENOENT, FailureKind::NotFound},
    {EACCES, FailureKind::PermissionDenied},
    {EPERM, FailureKind::PermissionDenied},
    {ECONNREFUSED, FailureKind::ConnectionRefused},
    {ECONNRESET, FailureKind::ConnectionReset},
    {EHOSTUNREACH, FailureKind::HostUnreachable},
    {ENETUNREACH, FailureKind::NetworkUnreachable},
    {ECONNABORTED, FailureKind::ConnectionAborted},
    {ENOTCONN, FailureKind::NotConnected},
    {EADDRINUSE, FailureKind::AddrInUse},
    {EADDRNOTAVAIL, FailureKind::AddrNotAvailable},
    {ENETDOWN, FailureKind::NetworkDown},
    {EPIPE, FailureKind::BrokenPipe},
    {EEXIST, FailureKind::AlreadyExists},
    {EAGAIN, FailureKind::WouldBlock},
    {EWOULDBLOCK, FailureKind::WouldBlock},
    {ENOTDIR, FailureKind::NotADirectory},
    {EISDIR, FailureKind::IsADirectory},
    {ENOTEMPTY, FailureKind::DirectoryNotEmpty},
    {EROFS, FailureKind::ReadOnlyFilesystem},
    {ELOOP, FailureKind::FilesystemLoop},
    {ESTALE, FailureKind::StaleNetworkFileHandle},
    {EINVAL, FailureKind::InvalidInput},
    {ETIMEDOUT, FailureKind::TimedOut},
    {ENOSPC, FailureKind::StorageFull},
    {ESPIPE, FailureKind::NotSeekable},
    {EDQUOT, FailureKind::FilesystemQuotaExceeded},
    {EFBIG, FailureKind::FileTooLarge},
    {EBUSY, FailureKind::ResourceBusy},
    {ETXTBSY, FailureKind::ExecutableFileBusy},
    {EDEADLK, FailureKind::Deadlock},
    {EXDEV, FailureKind::CrossesDevices},
    {EMLINK, FailureKind::TooManyLinks},
    {ENAMETOOLONG, FailureKind::FilenameTooLong},
    {E2BIG, FailureKind::ArgumentListTooLong},
    {EINTR, FailureKind::Interrupted},
    {ENOSYS, FailureKind::Unsupported},
    {ENOMEM, FailureKind::OutOfMemory},
};

}  // namespace

// Scans the rows from the top and takes the first match, so the upper row would decide if two
// names shared a number. Zero, negative numbers and errors without a row, such as EIO, run through
// to the end.
FailureKind kind_from_errno(int number) {
  for (const ErrnoKind& row : ERRNO_KINDS) {
    if (row.number == number) return row.kind;
  }
  return FailureKind::Uncategorized;
}

}  // namespace colorpatch

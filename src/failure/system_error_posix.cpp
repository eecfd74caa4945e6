// POSIX error numbers: their kinds, by the errno names of this platform's C library, and the C
// library's descriptions of them.
#include <cerrno>
#include <cstring>
#include <string>

#include "failure/system_error.h"
#include "text/unicode_properties.h"
#include "text/utf8.h"

namespace colorpatch {
namespace {

struct ErrnoKind {
  int number;
  FailureKind kind;
};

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

// strerror_r comes in two shapes: the GNU one gives the text, the XSI one fills the buffer and
// gives a status. Each overload turns its shape into the text, or null when there is none.
[[maybe_unused]] const char* strerror_result(const char* text, const char* /*buffer*/) {
  return text;
}
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}

}  // namespace

FailureKind kind_from_system_error(std::int32_t number) {
  for (const ErrnoKind& row : ERRNO_KINDS) {
    if (row.number == number) return row.kind;
  }
  return FailureKind::Uncategorized;
}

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

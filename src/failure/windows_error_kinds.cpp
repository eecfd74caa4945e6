// The kinds of Windows error numbers, as data; windows_error_kinds_test.cpp checks them on every
// platform.
#include "failure/system_error.h"

namespace colorpatch {
namespace {

// One row of the lookup: a number in the signed form that callers pass, and the kind it maps to.
struct WindowsErrorKind {
  std::int32_t number;
  FailureKind kind;
};

// Rows are grouped by kind and not sorted by number, so the lookup has to be a linear scan; a
// binary search would miss entries. No number occurs twice, which makes the order of rows
// irrelevant to the result. The numbers are plain literals instead of windows.h names, so the
// table also compiles where that header does not exist.
constexpr WindowsErrorKind WINDOWS_ERROR_KINDS[] = {
    {2, FailureKind::NotFound},
    {3, FailureKind::NotFound},
    {5, FailureKind::PermissionDenied},
    {10013, FailureKind::PermissionDenied},
    {10061, FailureKind::ConnectionRefused},
    {10054, FailureKind::ConnectionReset},
    {1232, FailureKind::HostUnreachable},
    {10065, FailureKind::HostUnreachable},
    {1231, FailureKind::NetworkUnreachable},
    {10051, FailureKind::NetworkUnreachable},
    {10053, FailureKind::ConnectionAborted},
    {10057, FailureKind::NotConnected},
    {10048, FailureKind::AddrInUse},
    {10049, FailureKind::AddrNotAvailable},
    {10050, FailureKind::NetworkDown},
    {109, FailureKind::BrokenPipe},
    {232, FailureKind::BrokenPipe},
    {80, FailureKind::AlreadyExists},
    {183, FailureKind::AlreadyExists},
    {10035, FailureKind::WouldBlock},
    {267, FailureKind::NotADirectory},
    {336, FailureKind::IsADirectory},
    {145, FailureKind::DirectoryNotEmpty},
    {19, FailureKind::ReadOnlyFilesystem},
    {87, FailureKind::InvalidInput},
    {10022, FailureKind::InvalidInput},
    {121, FailureKind::TimedOut},
    {258, FailureKind::TimedOut},
    {594, FailureKind::TimedOut},
    {995, FailureKind::TimedOut},
    {1053, FailureKind::TimedOut},
    {1121, FailureKind::TimedOut},
    {1460, FailureKind::TimedOut},
    {5910, FailureKind::TimedOut},
    {7012, FailureKind::TimedOut},
    {7040, FailureKind::TimedOut},
    {8014, FailureKind::TimedOut},
    {8226, FailureKind::TimedOut},
    {9705, FailureKind::TimedOut},
    {10060, FailureKind::TimedOut},
    {13805, FailureKind::TimedOut},
    {15402, FailureKind::TimedOut},
    {15403, FailureKind::TimedOut},
    {39, FailureKind::StorageFull},
    {112, FailureKind::StorageFull},
    {132, FailureKind::NotSeekable},
    {1295, FailureKind::FilesystemQuotaExceeded},
    {223, FailureKind::FileTooLarge},
    {170, FailureKind::ResourceBusy},
    {1131, FailureKind::Deadlock},
    {17, FailureKind::CrossesDevices},
    {1142, FailureKind::TooManyLinks},
    {206, FailureKind::FilenameTooLong},
    {120, FailureKind::Unsupported},
    {8, FailureKind::OutOfMemory},
    {14, FailureKind::OutOfMemory},
};

}  // namespace

// Compares the whole number and strips no flag bits first: 2 gives NotFound, but 0x10000002
// matches no row and gives Uncategorized. The same goes for an HRESULT such as 0x80070005, which
// is negative as a signed number, although its low part, 5, has a row.
FailureKind kind_from_windows_error(std::int32_t number) {
  for (const WindowsErrorKind& row : WINDOWS_ERROR_KINDS) {
    if (row.number == number) return row.kind;
  }
  // Reached for 0 as well, so a success code passed in by mistake reads as Uncategorized, not as a
  // separate "no error" kind.
  return FailureKind::Uncategorized;
}

}  // namespace colorpatch

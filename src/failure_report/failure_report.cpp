#include "failure_report/failure_report.h"

#include <array>
#include <charconv>

#include "failure_report/std_streams.h"

namespace colorpatch {
namespace {

constexpr std::array<std::string_view, FAILURE_KIND_COUNT> KIND_NAMES = {
    "NotFound",
    "PermissionDenied",
    "ConnectionRefused",
    "ConnectionReset",
    "HostUnreachable",
    "NetworkUnreachable",
    "ConnectionAborted",
    "NotConnected",
    "AddrInUse",
    "AddrNotAvailable",
    "NetworkDown",
    "BrokenPipe",
    "AlreadyExists",
    "WouldBlock",
    "NotADirectory",
    "IsADirectory",
    "DirectoryNotEmpty",
    "ReadOnlyFilesystem",
    "FilesystemLoop",
    "StaleNetworkFileHandle",
    "InvalidInput",
    "InvalidData",
    "TimedOut",
    "WriteZero",
    "StorageFull",
    "NotSeekable",
    "FilesystemQuotaExceeded",
    "FileTooLarge",
    "ResourceBusy",
    "ExecutableFileBusy",
    "Deadlock",
    "CrossesDevices",
    "TooManyLinks",
    "FilenameTooLong",
    "ArgumentListTooLong",
    "Interrupted",
    "Other",
    "UnexpectedEof",
    "Unsupported",
    "OutOfMemory",
    "Uncategorized",
};

struct WindowsErrorKind {
  std::int32_t number;
  FailureKind kind;
};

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

void append_signed(std::string& out, std::int32_t number) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, result.ptr);
}

}  // namespace

std::string_view failure_kind_name(FailureKind kind) {
  return KIND_NAMES[static_cast<std::size_t>(kind)];
}

FailureKind kind_from_windows_error(std::int32_t number) {
  for (const WindowsErrorKind& row : WINDOWS_ERROR_KINDS) {
    if (row.number == number) return row.kind;
  }
  return FailureKind::Uncategorized;
}

FailureKind IoFailure::kind() const {
  return is_system() ? kind_from_system_error(number_) : fixed_kind_;
}

std::string describe_failure(const IoFailure& failure) {
  std::string out;
  if (failure.is_system()) {
    out += "Os { code: ";
    append_signed(out, failure.system_number());
    out += ", kind: ";
    out += failure_kind_name(failure.kind());
    out += ", message: ";
    out += quote_text(system_error_text(failure.system_number()));
  } else {
    out += "Error { kind: ";
    out += failure_kind_name(failure.kind());
    out += ", message: ";
    out += quote_text(failure.fixed_message());
  }
  out += " }";
  return out;
}

std::string failure_text(const IoFailure& failure) {
  if (!failure.is_system()) return std::string(failure.fixed_message());
  std::string out = system_error_text(failure.system_number());
  out += " (os error ";
  append_signed(out, failure.system_number());
  out += ")";
  return out;
}

void report_failure(const IoFailure& failure) {
  std::string line = "Error: ";
  line += describe_failure(failure);
  line += '\n';
  print(StdStream::Error, line);
}

}  // namespace colorpatch

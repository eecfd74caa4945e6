/*
 * Maps each failure kind to the text that stands for it in failure reports. The lookup is one
 * switch with no state and no allocation: the returned views point at string literals, so they
 * stay valid for the whole run and callers may keep them. Every text repeats its enumerator's
 * spelling, so renaming a kind means changing its string as well, and that alters the printed
 * output.
 */
#include "failure_report/value/failure_kind.h"

namespace colorpatch {

// A switch, so that the compiler names a kind left out.
std::string_view failure_kind_name(FailureKind kind) {
  // Keep this without a default label, which would silence the compiler's warning about a missing
  // kind.
  switch (kind) {
    case FailureKind::NotFound:
      return "NotFound";
    // On POSIX both EACCES and EPERM end up here, so the name alone does not tell them apart.
    case FailureKind::PermissionDenied:
      return "PermissionDenied";
    case FailureKind::ConnectionRefused:
      return "ConnectionRefused";
    case FailureKind::ConnectionReset:
      return "ConnectionReset";
    case FailureKind::HostUnreachable:
      return "HostUnreachable";
    case FailureKind::NetworkUnreachable:
      return "NetworkUnreachable";
    case FailureKind::ConnectionAborted:
      return "ConnectionAborted";
    case FailureKind::NotConnected:
      return "NotConnected";
    case FailureKind::AddrInUse:
      return "AddrInUse";
    case FailureKind::AddrNotAvailable:
      return "AddrNotAvailable";
    case FailureKind::NetworkDown:
      return "NetworkDown";
    case FailureKind::BrokenPipe:
      return "BrokenPipe";
    case FailureKind::AlreadyExists:
      return "AlreadyExists";
    case FailureKind::WouldBlock:
      return "WouldBlock";
    case FailureKind::NotADirectory:
      return "NotADirectory";
    case FailureKind::IsADirectory:
      return "IsADirectory";
    case FailureKind::DirectoryNotEmpty:
      return "DirectoryNotEmpty";
    case FailureKind::ReadOnlyFilesystem:
      return "ReadOnlyFilesystem";
    case FailureKind::FilesystemLoop:
      return "FilesystemLoop";
    case FailureKind::StaleNetworkFileHandle:
      return "StaleNetworkFileHandle";
    case FailureKind::InvalidInput:
      return "InvalidInput";
    case FailureKind::InvalidData:
      return "InvalidData";
    case FailureKind::TimedOut:
      return "TimedOut";
    // No errno value maps to this kind; it marks a write request that put 0 bytes.
    case FailureKind::WriteZero:
      return "WriteZero";
    case FailureKind::StorageFull:
      return "StorageFull";
    case FailureKind::NotSeekable:
      return "NotSeekable";
    case FailureKind::FilesystemQuotaExceeded:
      return "FilesystemQuotaExceeded";
    case FailureKind::FileTooLarge:
      return "FileTooLarge";
    case FailureKind::ResourceBusy:
      return "ResourceBusy";
    case FailureKind::ExecutableFileBusy:
      return "ExecutableFileBusy";
    case FailureKind::Deadlock:
      return "Deadlock";
    case FailureKind::CrossesDevices:
      return "CrossesDevices";
    case FailureKind::TooManyLinks:
      return "TooManyLinks";
    case FailureKind::FilenameTooLong:
      return "FilenameTooLong";
    case FailureKind::ArgumentListTooLong:
      return "ArgumentListTooLong";
    case FailureKind::Interrupted:
      return "Interrupted";
    case FailureKind::Other:
      return "Other";
    case FailureKind::UnexpectedEof:
      return "UnexpectedEof";
    case FailureKind::Unsupported:
      return "Unsupported";
    case FailureKind::OutOfMemory:
      return "OutOfMemory";
    // Also the kind of error numbers the platform tables do not list. It must stay the last
    // enumerator, because FAILURE_KIND_COUNT is its value plus one: 40 + 1 = 41. A cast value of
    // 41 matches no case and leaves the switch.
    case FailureKind::Uncategorized:
      return "Uncategorized";
  }
  // Only a value cast from outside the enumeration gets here.
  return "Uncategorized";
}

}  // namespace colorpatch

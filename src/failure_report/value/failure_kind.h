// The categories of a failed operation, printed by name in failure reports.
#pragma once

#include <cstdint>
#include <string_view>

namespace colorpatch {

// Each name is printed exactly as it stands here.
enum class FailureKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  FilesystemQuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  FilenameTooLong,
  ArgumentListTooLong,
  Interrupted,
  Other,
  UnexpectedEof,
  Unsupported,
  OutOfMemory,
  Uncategorized,  // the last
};

inline constexpr int FAILURE_KIND_COUNT = static_cast<int>(FailureKind::Uncategorized) + 1;

// The kind's name, e.g. "NotFound".
[[nodiscard]] std::string_view failure_kind_name(FailureKind kind);

}  // namespace colorpatch

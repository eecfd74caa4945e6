// The categories of a failed operation, printed by name in failure reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace colorpatch {

// Each kind's name is its entry in FAILURE_KIND_NAMES, in the same order.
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

// Printed exactly as they stand here.
inline constexpr std::string_view FAILURE_KIND_NAMES[] = {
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
static_assert(std::size(FAILURE_KIND_NAMES) == FAILURE_KIND_COUNT, "one name for each kind");
static_assert(FAILURE_KIND_NAMES[static_cast<int>(FailureKind::Uncategorized)] == "Uncategorized");

// The kind's name, e.g. "NotFound"; a value cast from outside the enumeration is Uncategorized.
[[nodiscard]] constexpr std::string_view failure_kind_name(FailureKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(FAILURE_KIND_NAMES) ? FAILURE_KIND_NAMES[index] : "Uncategorized";
}

}  // namespace colorpatch

// Failed file operations as values, and the one-line report that describes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace colorpatch {

// The categories of a failure; each name is printed exactly as it stands here.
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
  Uncategorized,
};

inline constexpr int FAILURE_KIND_COUNT = 41;

// The kind's name, e.g. "NotFound".
[[nodiscard]] std::string_view failure_kind_name(FailureKind kind);

// The kind of a Windows error number (a GetLastError value read as signed 32 bits); every number
// outside the table, negative ones included, is Uncategorized. Pure data, compiled everywhere.
[[nodiscard]] FailureKind kind_from_windows_error(std::int32_t number);

// The kind of an errno value of a POSIX system; unknown numbers are Uncategorized.
[[nodiscard]] FailureKind kind_from_errno(int number);

// The kind of this platform's system error number (Windows: kind_from_windows_error; POSIX:
// kind_from_errno).
[[nodiscard]] FailureKind kind_from_system_error(std::int32_t number);

// The system's description of its error number, trimmed of trailing White_Space. Never fails: an
// "OS Error " text stands in where the system gives nothing usable.
[[nodiscard]] std::string system_error_text(std::int32_t number);

// One failed file operation: either a system failure, which holds nothing but the system's error
// number, or a fixed failure with a kind and a message that lives as long as the program.
class IoFailure {
 public:
  [[nodiscard]] static constexpr IoFailure from_system(std::int32_t number) {
    return IoFailure(number, FailureKind::Uncategorized, {});
  }
  // A write request that accepted no bytes.
  [[nodiscard]] static constexpr IoFailure write_zero() {
    return IoFailure(0, FailureKind::WriteZero, "failed to write whole buffer");
  }

  [[nodiscard]] constexpr bool is_system() const { return fixed_message_.empty(); }
  // The system's error number; meaningful only for a system failure.
  [[nodiscard]] constexpr std::int32_t system_number() const { return number_; }
  // Worked out from the number for a system failure.
  [[nodiscard]] FailureKind kind() const;
  // The fixed failure's message; empty for a system failure.
  [[nodiscard]] constexpr std::string_view fixed_message() const { return fixed_message_; }

  friend constexpr bool operator==(const IoFailure&, const IoFailure&) = default;

 private:
  constexpr IoFailure(std::int32_t number, FailureKind kind, std::string_view message)
      : number_(number), fixed_kind_(kind), fixed_message_(message) {}

  std::int32_t number_;
  FailureKind fixed_kind_;
  std::string_view fixed_message_;
};

// The one-line description in record form, e.g.
// Os { code: 2, kind: NotFound, message: "No such file or directory" }
[[nodiscard]] std::string describe_failure(const IoFailure& failure);

// Writes "Error: ", the description and one line feed on standard error, as one message.
void report_failure(const IoFailure& failure);

// The short text used when a write to a standard stream fails: "<system text> (os error N)", or the
// fixed message.
[[nodiscard]] std::string failure_text(const IoFailure& failure);

// The text between double quotes, with tab, LF, CR, '"' and '\' escaped, and every character that
// is Grapheme_Extend or not printable (Unicode 13.0) written as \u{hex}. Invalid UTF-8 is decoded
// as U+FFFD, one per maximal invalid sequence.
[[nodiscard]] std::string quote_text(std::string_view text);

// quote_text's form, in which the single quote is escaped too; used for paths in messages.
[[nodiscard]] std::string quote_path(std::string_view path);

}  // namespace colorpatch

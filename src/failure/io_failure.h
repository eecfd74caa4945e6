// One failed file or stream operation, as a value, and the two texts that describe it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "failure/failure_kind.h"

namespace colorpatch {

// Either a system failure, which holds nothing but the system's error number, or a fixed failure
// with a kind and a message that lives as long as the program.
class IoFailure {
 public:
  [[nodiscard]] static constexpr IoFailure from_system(std::int32_t number) {
    return IoFailure(number, FailureKind::Uncategorized, {});
  }
  // A write request that accepted no bytes.
  [[nodiscard]] static constexpr IoFailure write_zero() {
    return IoFailure(0, FailureKind::WriteZero, "failed to write whole buffer");
  }
  // A regular file whose size or times differ after its read from what they were before it: the
  // bytes read may hold parts of two versions of it.
  [[nodiscard]] static constexpr IoFailure input_changed() {
    return IoFailure(0, FailureKind::InvalidData, "input changed while it was read");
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

// The description in record form, e.g.
// Os { code: 2, kind: NotFound, message: "No such file or directory" }
[[nodiscard]] std::string describe_failure(const IoFailure& failure);

// The short text used when a write to a standard stream fails: "<system text> (os error N)", or the
// fixed message.
[[nodiscard]] std::string failure_text(const IoFailure& failure);

}  // namespace colorpatch

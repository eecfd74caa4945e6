// The CreateFileW arguments of each of the tool's three opens, as plain numbers so that the table
// is compiled and tested on every platform.
#pragma once

#include <cstdint>

namespace colorpatch {

enum class OpenPurpose {
  PathExists,    // no access, directories accepted, links followed
  CreateOutput,  // write only, new file only, a link at the path not followed
  OpenInput,     // read only, existing file, links followed
};

struct OpenArguments {
  std::uint32_t access;
  std::uint32_t share;
  std::uint32_t disposition;
  std::uint32_t flags;
  friend constexpr bool operator==(const OpenArguments&, const OpenArguments&) = default;
};

inline constexpr std::uint32_t OPEN_ACCESS_NONE = 0;
inline constexpr std::uint32_t OPEN_ACCESS_WRITE = 0x40000000;   // GENERIC_WRITE
inline constexpr std::uint32_t OPEN_ACCESS_READ = 0x80000000;    // GENERIC_READ
inline constexpr std::uint32_t OPEN_SHARE_ALL = 7;               // read, write and delete
inline constexpr std::uint32_t OPEN_DISPOSITION_CREATE_NEW = 1;  // CREATE_NEW
inline constexpr std::uint32_t OPEN_DISPOSITION_EXISTING = 3;    // OPEN_EXISTING
inline constexpr std::uint32_t OPEN_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr std::uint32_t OPEN_FLAG_OPEN_REPARSE_POINT = 0x00200000;

[[nodiscard]] constexpr OpenArguments open_arguments(OpenPurpose purpose) {
  switch (purpose) {
    case OpenPurpose::PathExists:
      return {OPEN_ACCESS_NONE, OPEN_SHARE_ALL, OPEN_DISPOSITION_EXISTING,
              OPEN_FLAG_BACKUP_SEMANTICS};
    case OpenPurpose::CreateOutput:
      return {OPEN_ACCESS_WRITE, OPEN_SHARE_ALL, OPEN_DISPOSITION_CREATE_NEW,
              OPEN_FLAG_OPEN_REPARSE_POINT};
    case OpenPurpose::OpenInput:
      break;
  }
  return {OPEN_ACCESS_READ, OPEN_SHARE_ALL, OPEN_DISPOSITION_EXISTING, 0};
}

}  // namespace colorpatch

// Windows error numbers: their kinds (windows_error_kinds.cpp) and the system's texts for them
// (FormatMessageW).
#include <windows.h>

#include <cstdint>
#include <string>

#include "failure/system_error.h"
#include "text/unicode_properties.h"
#include "text/utf16.h"

namespace colorpatch {
namespace {

// Set in an NTSTATUS turned into an error number; such texts live in NTDLL's message table.
constexpr std::int32_t NT_STATUS_BIT = 0x10000000;

constexpr DWORD FROM_SYSTEM_FLAGS = 0x1200;
constexpr DWORD FROM_MODULE_FLAGS = 0x1A00;
constexpr DWORD LANGUAGE = 0x0800;
constexpr DWORD TEXT_UNITS = 2048;

static_assert(FROM_SYSTEM_FLAGS == (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS));
static_assert(FROM_MODULE_FLAGS == (FROM_SYSTEM_FLAGS | FORMAT_MESSAGE_FROM_HMODULE));
static_assert(LANGUAGE == LANG_SYSTEM_DEFAULT);

std::string os_error(std::int32_t number, std::string_view reason) {
  std::string text = "OS Error ";
  text += std::to_string(number);
  text += " (FormatMessageW() returned ";
  text += reason;
  text += ')';
  return text;
}

}  // namespace

FailureKind kind_from_system_error(std::int32_t number) { return kind_from_windows_error(number); }

std::string system_error_text(std::int32_t number) {
  std::int32_t n = number;
  DWORD flags = FROM_SYSTEM_FLAGS;
  HMODULE module = nullptr;
  if ((n & NT_STATUS_BIT) != 0) {
    // Only a module already loaded is used; nothing is loaded for this.
    module = ::GetModuleHandleW(L"NTDLL.DLL");
    if (module != nullptr) {
      n &= ~NT_STATUS_BIT;
      flags = FROM_MODULE_FLAGS;
    }
  }

  wchar_t buffer[TEXT_UNITS];
  const DWORD length = ::FormatMessageW(flags, module, static_cast<DWORD>(n), LANGUAGE, buffer,
                                        TEXT_UNITS, /*Arguments=*/nullptr);
  if (length == 0) {
    const auto error = static_cast<std::int32_t>(::GetLastError());
    return os_error(n, "error " + std::to_string(error));
  }

  const std::u16string units(buffer, buffer + length);
  const std::optional<std::string> text = utf16_to_utf8(units);
  if (!text) return os_error(n, "invalid UTF-16");
  return std::string(trim_trailing_white_space(*text));
}

}  // namespace colorpatch

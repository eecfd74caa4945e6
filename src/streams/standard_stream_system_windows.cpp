// The standard streams on Windows: the handles of GetStdHandle, UTF-16 through WriteConsoleW for a
// console, the bytes unchanged through the file sink for anything else.
#include <windows.h>

#include <cstdint>

#include "streams/console_text.h"
#include "streams/file_sink.h"
#include "streams/standard_stream_system.h"

namespace colorpatch {
namespace {

class StandardHandleSink final : public ByteSink {
 public:
  explicit constexpr StandardHandleSink(DWORD which) : which_(which) {}

  // Marks the stream missing when its handle is a value the process does not hold (closed, or a
  // parent's that was never inherited): a file opened later could be given that value. Clears the
  // mark otherwise.
  void check_handle() {
    const HANDLE handle = ::GetStdHandle(which_);
    DWORD flags = 0;
    missing_ = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
               !::GetHandleInformation(handle, &flags);
  }

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    // The handle is asked for at each write, as it may have been set since.
    const HANDLE handle = ::GetStdHandle(which_);
    // A stream the process does not have: the text is swallowed.
    if (missing_ || handle == nullptr || handle == INVALID_HANDLE_VALUE) return bytes.size();
    DWORD mode = 0;
    FileSink file(reinterpret_cast<std::intptr_t>(handle), MAX_REQUEST);
    const auto put =
        ::GetConsoleMode(handle, &mode) ? write_console(handle, bytes) : file.write_some(bytes);
    // An invalid handle is a stream the process does not have either.
    if (!put && put.error() == IoFailure::from_system(ERROR_INVALID_HANDLE)) return bytes.size();
    return put;
  }

 private:
  // Reports the request's bytes that the units stand for, once all the units are out.
  std::expected<std::size_t, IoFailure> write_console(HANDLE handle, std::string_view bytes) {
    const ConsoleText::Piece piece = text_.take(bytes);
    std::size_t done = 0;
    while (done < piece.units.size()) {
      DWORD written = 0;
      if (!::WriteConsoleW(handle, piece.units.data() + done,
                           static_cast<DWORD>(piece.units.size() - done), &written,
                           /*lpReserved=*/nullptr)) {
        // Read as signed 32 bits, right after the failed call.
        return std::unexpected(IoFailure::from_system(static_cast<std::int32_t>(::GetLastError())));
      }
      if (written == 0) return 0;
      done += written;
    }
    return piece.consumed;
  }

  DWORD which_;
  bool missing_ = false;
  ConsoleText text_;
};

constinit StandardHandleSink output_sink(STD_OUTPUT_HANDLE);
constinit StandardHandleSink error_sink(STD_ERROR_HANDLE);

}  // namespace

ByteSink& standard_output_sink() { return output_sink; }
ByteSink& standard_error_sink() { return error_sink; }

// Standard input is never written to, so only the two output streams are checked. A null or
// invalid handle needs no mark: it shows as missing at each write.
void prepare_standard_streams() {
  output_sink.check_handle();
  error_sink.check_handle();
}

void exit_without_flush(int status) { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace colorpatch

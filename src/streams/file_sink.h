// Each platform's one write call to an open file of the system: a POSIX descriptor or a Windows
// handle. The output file and the standard streams both write through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "failure/io_failure.h"
#include "streams/byte_sink.h"

namespace colorpatch {

// Writes to the file as the system sees it: each request is one write(2) or WriteFile of the
// bytes cut to `most`, and any failure is the system's, as it is. What a missing standard stream
// or a console makes of a write is the standard streams' own, never this sink's.
class FileSink final : public ByteSink {
 public:
  // `file` is the descriptor or the HANDLE as an integer; no request asks for more than `most`
  // bytes, which on Windows must fit a DWORD.
  constexpr FileSink(std::intptr_t file, std::size_t most) : file_(file), most_(most) {}

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override;

 private:
  std::intptr_t file_;
  std::size_t most_;
};

}  // namespace colorpatch

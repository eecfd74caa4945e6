// A ByteSink for tests: records every request and answers from a script of outcomes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/io_failure.h"
#include "streams/byte_sink.h"

namespace colorpatch {

// Answers each request with the next scripted outcome (a byte limit or a failure); once the script
// is used up, accepts up to `chunk` bytes of each request.
class ScriptedSink final : public ByteSink {
 public:
  struct Outcome {
    std::size_t limit = SIZE_MAX;
    std::optional<IoFailure> failure;
  };

  std::expected<std::size_t, IoFailure> write_some(std::string_view bytes) override {
    Outcome outcome{chunk, {}};
    if (!script.empty()) {
      outcome = script.front();
      script.pop_front();
    }
    requests.emplace_back(bytes);
    if (outcome.failure) return std::unexpected(*outcome.failure);
    const std::size_t n = std::min(bytes.size(), outcome.limit);
    received.append(bytes.substr(0, n));
    return n;
  }

  std::deque<Outcome> script;
  std::size_t chunk = SIZE_MAX;
  std::vector<std::string> requests;
  std::string received;
};

}  // namespace colorpatch

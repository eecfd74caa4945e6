// The tool's single run and the entry that decides, from the words it was given, whether it runs.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "failure/io_failure.h"

namespace colorpatch {

// The run sequence over the three words, each valid text. Ends the process itself after each of
// the tool's refusals; gives success after "all good", or the failed file operation with every
// file closed.
[[nodiscard]] std::expected<void, IoFailure> run(std::string_view hexcolor,
                                                 std::string_view input_path,
                                                 std::string_view output_path);

// The words after the program's name, as the platform gives them; a word is turned into text only
// when the entry asks for it.
class CommandWords {
 public:
  [[nodiscard]] virtual std::size_t count() const = 0;
  // The word at `index` (below count()) as UTF-8 text, or nullopt where it is not valid text.
  [[nodiscard]] virtual std::optional<std::string> text(std::size_t index) const = 0;

 protected:
  ~CommandWords() = default;
};

// The entry over the program's name, taken as it is (it is only ever shown), and the words after
// it. The count comes first: fewer than three words give the usage whatever they hold; of more,
// only the first three are ever turned into text, and one that is not text is refused. Gives the
// status for the process to end with, after the report of a failure; the caller flushes standard
// output.
[[nodiscard]] int run_entry(std::string_view program, const CommandWords& words);

}  // namespace colorpatch

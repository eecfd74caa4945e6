// The tool's single run and the entry that turns it into an exit status.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "failure_report/value/io_failure.h"

namespace colorpatch {

// The run sequence over the program's name and the arguments after it (at least "hexcolor",
// "input", "output"; later ones are ignored). Ends the process itself after each of the tool's
// refusals; gives success after "all good", or the failed file operation with every file closed.
[[nodiscard]] std::expected<void, IoFailure> run(std::span<const std::string> arguments);

// The entry over the program's name, taken as it is (it is only ever shown), and the words after
// it; a word that is not valid text is nullopt. The count comes first: fewer than three words give
// the usage whatever they hold; of more, only the first three are looked at. Gives the status for
// the process to end with, after the report of a failure; the caller flushes standard output.
[[nodiscard]] int run_entry(std::string program, std::span<const std::optional<std::string>> words);

// How many of the words after the program's name the entry looks at.
inline constexpr std::size_t WORDS_LOOKED_AT = 3;

}  // namespace colorpatch

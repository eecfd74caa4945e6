// The tool's single run and the entry that decides, from the words it was given, whether it runs.
#pragma once

#include <expected>
#include <optional>
#include <span>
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

// The entry over the program's name, taken as it is (it is only ever shown), and every word after
// it; a word that is not valid text is nullopt. The count comes first: fewer than three words give
// the usage whatever they hold; of more, only the first three are looked at, and one that is not
// text is refused. Gives the status for the process to end with, after the report of a failure;
// the caller flushes standard output.
[[nodiscard]] int run_entry(std::string_view program,
                            std::span<const std::optional<std::string>> words);

}  // namespace colorpatch

#include "main/run.h"

#include <string_view>
#include <utility>
#include <vector>

#include "color_patch/color_patch.h"
#include "failure_report/failure_report.h"
#include "failure_report/quote.h"
#include "failure_report/streams/standard_streams.h"
#include "file_access/file_access.h"
#include "main/exit_status.h"

namespace colorpatch {
namespace {

[[noreturn]] void print_and_exit(StandardStream stream, const std::string& message, int status) {
  print(stream, message);
  flush_and_exit(status);
}

constexpr std::string_view WORD_NAMES[WORDS_LOOKED_AT] = {"hexcolor", "input", "output"};

}  // namespace

std::expected<void, IoFailure> run(std::span<const std::string> arguments) {
  const std::string_view program = arguments.empty() ? std::string_view() : arguments[0];
  if (arguments.size() < 4) {
    std::string usage = "Usage: ";
    usage += program;
    usage += " <hexcolor> <input> <output> \n\n";
    print_and_exit(StandardStream::Error, usage, STATUS_FAILURE);
  }
  const std::string& hexcolor = arguments[1];
  const std::string& input_path = arguments[2];
  const std::string& output_path = arguments[3];

  const auto color = parse_color(hexcolor);
  if (!color) {
    if (color.error() == ColorRejection::WrongLength) {
      print_and_exit(StandardStream::Error,
                     "color must be in format: rrggbbaa, got: " + hexcolor + "\n",
                     STATUS_BAD_COLOR);
    }
    print_and_exit(StandardStream::Error,
                   "color must be in format: rrggbbaa, with hex digits only, got: " +
                       quote_text(hexcolor) + "\n",
                   STATUS_BAD_COLOR);
  }

  if (path_exists(output_path)) {
    print_and_exit(StandardStream::Error, "file already exists: " + quote_path(output_path) + "\n",
                   STATUS_FAILURE);
  }

  auto output = create_output(output_path);
  if (!output) return std::unexpected(output.error());

  auto input = open_input(input_path);
  if (!input) {
    (void)close_file(std::move(*output));
    return std::unexpected(input.error());
  }

  auto buffer = read_whole_input(*input);
  if (!buffer) {
    (void)close_file(std::move(*input));
    (void)close_file(std::move(*output));
    return std::unexpected(buffer.error());
  }

  const auto position = find_color_offset(buffer->bytes());
  if (!position) {
    // The files stay open: the process ends here and the system releases them.
    print_and_exit(StandardStream::Output, "color offset not found\n", STATUS_NOT_FOUND);
  }
  patch_color(buffer->bytes(), *position, *color);

  const auto written = write_whole_output(*output, buffer->bytes());
  *buffer = InputBuffer();
  (void)close_file(std::move(*input));
  // File systems that write back late (NFS, SMB, FUSE) report a lost copy only here, so the
  // output's close decides success; after a failed write that failure is the one reported.
  const auto closed = close_file(std::move(*output));
  if (!written) return written;
  if (!closed) return closed;
  print(StandardStream::Output, "all good\n");
  return {};
}

int run_entry(std::string program, std::span<const std::optional<std::string>> words) {
  std::vector<std::string> arguments;
  arguments.push_back(std::move(program));
  // Too few words give the usage whatever they hold: run is given the program's name alone.
  if (words.size() < WORDS_LOOKED_AT) words = {};
  for (std::size_t i = 0; i < words.size() && i < WORDS_LOOKED_AT; ++i) {
    if (!words[i]) {
      print(StandardStream::Error, std::string(WORD_NAMES[i]) + " is not valid UTF-8 text\n");
      return STATUS_FAILURE;
    }
    arguments.push_back(*words[i]);
  }
  auto result = run(arguments);
  if (!result) {
    report_failure(result.error());
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

}  // namespace colorpatch

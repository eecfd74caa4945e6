#include "main/run.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "color_patch/color_patch.h"
#include "failure/io_failure.h"
#include "file_access/file_access.h"
#include "streams/exit_status.h"
#include "streams/standard_streams.h"
#include "text/quote.h"

namespace colorpatch {
namespace {

[[noreturn]] void print_and_exit(StandardStream stream, const std::string& message, int status) {
  print(stream, message);
  flush_and_exit(status);
}

// The words that the run takes, in their order; later ones are ignored.
constexpr std::string_view WORD_NAMES[] = {"hexcolor", "input", "output"};

// Writes "Error: ", the failure's description and one line feed on standard error, as one message.
void report_failure(const IoFailure& failure) {
  std::string line = "Error: ";
  line += describe_failure(failure);
  line += '\n';
  print(StandardStream::Error, line);
}

}  // namespace

std::expected<void, IoFailure> run(std::string_view hexcolor, std::string_view input_path,
                                   std::string_view output_path) {
  const auto color = parse_color(hexcolor);
  if (!color) {
    if (color.error() == ColorRejection::WrongLength) {
      print_and_exit(StandardStream::Error,
                     "color must be in format: rrggbbaa, got: " + std::string(hexcolor) + "\n",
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

  // The output is created before the input is opened. The exclusive create follows the check at
  // once, so that another program has the least time to take the path in between; and opening the
  // input may take long (a FIFO waits for its writer) or act (a device, a FIFO's writer let go),
  // which must not happen for an output that cannot be had.
  auto output = create_output(output_path);
  if (!output) return std::unexpected(output.error());

  auto input = open_input(input_path);
  if (!input) {
    (void)close_file(std::move(*output));
    return std::unexpected(input.error());
  }

  // A path that held nothing before the run may lead to the output just created.
  if (auto own = refuse_own_output(*input, *output); !own) {
    (void)close_file(std::move(*input));
    (void)close_file(std::move(*output));
    return std::unexpected(own.error());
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

int run_entry(std::string_view program, const CommandWords& words) {
  // Too few words give the usage whatever they hold.
  if (words.count() < std::size(WORD_NAMES)) {
    std::string usage = "Usage: ";
    usage += program;
    usage += " <hexcolor> <input> <output> \n\n";
    print_and_exit(StandardStream::Error, usage, STATUS_FAILURE);
  }
  std::optional<std::string> texts[std::size(WORD_NAMES)];
  for (std::size_t i = 0; i < std::size(WORD_NAMES); ++i) {
    texts[i] = words.text(i);
    if (!texts[i]) {
      print(StandardStream::Error, std::string(WORD_NAMES[i]) + " is not valid UTF-8 text\n");
      return STATUS_FAILURE;
    }
  }
  const auto result = run(*texts[0], *texts[1], *texts[2]);
  if (!result) {
    report_failure(result.error());
    return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

}  // namespace colorpatch

// The POSIX entry: argv turned into words, the program's name as its bytes are and each word after
// it checked to be UTF-8 text; run_entry decides the rest.
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/run.h"
#include "streams/standard_stream_system.h"
#include "streams/standard_streams.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
  // A reader that has gone (EPIPE) and a file-size limit (EFBIG) must show up as failed writes,
  // not as a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  colorpatch::prepare_standard_streams();

  const std::string_view program = argc > 0 ? argv[0] : "";
  std::vector<std::optional<std::string>> words;
  for (int i = 1; i < argc; ++i) {
    std::string word(argv[i]);
    if (colorpatch::is_valid_utf8(word)) {
      words.emplace_back(std::move(word));
    } else {
      words.emplace_back(std::nullopt);
    }
  }
  const int status = colorpatch::run_entry(program, words);
  colorpatch::flush_at_exit();
  return status;
}

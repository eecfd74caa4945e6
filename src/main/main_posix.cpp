// The POSIX entry: argv as it came, the program's name as its bytes are, each word after it checked
// to be UTF-8 text.
#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure_report/streams/standard_stream_system.h"
#include "failure_report/streams/standard_streams.h"
#include "main/run.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
  // A reader that has gone (EPIPE) and a file-size limit (EFBIG) must show up as failed writes,
  // not as a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  colorpatch::prepare_standard_streams();

  std::string program = argc > 0 ? argv[0] : "";
  std::vector<std::optional<std::string>> words;
  for (int i = 1; i < argc && static_cast<std::size_t>(i) <= colorpatch::WORDS_LOOKED_AT; ++i) {
    std::string word(argv[i]);
    if (colorpatch::is_valid_utf8(word)) {
      words.emplace_back(std::move(word));
    } else {
      words.emplace_back(std::nullopt);
    }
  }
  const int status = colorpatch::run_entry(std::move(program), words);
  colorpatch::flush_at_exit();
  return status;
}

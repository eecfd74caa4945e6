// The POSIX entry: the program's name as its bytes are, and argv's words after it, each checked to
// be UTF-8 text when the entry asks for it; run_entry decides the rest.
#include <csignal>
#include <cstddef>
#include <optional>
#include <string>

#include "main/run.h"
#include "streams/standard_stream_system.h"
#include "streams/standard_streams.h"
#include "text/utf8.h"

namespace {

// argv's words after the program's name, each checked to be UTF-8 text.
class ArgvWords final : public colorpatch::CommandWords {
 public:
  ArgvWords(int argc, char** argv) : count_(argc > 1 ? argc - 1 : 0), words_(argv + 1) {}

  std::size_t count() const override { return count_; }
  std::optional<std::string> text(std::size_t index) const override {
    std::string word(words_[index]);
    if (!colorpatch::is_valid_utf8(word)) return std::nullopt;
    return word;
  }

 private:
  std::size_t count_;
  char** words_;
};

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone (EPIPE) and a file-size limit (EFBIG) must show up as failed writes,
  // not as a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  colorpatch::prepare_standard_streams();

  const int status = colorpatch::run_entry(argc > 0 ? argv[0] : "", ArgvWords(argc, argv));
  colorpatch::flush_at_exit();
  return status;
}

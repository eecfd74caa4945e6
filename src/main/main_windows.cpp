// The Windows entry: the words as the C runtime splits the command line (wmain), each word's
// UTF-16 converted to UTF-8 when the entry asks for it, a word with an unpaired surrogate not
// being valid text; run_entry decides the rest. The program's name is only shown, so an unpaired
// surrogate in it is shown as U+FFFD.
#include <cstddef>
#include <optional>
#include <string>

#include "main/run.h"
#include "streams/standard_stream_system.h"
#include "streams/standard_streams.h"
#include "text/utf16.h"

// The C runtime expands no wildcards in the words: a path such as *.bin reaches the tool as it was
// typed.
extern "C" {
int _dowildcard = 0;
}

namespace {

std::u16string units_of(const wchar_t* word) {
  return std::u16string(word, word + std::char_traits<wchar_t>::length(word));
}

// wmain's words after the program's name, each converted from UTF-16.
class WideWords final : public colorpatch::CommandWords {
 public:
  WideWords(int argc, wchar_t** argv) : count_(argc > 1 ? argc - 1 : 0), words_(argv + 1) {}

  std::size_t count() const override { return count_; }
  std::optional<std::string> text(std::size_t index) const override {
    return colorpatch::utf16_to_utf8(units_of(words_[index]));
  }

 private:
  std::size_t count_;
  wchar_t** words_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  colorpatch::prepare_standard_streams();

  const std::string program =
      argc > 0 ? colorpatch::utf16_to_utf8_replacing(units_of(argv[0])) : "";
  const int status = colorpatch::run_entry(program, WideWords(argc, argv));
  colorpatch::flush_at_exit();
  return status;
}

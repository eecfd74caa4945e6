// The Windows entry: the words as the C runtime splits the command line (wmain), each word's
// UTF-16 converted to UTF-8; a word with an unpaired surrogate is not valid text. The program's
// name is only shown, so an unpaired surrogate in it is shown as U+FFFD.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure_report/streams/standard_stream_system.h"
#include "failure_report/streams/standard_streams.h"
#include "main/run.h"
#include "text/utf16.h"

// The C runtime expands no wildcards in the words: a path such as *.bin reaches the tool as it was
// typed.
extern "C" {
int _dowildcard = 0;
}

int wmain(int argc, wchar_t** argv) {
  colorpatch::prepare_standard_streams();

  const auto units = [](const wchar_t* word) {
    return std::u16string(word, word + std::char_traits<wchar_t>::length(word));
  };
  std::string program = argc > 0 ? colorpatch::utf16_to_utf8_replacing(units(argv[0])) : "";
  std::vector<std::optional<std::string>> words;
  for (int i = 1; i < argc && static_cast<std::size_t>(i) <= colorpatch::WORDS_LOOKED_AT; ++i) {
    words.push_back(colorpatch::utf16_to_utf8(units(argv[i])));
  }
  const int status = colorpatch::run_entry(std::move(program), words);
  colorpatch::flush_at_exit();
  return status;
}

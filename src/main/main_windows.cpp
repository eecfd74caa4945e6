// The Windows entry: the words as the C runtime splits the command line (wmain), each word's
// UTF-16 converted to UTF-8, a word with an unpaired surrogate not being valid text; run_entry
// decides the rest. The program's name is only shown, so an unpaired surrogate in it is shown as
// U+FFFD.
#include <optional>
#include <string>
#include <vector>

#include "main/run.h"
#include "streams/standard_stream_system.h"
#include "streams/standard_streams.h"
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
  const std::string program = argc > 0 ? colorpatch::utf16_to_utf8_replacing(units(argv[0])) : "";
  std::vector<std::optional<std::string>> words;
  for (int i = 1; i < argc; ++i) {
    words.push_back(colorpatch::utf16_to_utf8(units(argv[i])));
  }
  const int status = colorpatch::run_entry(program, words);
  colorpatch::flush_at_exit();
  return status;
}

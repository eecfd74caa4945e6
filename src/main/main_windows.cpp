// The Windows entry: the words as the C runtime splits the command line (wmain), each word's
// UTF-16 converted to UTF-8; a word with an unpaired surrogate is not valid text.
#include <cstddef>
#include <optional>
#include <string>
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

  std::vector<std::optional<std::string>> words;
  for (int i = 0; i < argc && static_cast<std::size_t>(i) < colorpatch::WORDS_LOOKED_AT; ++i) {
    const std::u16string word(argv[i], argv[i] + std::char_traits<wchar_t>::length(argv[i]));
    words.push_back(colorpatch::utf16_to_utf8(word));
  }
  const int status = colorpatch::run_entry(words);
  colorpatch::flush_at_exit();
  return status;
}

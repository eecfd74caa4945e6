// The Windows entry: the command line as the system splits it into words, each word's UTF-16
// converted to UTF-8; a word with an unpaired surrogate is not valid text.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "failure_report/streams/standard_stream_system.h"
#include "failure_report/streams/standard_streams.h"
#include "main/run.h"
#include "text/utf16.h"

namespace {

struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

}  // namespace

int main() {
  colorpatch::prepare_standard_streams();

  int count = 0;
  const std::unique_ptr<LPWSTR[], LocalFreeDeleter> split(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!split) count = 0;

  std::vector<std::optional<std::string>> words;
  for (int i = 0; i < count && static_cast<std::size_t>(i) < colorpatch::WORDS_LOOKED_AT; ++i) {
    const wchar_t* word = split[i];
    words.push_back(colorpatch::utf16_to_utf8(std::u16string(word, word + std::wcslen(word))));
  }
  const int status = colorpatch::run_entry(words);
  colorpatch::flush_at_exit();
  return status;
}

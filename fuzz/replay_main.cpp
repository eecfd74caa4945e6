// Replays files through a fuzz target's entry without libFuzzer: each file named on the command
// line is one call, in the order given. A broken property aborts inside the target; the abort
// names the file that broke it and shows its bytes.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool read_file(const char* path, std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bytes.clear();
  std::uint8_t block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// The input of the call under way, for the report of an abort.
const char* current_path = nullptr;
const std::vector<std::uint8_t>* current_bytes = nullptr;

// SIGABRT comes from this thread's own abort (a broken check, a sanitizer's report), never from
// outside, so stdio is in a known state here.
extern "C" void report_input(int) {
  if (current_path == nullptr) return;
  std::fprintf(stderr, "the input that broke it: %s, %zu bytes:", current_path,
               current_bytes->size());
  for (std::size_t i = 0; i < current_bytes->size(); ++i) {
    std::fprintf(stderr, "%s%02x", i % 32 == 0 ? "\n  " : " ", (*current_bytes)[i]);
  }
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  std::signal(SIGABRT, report_input);
  for (int i = 1; i < argc; ++i) {
    if (!read_file(argv[i], bytes)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::printf("%s: %zu bytes\n", argv[i], bytes.size());
    std::fflush(stdout);
    current_path = argv[i];
    current_bytes = &bytes;
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    current_path = nullptr;
  }
  std::printf("%d inputs replayed\n", argc - 1);
  return 0;
}

// Bytes per second of each signature search on 64 MiB buffers: random bytes, all zeros, and
// back-to-back near misses (the signature's first 23 bytes, then a wrong one), each with the
// signature in its last 24 bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "color_patch/color_patch.h"
#include "color_patch/naive_search_for_tests.h"
#include "color_patch/signature_search.h"

namespace {

using colorpatch::COLOR_OFFSET_IN_SIGNATURE;
using colorpatch::COLOR_SIGNATURE;

// A multiple of 8, so the word-by-word random fill leaves no tail. The benchmark names spell out
// 64MiB by hand and must change along with it.
constexpr std::size_t BUFFER_SIZE = std::size_t{64} << 20;

enum class Shape { Random, Zeros, NearMisses };

std::vector<std::uint8_t> make_buffer(Shape shape) {
  std::vector<std::uint8_t> buffer(BUFFER_SIZE);
  switch (shape) {
    case Shape::Random: {
      // The fixed seed gives the same bytes on each run, so timings stay comparable.
      std::mt19937_64 random(20240611);
      for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(buffer.data() + i, &word, 8);
      }
      break;
    }
    case Shape::Zeros:
      break;
    case Shape::NearMisses: {
      auto near_miss = COLOR_SIGNATURE;
      near_miss.back() ^= 0x01;
      // 67108864 leaves 16 when divided by 24, so the last near miss is cut short, and the real
      // signature planted below begins 16 bytes into one.
      for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = near_miss[i % near_miss.size()];
      }
      break;
    }
  }
  // Planted after the fill, at the very end, so that a search has to pass over the rest of the
  // buffer before it can answer.
  std::memcpy(buffer.data() + buffer.size() - COLOR_SIGNATURE.size(), COLOR_SIGNATURE.data(),
              COLOR_SIGNATURE.size());
  return buffer;
}

using Search = std::optional<std::size_t> (*)(std::span<const std::uint8_t>);

// memmem gives the start of the signature; adding the color's offset makes the answer comparable
// with the other searches.
std::optional<std::size_t> search_memmem(std::span<const std::uint8_t> buffer) {
  const void* found =
      memmem(buffer.data(), buffer.size(), COLOR_SIGNATURE.data(), COLOR_SIGNATURE.size());
  if (found == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - buffer.data()) +
         COLOR_OFFSET_IN_SIGNATURE;
}

void run_search(benchmark::State& state, Search search, Shape shape) {
  const std::vector<std::uint8_t> buffer = make_buffer(shape);
  // The planted color's position: 67108864 - 24 + 20 = 67108860.
  const std::size_t expected = buffer.size() - COLOR_SIGNATURE.size() + COLOR_OFFSET_IN_SIGNATURE;
  // One untimed call first: a wrong search, or a chance match earlier in the buffer, is reported
  // as an error and gets no speed.
  if (search(buffer) != std::optional<std::size_t>(expected)) {
    state.SkipWithError("the search gave a wrong position");
    return;
  }
  for (auto _ : state) {
    auto found = search(buffer);
    // Keeps the compiler from dropping a search whose result is otherwise unused.
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buffer.size()));
}

}  // namespace

int main(int argc, char** argv) {
  struct Named {
    const char* name;
    Search search;
  };
  const Named searches[] = {
    {"find_color_offset", colorpatch::find_color_offset},
#if defined(COLORPATCH_X86_SEARCH)
    {"sse2", colorpatch::find_color_offset_sse2},
    {"avx2", colorpatch::find_color_offset_avx2},
#endif
    {"portable", colorpatch::find_color_offset_portable},
    {"naive", colorpatch::find_color_offset_naive},
    {"memmem", search_memmem},
  };
  const struct {
    const char* name;
    Shape shape;
  } shapes[] = {
      {"random", Shape::Random}, {"zeros", Shape::Zeros}, {"near_misses", Shape::NearMisses}};
  for (const auto& search : searches) {
#if defined(COLORPATCH_X86_SEARCH)
    // AVX2 instructions would fault on a processor that lacks them, so that search is not even
    // registered there.
    if (search.search == colorpatch::find_color_offset_avx2 && !colorpatch::avx2_supported()) {
      continue;
    }
#endif
    for (const auto& shape : shapes) {
      const std::string name = std::string(search.name) + "/" + shape.name + "/64MiB";
      benchmark::RegisterBenchmark(name.c_str(), run_search, search.search, shape.shape)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Removes the library's own flags from argv; anything left over ends the program with 1.
  // Registration has to come before the run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

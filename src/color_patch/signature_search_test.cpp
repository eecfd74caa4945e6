// Each way of searching, checked against the naive search on the buffers where vector code goes
// wrong: block edges, the last bytes of the buffer, dense candidates and near misses.
#include "color_patch/signature_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "color_patch/color_patch.h"
#include "color_patch/naive_search_for_tests.h"

namespace colorpatch {
namespace {

using Search = std::optional<std::size_t> (*)(std::span<const std::uint8_t>);

struct NamedSearch {
  const char* name;
  Search search;
  bool (*runs_here)() = [] { return true; };
};

constexpr std::size_t SIZE = COLOR_SIGNATURE.size();

// Arbitrary numbers, the same on every run (xorshift32): the cases need no better, and <random>
// alone would take a good part of this file's compile time.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u | 1) {}
  std::uint32_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// A buffer of `size` bytes whose first byte lies `misalignment` bytes past a 64-byte boundary, so
// that the vector loads meet every alignment.
class Buffer {
 public:
  Buffer(std::size_t size, std::size_t misalignment)
      : storage_(size + 128),
        offset_(64 - reinterpret_cast<std::uintptr_t>(storage_.data()) % 64 + misalignment % 64),
        size_(size) {}

  std::span<std::uint8_t> bytes() { return {storage_.data() + offset_, size_}; }

  void fill_random(Random& random) {
    for (auto& byte : bytes()) byte = static_cast<std::uint8_t>(random());
  }
  // The storage right after the buffer's last byte, which a search must never look at.
  std::uint8_t* past_end() { return storage_.data() + offset_ + size_; }
  void plant(std::size_t at) { std::memcpy(bytes().data() + at, COLOR_SIGNATURE.data(), SIZE); }

 private:
  std::vector<std::uint8_t> storage_;
  std::size_t offset_;
  std::size_t size_;
};

// Each case is a function of the search it checks; every case runs as its own test for every
// search below.
void BuffersTooShortForTheSignature(Search search) {
  for (std::size_t size = 0; size < SIZE; ++size) {
    Buffer prefix(size, size);
    std::memcpy(prefix.bytes().data(), COLOR_SIGNATURE.data(), size);
    EXPECT_EQ(search(prefix.bytes()), std::nullopt) << "a prefix of " << size << " bytes";
    Buffer suffix(size, 0);
    std::memcpy(suffix.bytes().data(), COLOR_SIGNATURE.data() + SIZE - size, size);
    EXPECT_EQ(search(suffix.bytes()), std::nullopt) << "a suffix of " << size << " bytes";
  }
}

void ASignatureCutOffByTheBufferEndIsNotFound(Search search) {
  // The first 23 bytes end the buffer and the 24th follows it in memory.
  Random random(3);
  for (std::size_t size = SIZE - 1; size < 300; ++size) {
    Buffer buffer(size, size);
    buffer.fill_random(random);
    std::memcpy(buffer.bytes().data() + size - (SIZE - 1), COLOR_SIGNATURE.data(), SIZE - 1);
    *buffer.past_end() = COLOR_SIGNATURE.back();
    EXPECT_EQ(search(buffer.bytes()), std::nullopt) << "size " << size;
  }
}

void FindsEachPlantedStartNearBothEndsAtEveryAlignment(Search search) {
  Random random(7);
  for (const std::size_t size : {24u, 25u, 63u, 64u, 87u, 88u, 100u, 151u, 300u, 1000u, 4099u}) {
    for (std::size_t misalignment = 0; misalignment < 64; misalignment += 7) {
      std::vector<std::size_t> starts;
      for (std::size_t at = 0; at + SIZE <= size && at < 80; ++at) starts.push_back(at);
      for (std::size_t back = 0; back + SIZE <= size && back < 80; ++back) {
        starts.push_back(size - SIZE - back);
      }
      for (const std::size_t at : starts) {
        Buffer buffer(size, misalignment);
        buffer.fill_random(random);
        buffer.plant(at);
        ASSERT_EQ(search(buffer.bytes()), at + COLOR_OFFSET_IN_SIGNATURE)
            << "size " << size << ", misalignment " << misalignment << ", start " << at;
      }
    }
  }
}

void NearMissesAreNotMatches(Search search) {
  // Each byte of the signature spoiled in turn, back to back over many vector blocks, with and
  // without the signature itself at the very end.
  for (std::size_t spoiled = 0; spoiled < SIZE; ++spoiled) {
    auto near_miss = COLOR_SIGNATURE;
    near_miss[spoiled] ^= 0x01;
    Buffer buffer(SIZE * 50 + 5, spoiled);
    auto bytes = buffer.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = near_miss[i % SIZE];
    EXPECT_EQ(search(bytes), std::nullopt) << "byte " << spoiled << " spoiled";
    buffer.plant(bytes.size() - SIZE);
    EXPECT_EQ(search(bytes), bytes.size() - SIZE + COLOR_OFFSET_IN_SIGNATURE)
        << "byte " << spoiled << " spoiled";
  }
}

void TheFirstOfTwoOccurrencesWins(Search search) {
  Random random(11);
  for (const std::size_t gap : {0u, 1u, 23u, 40u, 64u, 200u}) {
    for (std::size_t first = 0; first < 70; first += 3) {
      Buffer buffer(first + 2 * SIZE + gap + 50, first);
      buffer.fill_random(random);
      buffer.plant(first + SIZE + gap);
      buffer.plant(first);
      EXPECT_EQ(search(buffer.bytes()), first + COLOR_OFFSET_IN_SIGNATURE)
          << "first at " << first << ", gap " << gap;
    }
  }
}

void AFalseCandidateOverlappingTheTrueOneDoesNotHideIt(Search search) {
  // A spoiled copy whose filter bytes pass, partly overwritten by the real signature a few bytes
  // later: both starts fall in the same vector block.
  for (std::size_t shift = 1; shift < SIZE; ++shift) {
    for (std::size_t at = 0; at < 40; at += 5) {
      Buffer buffer(at + shift + SIZE + 70, 0);
      std::fill(buffer.bytes().begin(), buffer.bytes().end(), 0x00);
      buffer.plant(at);
      buffer.bytes()[at] ^= 0x01;
      buffer.plant(at + shift);
      const auto expected = find_color_offset_naive(buffer.bytes());
      EXPECT_EQ(search(buffer.bytes()), expected) << "shift " << shift << ", at " << at;
    }
  }
}

void AgreesWithTheNaiveSearchOnDenseCandidates(Search search) {
  // Bytes from the signature's own alphabet, weighted to its filter bytes, so that most starts
  // pass part of the filter and many pass all of it.
  Random random(2024);
  const std::uint8_t alphabet[] = {0x00, 0x00, 0xFF, 0xC6, 0xFA, 0xC6, 0xFA, 0x73, 0x80, 0x40};
  for (int round = 0; round < 2000; ++round) {
    Buffer buffer(random() % 400, random() % 64);
    auto bytes = buffer.bytes();
    for (auto& byte : bytes) byte = alphabet[random() % std::size(alphabet)];
    for (std::size_t i = 0; i + SIZE <= bytes.size(); i += SIZE) {
      // Filter bytes at their distance everywhere: each such start is a candidate.
      if (random() % 2) {
        bytes[i + 6] = 0xC6;
        bytes[i + 21] = 0xFA;
      }
    }
    const int plants = static_cast<int>(random() % 3);
    for (int i = 0; i < plants && bytes.size() >= SIZE; ++i) {
      const std::size_t at = random() % (bytes.size() - SIZE + 1);
      buffer.plant(at);
      if (random() % 2) bytes[at + random() % SIZE] ^= 0x10;
    }
    ASSERT_EQ(search(bytes), find_color_offset_naive(bytes)) << "round " << round;
  }
}

void LargeBuffers(Search search) {
  // Past the size from which find_color_offset may change its way of searching.
  Random random(5);
  Buffer buffer((std::size_t{3} << 20) + 5, 3);
  buffer.fill_random(random);
  const std::size_t size = buffer.bytes().size();
  EXPECT_EQ(search(buffer.bytes()), std::nullopt);
  for (const std::size_t at :
       {size - SIZE, size - SIZE - 1000, std::size_t{1} << 20, std::size_t{7}}) {
    buffer.plant(at);
    EXPECT_EQ(search(buffer.bytes()), at + COLOR_OFFSET_IN_SIGNATURE) << "start " << at;
  }
}

const NamedSearch SEARCHES[] = {
    {"find_color_offset", find_color_offset},
#if defined(COLORPATCH_X86_SEARCH)
    {"sse2", find_color_offset_sse2},
    {"avx2", find_color_offset_avx2, avx2_supported},
#endif
    {"portable", find_color_offset_portable},
};

struct NamedCase {
  const char* name;
  void (*run)(Search);
};

const NamedCase CASES[] = {
    {"BuffersTooShortForTheSignature", BuffersTooShortForTheSignature},
    {"ASignatureCutOffByTheBufferEndIsNotFound", ASignatureCutOffByTheBufferEndIsNotFound},
    {"FindsEachPlantedStartNearBothEndsAtEveryAlignment",
     FindsEachPlantedStartNearBothEndsAtEveryAlignment},
    {"NearMissesAreNotMatches", NearMissesAreNotMatches},
    {"TheFirstOfTwoOccurrencesWins", TheFirstOfTwoOccurrencesWins},
    {"AFalseCandidateOverlappingTheTrueOneDoesNotHideIt",
     AFalseCandidateOverlappingTheTrueOneDoesNotHideIt},
    {"AgreesWithTheNaiveSearchOnDenseCandidates", AgreesWithTheNaiveSearchOnDenseCandidates},
    {"LargeBuffers", LargeBuffers},
};

// The test of one case on one search, skipped where the processor cannot run the search.
class SignatureSearch : public testing::Test {
 public:
  SignatureSearch(const NamedCase& c, const NamedSearch& search) : case_(c), search_(search) {}

  void TestBody() override {
    if (!search_.runs_here()) GTEST_SKIP() << "this processor cannot run " << search_.name;
    case_.run(search_.search);
  }

 private:
  const NamedCase& case_;
  const NamedSearch& search_;
};

// Registered one by one rather than as value-parameterized tests, whose templates took most of
// this file's compile time; the names are the same: EachPath/SignatureSearch.<case>/<search>.
const bool REGISTERED = [] {
  for (const NamedCase& c : CASES) {
    for (const NamedSearch& search : SEARCHES) {
      testing::RegisterTest(
          "EachPath/SignatureSearch", (std::string(c.name) + "/" + search.name).c_str(), nullptr,
          search.name, __FILE__, __LINE__,
          [&c, &search]() -> testing::Test* { return new SignatureSearch(c, search); });
    }
  }
  return true;
}();

}  // namespace
}  // namespace colorpatch

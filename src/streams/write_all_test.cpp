// The write loop over a scripted sink: short writes, interruptions, 0 bytes and failures.
#include "streams/write_all.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "streams/scripted_sink_for_tests.h"

namespace colorpatch {
namespace {

// What the loop gave, what the sink received and what was left for the caller.
struct Written {
  std::expected<void, IoFailure> result;
  std::string rest;
};
Written write_through(ScriptedSink& sink, std::string_view bytes) {
  // The loop shortens this local view, not the caller's, and what remains of it is copied into the
  // result as the unwritten rest.
  std::string_view rest = bytes;
  const auto result = write_all(sink, rest);
  return {result, std::string(rest)};
}

const IoFailure INTERRUPTED = IoFailure::from_system(
#ifdef _WIN32
    -1  // no Windows number is Interrupted; such cases are skipped there
#else
    4  // EINTR
#endif
);

TEST(WriteAll, EachRequestCoversWhatRemains) {
  ScriptedSink sink;
  // At 5 bytes a request, the 16 bytes shrink to 11, 6 and 1, which gives four requests, each
  // offering the whole remainder rather than a 5-byte piece.
  sink.chunk = 5;
  const Written done = write_through(sink, "the patched copy");
  ASSERT_TRUE(done.result.has_value());
  EXPECT_EQ(sink.received, "the patched copy");
  EXPECT_EQ(sink.requests,
            (std::vector<std::string>{"the patched copy", "atched copy", "d copy", "y"}));
  EXPECT_EQ(done.rest, "");

  // An empty text must succeed without a request: this sink would accept 0 bytes of it, which the
  // loop reports as WriteZero.
  ScriptedSink empty;
  ASSERT_TRUE(write_through(empty, "").result.has_value());
  EXPECT_TRUE(empty.requests.empty());
}

TEST(WriteAll, RepeatsShortWritesAndInterruptions) {
#ifdef _WIN32
  // The skip returns from the test here, so the placeholder -1 is never scripted as an
  // interruption.
  GTEST_SKIP() << "no Windows error number is Interrupted";
#endif
  ScriptedSink sink;
  // "abc" is taken, the interruption takes nothing and "defgh" is asked again, then "d" goes; with
  // the script used up, "efgh" is accepted whole.
  sink.script = {{3, {}}, {SIZE_MAX, INTERRUPTED}, {1, {}}};
  ASSERT_TRUE(write_through(sink, "abcdefgh").result.has_value());
  EXPECT_EQ(sink.received, "abcdefgh");
  EXPECT_EQ(sink.requests, (std::vector<std::string>{"abcdefgh", "defgh", "defgh", "efgh"}));

  // An interruption before any byte is accepted repeats the full text.
  ScriptedSink first;
  first.script = {{SIZE_MAX, INTERRUPTED}};
  ASSERT_TRUE(write_through(first, "abcdef").result.has_value());
  EXPECT_EQ(first.requests, (std::vector<std::string>{"abcdef", "abcdef"}));
  EXPECT_EQ(first.received, "abcdef");
}

TEST(WriteAll, ZeroBytesIsWriteZeroWithTheRestLeft) {
  struct Case {
    std::string bytes;
    std::size_t first_limit;
    std::string received;
    std::string rest;
  };
  const Case cases[] = {{"abcd", 2, "ab", "cd"}, {"abcdef", 2, "ab", "cdef"}, {"xy", 0, "", "xy"}};
  for (const Case& c : cases) {
    ScriptedSink sink;
    // With a first limit of 0 the loop ends at the first request, and the second outcome stays in
    // the script.
    sink.script = {{c.first_limit, {}}, {0, {}}};
    const Written done = write_through(sink, c.bytes);
    EXPECT_EQ(done.result, std::unexpected(IoFailure::write_zero())) << c.bytes;
    EXPECT_EQ(sink.received, c.received) << c.bytes;
    EXPECT_EQ(done.rest, c.rest) << c.bytes;
  }
}

TEST(WriteAll, OtherFailuresPassThroughWithTheRestLeft) {
  ScriptedSink failing;
  failing.script = {{SIZE_MAX, IoFailure::from_system(28)}};
  const Written first = write_through(failing, "abcd");
  EXPECT_EQ(first.result, std::unexpected(IoFailure::from_system(28)));
  EXPECT_EQ(first.rest, "abcd");

  ScriptedSink full;
  // The failure follows a partial write, so the rest starts after the 3 accepted bytes: "abc"
  // received and "def" left make up the whole text.
  full.script = {{3, {}}, {SIZE_MAX, IoFailure::from_system(28)}};
  const Written later = write_through(full, "abcdef");
  EXPECT_EQ(later.result, std::unexpected(IoFailure::from_system(28)));
  EXPECT_EQ(full.received, "abc");
  EXPECT_EQ(later.rest, "def");
}

}  // namespace
}  // namespace colorpatch

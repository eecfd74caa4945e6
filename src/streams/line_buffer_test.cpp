#include "streams/line_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/scripted_sink_for_tests.h"

namespace colorpatch {
namespace {

TEST(LineBuffer, LinesLeaveAtOnceAndTheTailWaits) {
  ScriptedSink sink;
  LineBuffer buffer;
  ASSERT_TRUE(buffer.write(sink, "all good\n").has_value());
  EXPECT_EQ(sink.requests, (std::vector<std::string>{"all good\n"}));  // straight, unbuffered

  ASSERT_TRUE(buffer.write(sink, "one\ntwo\nthr").has_value());
  EXPECT_EQ(sink.received, "all good\none\ntwo\n");
  EXPECT_EQ(buffer.buffered(), "thr");

  // With something buffered, the lines are appended and go out with it in one request.
  ASSERT_TRUE(buffer.write(sink, "ee\nfour").has_value());
  EXPECT_EQ(sink.requests.back(), "three\n");
  EXPECT_EQ(buffer.buffered(), "four");

  ASSERT_TRUE(buffer.flush(sink).has_value());
  EXPECT_EQ(sink.received, "all good\none\ntwo\nthree\nfour");
  EXPECT_EQ(buffer.buffered(), "");
}

TEST(LineBuffer, TextWithoutLineEnd) {
  ScriptedSink sink;
  LineBuffer buffer;
  ASSERT_TRUE(buffer.write(sink, "abc").has_value());
  ASSERT_TRUE(buffer.write(sink, "def").has_value());
  EXPECT_TRUE(sink.requests.empty());
  EXPECT_EQ(buffer.buffered(), "abcdef");

  // A buffer that ends with a line end goes out before a text without one is added.
  ASSERT_TRUE(buffer.write(sink, "\n").has_value());  // "abcdef\n" leaves at once
  EXPECT_EQ(sink.received, "abcdef\n");
  ASSERT_TRUE(buffer.write(sink, "x").has_value());
  EXPECT_EQ(buffer.buffered(), "x");
}

TEST(LineBuffer, TextThatDoesNotFitAndLongText) {
  ScriptedSink sink;
  LineBuffer buffer;
  const std::string most(1000, 'a');
  ASSERT_TRUE(buffer.write(sink, most).has_value());
  // 30 more bytes do not fit into the 24 free: the buffer goes out first, then they wait.
  ASSERT_TRUE(buffer.write(sink, std::string(30, 'b')).has_value());
  EXPECT_EQ(sink.requests, (std::vector<std::string>{most}));
  EXPECT_EQ(buffer.buffered(), std::string(30, 'b'));

  // 1024 bytes or more go straight to the sink once the buffer is out.
  const std::string big(LineBuffer::CAPACITY, 'c');
  ASSERT_TRUE(buffer.write(sink, big).has_value());
  EXPECT_EQ(sink.requests.size(), 3u);
  EXPECT_EQ(sink.requests[1], std::string(30, 'b'));
  EXPECT_EQ(sink.requests[2], big);
  EXPECT_EQ(buffer.buffered(), "");

  // A text just under the capacity still waits.
  const std::string fits(LineBuffer::CAPACITY - 1, 'd');
  ASSERT_TRUE(buffer.write(sink, fits).has_value());
  EXPECT_EQ(buffer.buffered(), fits);
}

TEST(LineBuffer, ATextThatExactlyFillsTheFreeRoomJoinsWhatWaits) {
  // After a waiting tail of 2 bytes, 1022 more fill the buffer: all 1024 go out in one request,
  // whether the text is a tail of its own or lines that leave at once.
  for (const std::string& text : {std::string(1022, 'x'), std::string(1021, 'y') + "\n"}) {
    ScriptedSink sink;
    LineBuffer buffer;
    ASSERT_TRUE(buffer.write(sink, "ab").has_value());
    ASSERT_TRUE(buffer.write(sink, text).has_value());
    ASSERT_TRUE(buffer.flush(sink).has_value());
    EXPECT_EQ(sink.requests, (std::vector<std::string>{"ab" + text})) << text.back();
  }
}

TEST(LineBuffer, LongLinesWithSomethingBuffered) {
  ScriptedSink sink;
  LineBuffer buffer;
  ASSERT_TRUE(buffer.write(sink, "head").has_value());
  const std::string line = std::string(2000, 'z') + "\n";
  ASSERT_TRUE(buffer.write(sink, line + "rest").has_value());
  EXPECT_EQ(sink.received, "head" + line);
  EXPECT_EQ(buffer.buffered(), "rest");
}

TEST(LineBuffer, FailedFlushKeepsTheUnwrittenRest) {
  ScriptedSink sink;
  LineBuffer buffer;
  ASSERT_TRUE(buffer.write(sink, "abcdef").has_value());
  sink.script = {{2, {}}, {SIZE_MAX, IoFailure::from_system(5)}};
  EXPECT_EQ(buffer.flush(sink), std::unexpected(IoFailure::from_system(5)));
  EXPECT_EQ(buffer.buffered(), "cdef");
  ASSERT_TRUE(buffer.flush(sink).has_value());
  EXPECT_EQ(sink.received, "abcdef");
}

// Lines written after a tail that waits leave with it; a failure of that flush is the write's.
TEST(LineBuffer, AFailedFlushOfLinesAfterATailIsTheWritesFailure) {
  ScriptedSink sink;
  LineBuffer buffer;
  ASSERT_TRUE(buffer.write(sink, "ab").has_value());
  sink.script = {{SIZE_MAX, IoFailure::from_system(5)}};
  EXPECT_EQ(buffer.write(sink, "cd\nef"), std::unexpected(IoFailure::from_system(5)));
  EXPECT_EQ(buffer.buffered(), "abcd\n");
  ASSERT_TRUE(buffer.flush(sink).has_value());
  EXPECT_EQ(sink.received, "abcd\n");
}

}  // namespace
}  // namespace colorpatch

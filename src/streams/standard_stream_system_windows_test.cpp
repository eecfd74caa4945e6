// The standard streams' sinks on Windows, with the standard handles swapped for pipes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "streams/standard_stream_system.h"

namespace colorpatch {
namespace {

// Puts a handle in the stream's place for the test's duration.
class SwappedStandardHandle {
 public:
  SwappedStandardHandle(DWORD which, HANDLE handle) : which_(which), saved_(::GetStdHandle(which)) {
    ::SetStdHandle(which_, handle);
  }
  ~SwappedStandardHandle() { ::SetStdHandle(which_, saved_); }
  SwappedStandardHandle(const SwappedStandardHandle&) = delete;
  SwappedStandardHandle& operator=(const SwappedStandardHandle&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

struct Pipe {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  Pipe() { ::CreatePipe(&reader, &writer, nullptr, 1 << 16); }
  ~Pipe() {
    if (reader != nullptr) ::CloseHandle(reader);
    if (writer != nullptr) ::CloseHandle(writer);
  }
  void close_reader() {
    ::CloseHandle(reader);
    reader = nullptr;
  }
  std::string drain() {
    ::CloseHandle(writer);
    writer = nullptr;
    std::string out;
    char chunk[256];
    DWORD got = 0;
    while (::ReadFile(reader, chunk, sizeof chunk, &got, nullptr) && got > 0)
      out.append(chunk, got);
    return out;
  }
};

struct Stream {
  ByteSink& (*sink)();
  DWORD which;
};
constexpr Stream STREAMS[] = {{standard_output_sink, STD_OUTPUT_HANDLE},
                              {standard_error_sink, STD_ERROR_HANDLE}};

TEST(StandardSinkWindows, AnythingButAConsoleGetsTheBytesUnchanged) {
  // Line feeds stay single, and bytes that are not UTF-8 pass as they are.
  const std::string text = "all good\nline\r\n caf\xc3\xa9 \xff\n";
  for (const Stream& s : STREAMS) {
    Pipe pipe;
    {
      const SwappedStandardHandle swapped(s.which, pipe.writer);
      const auto put = s.sink().write_some(text);
      ASSERT_TRUE(put.has_value());
      EXPECT_EQ(*put, text.size());
    }
    EXPECT_EQ(pipe.drain(), text);
  }
}

TEST(StandardSinkWindows, AMissingStreamSwallowsTheText) {
  Pipe closed;
  const HANDLE stale = closed.writer;
  ::CloseHandle(closed.writer);
  closed.writer = nullptr;
  for (const Stream& s : STREAMS) {
    // No handle at all, the invalid handle value, and a handle that is no longer open (error 6).
    for (const HANDLE handle : {HANDLE(nullptr), INVALID_HANDLE_VALUE, stale}) {
      const SwappedStandardHandle swapped(s.which, handle);
      const auto put = s.sink().write_some("swallowed\n");
      ASSERT_TRUE(put.has_value());
      EXPECT_EQ(*put, 10u);
    }
  }
}

// Checks the standard handles anew when the test ends, so that the marks it made go.
struct StreamsPreparedAgain {
  ~StreamsPreparedAgain() { prepare_standard_streams(); }
};

// A scratch file in the temporary folder, deleted when closed.
HANDLE create_scratch_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 ||
      ::GetTempFileNameW(folder, L"cps", 0, path) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

TEST(StandardSinkWindows, AHandleTheProcessDoesNotHoldIsMarkedBeforeAFileCanTakeIt) {
  for (const Stream& s : STREAMS) {
    Pipe closed;
    const HANDLE stale = closed.writer;
    ::CloseHandle(closed.writer);
    closed.writer = nullptr;

    const StreamsPreparedAgain reset;
    const SwappedStandardHandle swapped(s.which, stale);
    prepare_standard_streams();
    // The system may give the closed value to the next handle opened, as it does here: the stream's
    // text would then land in that file.
    const HANDLE file = create_scratch_file();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SCOPED_TRACE(file == stale ? "the file took the stream's closed value" : "a new value");
    const auto put = s.sink().write_some("all good\n");
    LARGE_INTEGER size{};
    ASSERT_TRUE(::GetFileSizeEx(file, &size));
    ::CloseHandle(file);
    ASSERT_TRUE(put.has_value());
    EXPECT_EQ(*put, 9u);
    EXPECT_EQ(size.QuadPart, 0);
  }
}

TEST(StandardSinkWindows, APipeWithoutReaderIsAFailure) {
  for (const Stream& s : STREAMS) {
    Pipe pipe;
    pipe.close_reader();
    const SwappedStandardHandle swapped(s.which, pipe.writer);
    const auto put = s.sink().write_some("lost\n");
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().system_number(), 232);
  }
}

}  // namespace
}  // namespace colorpatch

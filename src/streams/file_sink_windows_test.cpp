// The file sink over real handles: the caller's cap, and every failure the system's own, an invalid
// handle included, which only a standard stream swallows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "streams/file_sink.h"

namespace colorpatch {
namespace {

std::intptr_t native(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

TEST(FileSinkWindows, EachRequestIsOneWriteFileCutToTheCallersCap) {
  struct Case {
    std::size_t most;
    std::size_t put;
  };
  const Case cases[] = {{1, 1}, {4, 4}, {9, 9}, {10, 9}, {MAX_REQUEST, 9}};
  for (const Case& c : cases) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 1 << 16));
    FileSink sink(native(writer), c.most);
    const auto put = sink.write_some("all good\n");
    ::CloseHandle(writer);
    std::string got(16, '\0');
    DWORD read = 0;
    const bool delivered = ::ReadFile(reader, got.data(), 16, &read, nullptr);
    ::CloseHandle(reader);
    ASSERT_TRUE(put.has_value()) << c.most;
    EXPECT_EQ(*put, c.put) << c.most;
    ASSERT_TRUE(delivered);
    EXPECT_EQ(got.substr(0, read), std::string("all good\n").substr(0, c.put)) << c.most;
  }
}

TEST(FileSinkWindows, AHandleThatIsNoLongerOpenIsAFailure) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 1 << 16));
  ::CloseHandle(reader);
  ::CloseHandle(writer);
  FileSink sink(native(writer), MAX_REQUEST);
  const auto put = sink.write_some("all good\n");
  ASSERT_FALSE(put.has_value()) << "accepted " << *put << " bytes";
  EXPECT_TRUE(put.error().is_system());
  EXPECT_EQ(put.error().system_number(), static_cast<std::int32_t>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace colorpatch

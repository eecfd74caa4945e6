// The file sink over real descriptors: the caller's cap, and every failure the system's own, EBADF
// included, which only a standard stream swallows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "streams/file_sink.h"

namespace colorpatch {
namespace {

TEST(FileSinkPosix, EachRequestIsOneWriteCutToTheCallersCap) {
  struct Case {
    std::size_t most;
    std::size_t put;
  };
  const Case cases[] = {{1, 1}, {4, 4}, {9, 9}, {10, 9}, {SSIZE_MAX, 9}};
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileSink sink(ends[1], c.most);
    const auto put = sink.write_some("all good\n");
    ::close(ends[1]);
    std::string got(16, '\0');
    const ssize_t read = ::read(ends[0], got.data(), got.size());
    ::close(ends[0]);
    ASSERT_TRUE(put.has_value()) << c.most;
    EXPECT_EQ(*put, c.put) << c.most;
    ASSERT_GE(read, 0);
    EXPECT_EQ(got.substr(0, read), std::string("all good\n").substr(0, c.put)) << c.most;
  }
}

TEST(FileSinkPosix, ADescriptorItCannotWriteIsAFailure) {
  // The read-only one first: opened after the close, it would take the closed one's number.
  const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  const int closed = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(closed, 0);
  ::close(closed);
  // A descriptor the process does not have, and one open for reading only.
  for (const int fd : {closed, read_only}) {
    FileSink sink(fd, SSIZE_MAX);
    const auto put = sink.write_some("all good\n");
    ASSERT_FALSE(put.has_value()) << "descriptor " << fd << " accepted " << *put << " bytes";
    EXPECT_TRUE(put.error().is_system());
    EXPECT_EQ(put.error().system_number(), EBADF);
  }
  ::close(read_only);
}

}  // namespace
}  // namespace colorpatch

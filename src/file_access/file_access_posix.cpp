// POSIX file access: open, fstat, read, write, close and errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "file_access/file_access.h"
#include "file_access/file_system_calls.h"

namespace colorpatch {
namespace {

int fd_of(std::intptr_t file) { return static_cast<int>(file); }

IoFailure last_failure() { return IoFailure::from_system(errno); }

}  // namespace

bool path_exists(std::string_view path) {
  const std::string terminated(path);
  // No access of either kind is asked, where the system has a way to say so.
#ifdef O_PATH
  const int flags = O_PATH | O_CLOEXEC;
#else
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif
  const int fd = ::open(terminated.c_str(), flags);
  if (fd < 0) return false;
  struct stat info;
  const bool known = ::fstat(fd, &info) == 0;
  ::close(fd);
  return known;
}

std::expected<FileHandle, IoFailure> create_output(std::string_view path) {
  const std::string terminated(path);
  const int fd = ::open(terminated.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_failure());
  return FileHandle(fd);
}

std::expected<FileHandle, IoFailure> open_input(std::string_view path) {
  const std::string terminated(path);
  const int fd = ::open(terminated.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_failure());
  return FileHandle(fd);
}

// A packet is one page at most, and PIPE_BUF bytes are always written as one.
std::size_t least_read_room(std::intptr_t file) {
  struct stat info;
  if (::fstat(fd_of(file), &info) == 0 && !S_ISFIFO(info.st_mode)) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return std::max<std::size_t>(PIPE_BUF, page > 0 ? static_cast<std::size_t>(page) : 0);
}

std::expected<std::size_t, IoFailure> system_read(std::intptr_t file, std::uint8_t* into,
                                                  std::size_t size) {
  const ssize_t got = ::read(fd_of(file), into, request_size(size));
  if (got < 0) return std::unexpected(last_failure());
  return static_cast<std::size_t>(got);
}

std::expected<std::size_t, IoFailure> system_write(std::intptr_t file, const std::uint8_t* from,
                                                   std::size_t size) {
  const ssize_t put = ::write(fd_of(file), from, request_size(size));
  if (put < 0) return std::unexpected(last_failure());
  return static_cast<std::size_t>(put);
}

// Never asked again after EINTR: on Linux the descriptor is released whatever close says.
std::expected<void, IoFailure> system_close(std::intptr_t file) {
  if (::close(fd_of(file)) != 0) return std::unexpected(last_failure());
  return {};
}

}  // namespace colorpatch

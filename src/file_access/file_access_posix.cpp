// POSIX file access: open, fstat, read, write, close and errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "file_access/file_access.h"
#include "file_access/file_system.h"

namespace colorpatch {
namespace {

int fd_of(FileHandle::Native file) { return static_cast<int>(file); }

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

ReadRequest system_read(FileHandle::Native file, std::uint8_t* into, std::size_t size) {
  const ssize_t got = ::read(fd_of(file), into, size);
  if (got < 0) return std::unexpected(last_failure());
  return static_cast<std::size_t>(got);
}

WriteRequest system_write(FileHandle::Native file, const std::uint8_t* from, std::size_t size) {
  const ssize_t put = ::write(fd_of(file), from, size);
  if (put < 0) return std::unexpected(last_failure());
  return static_cast<std::size_t>(put);
}

void system_close(FileHandle::Native file) { ::close(fd_of(file)); }

std::uint8_t* system_reallocate(std::uint8_t* block, std::size_t /*old_capacity*/,
                                std::size_t new_capacity) {
  return static_cast<std::uint8_t*>(std::realloc(block, new_capacity));
}

void system_free(std::uint8_t* block, std::size_t /*capacity*/) { std::free(block); }

}  // namespace colorpatch

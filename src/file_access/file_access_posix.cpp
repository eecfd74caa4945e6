// POSIX file access: open, fstat, read, write, close and errno.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

std::expected<std::size_t, IoFailure> system_write(FileHandle::Native file,
                                                   const std::uint8_t* from, std::size_t size) {
  const ssize_t put = ::write(fd_of(file), from, size);
  if (put < 0) return std::unexpected(last_failure());
  return static_cast<std::size_t>(put);
}

// Never asked again after EINTR: on Linux the descriptor is released whatever close says.
std::expected<void, IoFailure> system_close(FileHandle::Native file) {
  if (::close(fd_of(file)) != 0) return std::unexpected(last_failure());
  return {};
}

namespace {

// Blocks from this capacity on are mappings of their own; smaller ones live on the heap.
constexpr std::size_t MAPPED_FROM = std::size_t{1} << 20;

std::size_t mapped_size(std::size_t capacity) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (capacity + page - 1) / page * page;
}

}  // namespace

// A mapped block grows by mremap, which moves its pages instead of copying them, so the old and new
// blocks are never held at once. It is advised to use huge pages, which cuts the cost of touching
// fresh memory.
std::uint8_t* system_reallocate(std::uint8_t* block, std::size_t old_capacity,
                                std::size_t new_capacity) {
  if (new_capacity < MAPPED_FROM) {
    return static_cast<std::uint8_t*>(std::realloc(block, new_capacity));
  }
  void* grown = nullptr;
  if (old_capacity >= MAPPED_FROM) {
    grown = ::mremap(block, mapped_size(old_capacity), mapped_size(new_capacity), MREMAP_MAYMOVE);
  } else {
    grown = ::mmap(nullptr, mapped_size(new_capacity), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED && block != nullptr) {
      std::memcpy(grown, block, old_capacity);
      std::free(block);
    }
  }
  if (grown == MAP_FAILED) return nullptr;
  // Only advice: a system that declines it leaves the block as it is.
  (void)::madvise(grown, mapped_size(new_capacity), MADV_HUGEPAGE);
  return static_cast<std::uint8_t*>(grown);
}

void system_free(std::uint8_t* block, std::size_t capacity) {
  if (capacity >= MAPPED_FROM) {
    ::munmap(block, mapped_size(capacity));
  } else {
    std::free(block);
  }
}

}  // namespace colorpatch

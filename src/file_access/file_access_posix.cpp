// POSIX file access: open, fstat, read, close and errno; the read loop over a descriptor. The
// output's write is write_whole_output.cpp's, over streams/file_sink_posix.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "file_access/file_access.h"
#include "file_access/read_all.h"
#include "streams/byte_sink.h"

namespace colorpatch {
namespace {

int fd_of(std::intptr_t file) { return static_cast<int>(file); }

IoFailure last_failure() { return IoFailure::from_system(errno); }

// The read loop's source: each request one system call.
class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}

  std::expected<std::size_t, IoFailure> read_some(std::span<std::uint8_t> room) override {
    const ssize_t got = ::read(fd_, room.data(), request_size(room.size()));
    if (got < 0) return std::unexpected(last_failure());
    return static_cast<std::size_t>(got);
  }

 private:
  int fd_;
};

// The free room that each read request on `fd` must have so that no byte is lost: a pipe in packet
// mode drops what a request has no room for, so a pipe, or a file whose kind cannot be told, needs
// room for a whole packet; other files need none. A packet is one page at most, and PIPE_BUF
// bytes are always written as one.
// `info` is the file's fstat before the first read, or null where that failed.
std::size_t least_read_room(const struct stat* info) {
  if (info != nullptr && !S_ISFIFO(info->st_mode)) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return std::max<std::size_t>(PIPE_BUF, page > 0 ? static_cast<std::size_t>(page) : 0);
}

// The change time is compared too: a writer can set the size and the modification time back to
// what they were, never the change time.
bool same_version(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
         before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
         before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

}  // namespace

bool path_exists(std::string_view path) {
  const std::string terminated(path);
  // No access of either kind is asked, where the system has a way to say so. A terminal opened
  // for reading never becomes the controlling terminal.
#ifdef O_PATH
  const int flags = O_PATH | O_CLOEXEC;
#else
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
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
  // A terminal as the input never becomes the controlling terminal of a tool started without
  // one: its hangup or its ^C would then end the tool by a signal.
  const int fd = ::open(terminated.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_failure());
  return FileHandle(fd);
}

std::expected<void, IoFailure> refuse_own_output(const FileHandle& input,
                                                 const FileHandle& output) {
  struct stat in;
  struct stat out;
  if (::fstat(fd_of(input.native()), &in) != 0 || ::fstat(fd_of(output.native()), &out) != 0 ||
      in.st_dev != out.st_dev || in.st_ino != out.st_ino) {
    return {};
  }
  return std::unexpected(IoFailure::from_system(ENOENT));
}

// One fstat before the first read tells the kind of the file and, for a regular file, its first
// look.
std::expected<InputBuffer, IoFailure> read_whole_input(const FileHandle& input) {
  const int fd = fd_of(input.native());
  struct stat before;
  const bool known = ::fstat(fd, &before) == 0;
  DescriptorSource source(fd);
  auto buffer = read_all(source, least_read_room(known ? &before : nullptr));
  if (!buffer || !known || !S_ISREG(before.st_mode)) return buffer;
  struct stat after;
  if (::fstat(fd, &after) != 0) return std::unexpected(last_failure());
  if (!same_version(before, after)) return std::unexpected(IoFailure::input_changed());
  return buffer;
}

// Never asked again after EINTR: on Linux the descriptor is released whatever close says.
std::expected<void, IoFailure> close_file(FileHandle file) {
  if (!file.is_open()) return {};
  if (::close(fd_of(file.release())) != 0) return std::unexpected(last_failure());
  return {};
}

}  // namespace colorpatch

// Windows file access: CreateFileW, GetFileInformationByHandle(Ex), ReadFile, GetFileType,
// PeekNamedPipe, CloseHandle and GetLastError; the read loop over a handle. The output's write is
// write_whole_output.cpp's, over streams/file_sink_windows.cpp.
#include <windows.h>

#include <cstring>
#include <expected>
#include <optional>
#include <string>

#include "file_access/file_access.h"
#include "file_access/open_arguments.h"
#include "file_access/read_all.h"
#include "streams/byte_sink.h"
#include "text/utf16.h"

namespace colorpatch {

static_assert(OPEN_ACCESS_WRITE == GENERIC_WRITE && OPEN_ACCESS_READ == GENERIC_READ);
static_assert(OPEN_SHARE_ALL == (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
static_assert(OPEN_DISPOSITION_CREATE_NEW == CREATE_NEW &&
              OPEN_DISPOSITION_EXISTING == OPEN_EXISTING);
static_assert(OPEN_FLAG_BACKUP_SEMANTICS == FILE_FLAG_BACKUP_SEMANTICS &&
              OPEN_FLAG_OPEN_REPARSE_POINT == FILE_FLAG_OPEN_REPARSE_POINT);

namespace {

HANDLE handle_of(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// The system's error number read as signed 32 bits.
IoFailure failure_of(DWORD error) {
  return IoFailure::from_system(static_cast<std::int32_t>(error));
}

// GetLastError's failure; to be called right after the failed call.
IoFailure last_failure() { return failure_of(::GetLastError()); }

static_assert(MAX_REQUEST <= MAXDWORD);

// One request's size as ReadFile takes it.
DWORD request_units(std::size_t size) { return static_cast<DWORD>(request_size(size)); }

// One CreateFileW call with the purpose's arguments, on the path as UTF-16 with one zero unit.
std::expected<HANDLE, IoFailure> open_path(std::string_view path, OpenPurpose purpose) {
  const std::optional<std::u16string> units = utf8_to_utf16(path);
  // Paths from the command line are always valid text; this guards other callers.
  if (!units) return std::unexpected(IoFailure::from_system(ERROR_NO_UNICODE_TRANSLATION));
  const std::wstring wide(units->begin(), units->end());
  const OpenArguments arguments = open_arguments(purpose);
  const HANDLE file = ::CreateFileW(wide.c_str(), arguments.access, arguments.share,
                                    /*lpSecurityAttributes=*/nullptr, arguments.disposition,
                                    arguments.flags, /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_failure());
  return file;
}

std::expected<FileHandle, IoFailure> open_file(std::string_view path, OpenPurpose purpose) {
  const std::expected<HANDLE, IoFailure> file = open_path(path, purpose);
  if (!file) return std::unexpected(file.error());
  return FileHandle(reinterpret_cast<FileHandle::Native>(*file));
}

// The least free room of each read request on a pipe, or on an input whose type cannot be told:
// wine's view of a Unix FIFO whose writer is in packet mode gives one packet (a page at most) a
// request and drops what the request has no room for. A Windows pipe read in byte mode keeps what
// does not fit, so the room costs nothing there.
constexpr std::size_t PIPE_READ_ROOM = 4096;

// What the input's type says of how it is read.
enum class InputKind { Disk, MaybePipe, Other };

// A pipe, or an input whose type cannot be told, may be a pipe.
InputKind input_kind(HANDLE file) {
  ::SetLastError(NO_ERROR);
  const DWORD type = ::GetFileType(file);
  if (type == FILE_TYPE_DISK) return InputKind::Disk;
  if (type == FILE_TYPE_PIPE || (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)) {
    return InputKind::MaybePipe;
  }
  return InputKind::Other;
}

// The same size and last write time.
bool same_version(const BY_HANDLE_FILE_INFORMATION& before,
                  const BY_HANDLE_FILE_INFORMATION& after) {
  return before.nFileSizeHigh == after.nFileSizeHigh && before.nFileSizeLow == after.nFileSizeLow &&
         before.ftLastWriteTime.dwHighDateTime == after.ftLastWriteTime.dwHighDateTime &&
         before.ftLastWriteTime.dwLowDateTime == after.ftLastWriteTime.dwLowDateTime;
}

// The volume and the file's identifier on it. FileIdInfo needs no access right of the handle,
// so it serves the output's write-only handle too (GetFileInformationByHandle would ask for
// FILE_READ_ATTRIBUTES, which GENERIC_WRITE does not give).
bool file_identity(HANDLE file, FILE_ID_INFO& identity) {
  return ::GetFileInformationByHandleEx(file, FileIdInfo, &identity, sizeof identity) != 0;
}

// The read loop's source: each request one ReadFile. A Windows pipe ends with a failed read,
// ERROR_BROKEN_PIPE once its writer has gone or ERROR_NO_DATA as it closes: that read delivers 0
// bytes, the end. On a pipe (`pipe`: the input is one or may be one) a read of 0 bytes can be an
// empty message or write: it is asked again for as long as the pipe can be peeked, which stops once
// its writer has gone or where it is no real pipe (wine's view of a Unix FIFO gives 0 bytes at its
// end for ever).
class HandleSource final : public ByteSource {
 public:
  HandleSource(HANDLE file, bool pipe) : file_(file), pipe_(pipe) {}

  std::expected<std::size_t, IoFailure> read_some(std::span<std::uint8_t> room) override {
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(file_, room.data(), request_units(room.size()), &got,
                      /*lpOverlapped=*/nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) return 0;
        return std::unexpected(failure_of(error));
      }
      if (got != 0 || !pipe_goes_on()) return static_cast<std::size_t>(got);
    }
  }

 private:
  bool pipe_goes_on() const {
    if (!pipe_) return false;
    DWORD available = 0;
    return ::PeekNamedPipe(file_, /*lpBuffer=*/nullptr, 0, /*lpBytesRead=*/nullptr, &available,
                           /*lpBytesLeftThisMessage=*/nullptr) != 0;
  }

  HANDLE file_;
  bool pipe_;
};

}  // namespace

bool path_exists(std::string_view path) {
  const std::expected<HANDLE, IoFailure> file = open_path(path, OpenPurpose::PathExists);
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = ::GetFileInformationByHandle(*file, &information) != 0;
  ::CloseHandle(*file);
  return known;
}

std::expected<FileHandle, IoFailure> create_output(std::string_view path) {
  return open_file(path, OpenPurpose::CreateOutput);
}

std::expected<FileHandle, IoFailure> open_input(std::string_view path) {
  return open_file(path, OpenPurpose::OpenInput);
}

std::expected<void, IoFailure> refuse_own_output(const FileHandle& input,
                                                 const FileHandle& output) {
  FILE_ID_INFO in;
  FILE_ID_INFO out;
  if (!file_identity(handle_of(input.native()), in) ||
      !file_identity(handle_of(output.native()), out) ||
      in.VolumeSerialNumber != out.VolumeSerialNumber ||
      std::memcmp(&in.FileId, &out.FileId, sizeof in.FileId) != 0) {
    return {};
  }
  return std::unexpected(failure_of(ERROR_FILE_NOT_FOUND));
}

// The input's type is asked once, before the first read: on a pipe, or where the type cannot be
// told, every request has PIPE_READ_ROOM bytes of free room; a disk file is looked at before the
// first read and after the last.
std::expected<InputBuffer, IoFailure> read_whole_input(const FileHandle& input) {
  const HANDLE file = handle_of(input.native());
  const InputKind kind = input_kind(file);
  const bool pipe = kind == InputKind::MaybePipe;
  BY_HANDLE_FILE_INFORMATION before;
  const bool looked = kind == InputKind::Disk && ::GetFileInformationByHandle(file, &before) != 0;
  HandleSource source(file, pipe);
  auto buffer = read_all(source, pipe ? PIPE_READ_ROOM : 0);
  if (!buffer || !looked) return buffer;
  BY_HANDLE_FILE_INFORMATION after;
  if (!::GetFileInformationByHandle(file, &after)) return std::unexpected(last_failure());
  if (!same_version(before, after)) return std::unexpected(IoFailure::input_changed());
  return buffer;
}

std::expected<void, IoFailure> close_file(FileHandle file) {
  if (!file.is_open()) return {};
  if (!::CloseHandle(handle_of(file.release()))) return std::unexpected(last_failure());
  return {};
}

}  // namespace colorpatch

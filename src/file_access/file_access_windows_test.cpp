// The Win32 file operations on real files and pipes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "failure/io_failure.h"
#include "file_access/file_access.h"
#include "text/utf16.h"

namespace colorpatch {
namespace {

// The text must be valid UTF-8: value() throws on the empty optional that utf8_to_utf16 gives
// otherwise. The units can be copied one for one because wchar_t has 16 bits on Windows.
std::wstring wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text).value();
  return {units.begin(), units.end()};
}

std::string narrow(std::wstring_view text) {
  return utf16_to_utf8(std::u16string(text.begin(), text.end())).value();
}

// The cast is the reverse of the one handle_of makes, so the file functions get back the very
// handle the test made.
FileHandle handle_from(HANDLE handle) {
  return FileHandle(reinterpret_cast<FileHandle::Native>(handle));
}

// The file's bytes, or the failure's description.
std::string contents(const std::string& path) {
  // A failure comes back as its text, so that a comparison with the expected bytes prints the
  // reason when it does not hold.
  auto file = open_input(path);
  if (!file) return describe_failure(file.error());
  auto buffer = read_whole_input(*file);
  if (!buffer) return describe_failure(buffer.error());
  return {reinterpret_cast<const char*>(buffer->bytes().data()), buffer->size()};
}

// A fresh directory for each test, removed with what the test left in it.
class FileAccessWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // MAX_PATH + 1 units is the longest path that GetTempPathW returns. It ends with a backslash,
    // which is why the name is appended without one.
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    // The process id keeps test programs that run at the same time apart. The tick count may stand
    // still between two short tests, and the name can then be used again because TearDown has
    // removed the directory.
    const std::string name = "colorpatch-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount64());
    dir_ = narrow(temp) + name;
    ASSERT_TRUE(::CreateDirectoryW(wide(dir_).c_str(), nullptr));
  }

  // RemoveDirectoryW takes only an empty directory, so the entries go first. Only one level is
  // cleared: a folder made by a test must be empty again when the test ends.
  void TearDown() override {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(wide(dir_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring entry = wide(dir_) + L"\\" + found.cFileName;
        // The search also lists "." and "..", which are directories and must be skipped. They are
        // compared as std::wstring because comparing the array with a literal would compare
        // addresses.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
          ::DeleteFileW(entry.c_str());
        } else if (found.cFileName != std::wstring(L".") &&
                   found.cFileName != std::wstring(L"..")) {
          ::RemoveDirectoryW(entry.c_str());
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(wide(dir_).c_str());
  }

  std::string at(std::string_view name) const { return dir_ + "\\" + std::string(name); }

  // Goes through create_output, so the name must not be taken yet. A failed ASSERT here leaves
  // only this helper, and the calling test goes on.
  void make_file(std::string_view name, std::string_view bytes) const {
    auto file = create_output(at(name));
    ASSERT_TRUE(file.has_value()) << describe_failure(file.error());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ASSERT_TRUE(write_whole_output(*file, {data, bytes.size()}).has_value());
    ASSERT_TRUE(close_file(std::move(*file)).has_value());
  }

  std::string dir_;
};

TEST_F(FileAccessWindows, PathExistsForFilesAndDirectoriesOnly) {
  make_file("file.bin", "x");
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, so the folder cases depend
  // on that flag being among the arguments for OpenPurpose::PathExists.
  ASSERT_TRUE(::CreateDirectoryW(wide(at("folder")).c_str(), nullptr));
  EXPECT_TRUE(path_exists(at("file.bin")));
  EXPECT_TRUE(path_exists(at("folder")));
  EXPECT_TRUE(path_exists(dir_));
  EXPECT_FALSE(path_exists(at("missing.bin")));
  EXPECT_FALSE(path_exists(at("missing\\file.bin")));
  EXPECT_FALSE(path_exists(""));
}

// Opens the file as another program would that asks for everything and shares nothing.
bool opens_exclusively(const std::string& path) {
  // With share mode 0 the open fails while any other handle with read, write or delete access to
  // the file is open, so success means that no such handle is left.
  const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

// Opens the file as another program would that reads, writes and deletes, sharing everything.
bool opens_shared(const std::string& path) {
  // 7 is FILE_SHARE_READ, FILE_SHARE_WRITE and FILE_SHARE_DELETE together (1 + 2 + 4). The open
  // succeeds only if the handle already open shares reading, writing and deleting too.
  const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 7,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

TEST_F(FileAccessWindows, OpenFilesShareEverythingAndPathExistsKeepsNone) {
  make_file("in.bin", "x");
  EXPECT_TRUE(path_exists(at("in.bin")));
  EXPECT_TRUE(opens_exclusively(at("in.bin"))) << "path_exists closed its handle";

  auto input = open_input(at("in.bin"));
  ASSERT_TRUE(input.has_value());
  EXPECT_TRUE(opens_shared(at("in.bin")));
  // The input's own handle makes this fail, which also shows that opens_exclusively does notice an
  // open file.
  EXPECT_FALSE(opens_exclusively(at("in.bin")));
  ASSERT_TRUE(close_file(std::move(*input)).has_value());

  auto output = create_output(at("out.bin"));
  ASSERT_TRUE(output.has_value());
  EXPECT_TRUE(opens_shared(at("out.bin")));
  ASSERT_TRUE(close_file(std::move(*output)).has_value());
  EXPECT_TRUE(opens_exclusively(at("out.bin"))) << "close_file closed it";
}

TEST_F(FileAccessWindows, CreateOutputIsExclusive) {
  make_file("taken.bin", "precious");
  ASSERT_TRUE(::CreateDirectoryW(wide(at("folder")).c_str(), nullptr));
  struct Case {
    std::string path;
    std::int32_t code;
    FailureKind kind;
  };
  // 80 is ERROR_FILE_EXISTS, which CREATE_NEW gives for a directory of that name as well as for a
  // file; 3 is ERROR_PATH_NOT_FOUND, for a missing parent directory.
  const Case cases[] = {
      {at("taken.bin"), 80, FailureKind::AlreadyExists},
      {at("folder"), 80, FailureKind::AlreadyExists},
      {at("no_such_dir\\out.bin"), 3, FailureKind::NotFound},
  };
  for (const Case& c : cases) {
    auto file = create_output(c.path);
    ASSERT_FALSE(file.has_value()) << c.path;
    EXPECT_EQ(file.error().system_number(), c.code) << c.path;
    EXPECT_EQ(file.error().kind(), c.kind) << c.path;
  }
  // Reading the bytes back shows that the refused create did not truncate the file.
  EXPECT_EQ(contents(at("taken.bin")), "precious");
}

TEST_F(FileAccessWindows, CreatedOutputIsNewAndEmptyWriteOnly) {
  auto file = create_output(at("new.bin"));
  ASSERT_TRUE(file.has_value()) << describe_failure(file.error());
  EXPECT_TRUE(path_exists(at("new.bin")));
  std::uint8_t byte = 0;
  DWORD got = 0;
  EXPECT_FALSE(::ReadFile(reinterpret_cast<HANDLE>(file->native()), &byte, 1, &got, nullptr))
      << "opened for writing only";
  ASSERT_TRUE(close_file(std::move(*file)).has_value());
  EXPECT_EQ(contents(at("new.bin")), "");
}

// The output's handle is write-only: its identity is asked in a way that needs no access.
TEST_F(FileAccessWindows, TheOutputOpenedAsTheInputIsTheMissingFile) {
  auto output = create_output(at("out.bin"));
  ASSERT_TRUE(output.has_value());
  // The output is still open for writing here, so this open works only because both sides share
  // everything.
  auto same = open_input(at("out.bin"));
  ASSERT_TRUE(same.has_value());
  const auto refused = refuse_own_output(*same, *output);
  // refuse_own_output lets the input pass when an identity cannot be had, so a refusal also proves
  // that FileIdInfo could be read through the write-only handle.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), IoFailure::from_system(ERROR_FILE_NOT_FOUND));

  make_file("in.bin", "x");
  auto other = open_input(at("in.bin"));
  ASSERT_TRUE(other.has_value());
  // Both files lie in one directory and so on one volume: the serial numbers agree and the file
  // identifiers alone tell them apart.
  EXPECT_TRUE(refuse_own_output(*other, *output).has_value());
}

TEST_F(FileAccessWindows, OpenInputFailures) {
  ASSERT_TRUE(::CreateDirectoryW(wide(at("folder")).c_str(), nullptr));
  struct Case {
    std::string path;
    std::int32_t code;
    FailureKind kind;
  };
  // 2 is ERROR_FILE_NOT_FOUND, when only the last name is missing; 3 is ERROR_PATH_NOT_FOUND, when
  // a directory before it is; 5 is ERROR_ACCESS_DENIED, for a directory opened like a plain file.
  const Case cases[] = {
      {at("missing.bin"), 2, FailureKind::NotFound},
      {at("no_such_dir\\in.bin"), 3, FailureKind::NotFound},
      {at("folder"), 5, FailureKind::PermissionDenied},
  };
  for (const Case& c : cases) {
    auto file = open_input(c.path);
    ASSERT_FALSE(file.has_value()) << c.path;
    EXPECT_EQ(file.error().system_number(), c.code) << c.path;
    EXPECT_EQ(file.error().kind(), c.kind) << c.path;
  }
  EXPECT_FALSE(path_exists(at("missing.bin"))) << "never creates";
}

TEST_F(FileAccessWindows, WholeFileRoundTripsAtTheCapacities) {
  // By next_capacity an empty buffer grows to 32 bytes and a full one of 32 to 64. Lengths 32 and
  // 64 thus fill a capacity exactly, 33 is the first to need the second step, and 70000 takes many
  // doublings.
  for (const std::size_t length : {0, 1, 32, 33, 64, 1000, 70000}) {
    std::string bytes;
    // The bytes depend on position and length: for length 33 they start 33, 40, 47. As 7 and 256
    // share no factor, any 256 bytes in a row hold every value once, zero and line ends included.
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(i * 7 + length);
    const std::string name = "round" + std::to_string(length) + ".bin";
    make_file(name, bytes);
    EXPECT_EQ(contents(at(name)), bytes) << length;
  }
}

TEST_F(FileAccessWindows, NamesBeyondAsciiReachTheSystemAsUtf16) {
  // é, a combining accent and U+1F600, which takes a surrogate pair.
  const std::string name = "caf\xc3\xa9 e\xcc\x81 \xf0\x9f\x98\x80.bin";
  make_file(name, "text");
  // The name is spelled out in UTF-16 and looked up by the system directly, so a conversion error
  // that create_output and open_input shared would still show. The e and its accent must stay two
  // units, not be composed into one.
  const std::wstring expected = wide(dir_) + L"\\caf\u00e9 e\u0301 \U0001F600.bin";
  EXPECT_NE(::GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(path_exists(at(name)));
  EXPECT_EQ(contents(at(name)), "text");
}

TEST_F(FileAccessWindows, AFailedCloseIsGivenBackWithTheSystemsNumber) {
  auto file = create_output(at("out.bin"));
  ASSERT_TRUE(file.has_value()) << describe_failure(file.error());
  // Closed behind the handle's back, so that CloseHandle itself fails with ERROR_INVALID_HANDLE.
  ASSERT_TRUE(::CloseHandle(reinterpret_cast<HANDLE>(file->native())));
  // close_file releases the handle from the FileHandle before it calls CloseHandle, so a failed
  // close is not tried a second time.
  const auto closed = close_file(std::move(*file));
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), IoFailure::from_system(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(close_file(FileHandle()).has_value()) << "a handle that is not open closes nothing";
}

TEST(FileAccessWindowsPipes, ReadingEndsNormallyWhenTheWriterHasGone) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
  const std::string sent(100, 'p');
  DWORD put = 0;
  // The 100 bytes must fit the pipe's buffer, as nothing reads yet. The writer is closed before
  // the read because this one thread would otherwise wait for ever for more. What was written
  // stays readable, and then ReadFile fails with ERROR_BROKEN_PIPE, which HandleSource turns into
  // the end.
  ASSERT_TRUE(::WriteFile(writer, sent.data(), static_cast<DWORD>(sent.size()), &put, nullptr));
  ::CloseHandle(writer);
  const FileHandle input = handle_from(reader);
  auto buffer = read_whole_input(input);
  ASSERT_TRUE(buffer.has_value()) << describe_failure(buffer.error());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->bytes().data()), buffer->size()),
            sent);
}

TEST(FileAccessWindowsPipes, WritingToAPipeWithoutReaderFails) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
  ::CloseHandle(reader);
  const FileHandle output = handle_from(writer);
  const std::uint8_t bytes[] = {1, 2, 3};
  const auto written = write_whole_output(output, bytes);
  ASSERT_FALSE(written.has_value());
  // 232 is ERROR_NO_DATA. HandleSource takes the same number as the normal end of a read, but for
  // a write it means that the bytes were not delivered.
  EXPECT_EQ(written.error().system_number(), 232);
  EXPECT_EQ(written.error().kind(), FailureKind::BrokenPipe);
}

// A named pipe's server end, outbound, with the tool's input open on its client end.
class FileAccessWindowsNamedPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "\\\\.\\pipe\\colorpatch-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount64());
    // The server only writes and the client only reads. The buffer of 65536 bytes is asked for so
    // that SetUp can write all 5003 bytes before anything reads them.
    server_ = ::CreateNamedPipeW(wide(path_).c_str(), PIPE_ACCESS_OUTBOUND,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE) << ::GetLastError();
    auto input = open_input(path_);
    ASSERT_TRUE(input.has_value()) << describe_failure(input.error());
    input_ = std::move(*input);
    // The client is already connected, so this call does not wait. It then returns zero with
    // ERROR_PIPE_CONNECTED, which counts as success.
    const BOOL connected = ::ConnectNamedPipe(server_, nullptr);
    ASSERT_TRUE(connected || ::GetLastError() == ERROR_PIPE_CONNECTED) << ::GetLastError();
    DWORD put = 0;
    ASSERT_TRUE(
        ::WriteFile(server_, sent_.data(), static_cast<DWORD>(sent_.size()), &put, nullptr));
    ASSERT_EQ(put, sent_.size());
  }
  void TearDown() override {
    if (server_ != INVALID_HANDLE_VALUE) ::CloseHandle(server_);
  }

  std::string path_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  FileHandle input_;
  // 5003 bytes, more than the 4096 of PIPE_READ_ROOM; the different tail shows that the last bytes
  // arrived.
  const std::string sent_ = std::string(5000, 'n') + "end";
};

TEST_F(FileAccessWindowsNamedPipe, AServerThatClosesEndsTheInputWithWhatArrived) {
  ::CloseHandle(server_);
  // Keeps TearDown from closing the handle a second time.
  server_ = INVALID_HANDLE_VALUE;
  auto buffer = read_whole_input(input_);
  ASSERT_TRUE(buffer.has_value()) << describe_failure(buffer.error());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->bytes().data()), buffer->size()),
            sent_);
}

TEST_F(FileAccessWindowsNamedPipe, AServerThatDisconnectsIsAFailure) {
  // The system discards what was not read yet, so the input is incomplete: not an end of file.
  ASSERT_TRUE(::DisconnectNamedPipe(server_));
  const auto buffer = read_whole_input(input_);
  ASSERT_FALSE(buffer.has_value());
  // HandleSource takes only ERROR_BROKEN_PIPE and ERROR_NO_DATA as the end, so this error is
  // passed on and no partial buffer is returned.
  EXPECT_EQ(buffer.error(), IoFailure::from_system(ERROR_PIPE_NOT_CONNECTED));
  EXPECT_EQ(buffer.error().kind(), FailureKind::Uncategorized);
}

}  // namespace
}  // namespace colorpatch

// A test-only named pipe server: serves a file's bytes to one client as messages of the given
// sizes, 0 being an empty message, then waits until the client has read them all and closes.
//
//   pipe_server.exe \\.\pipe\NAME FILE SIZE...
//
// Prints "ready" and a line end once the pipe can be opened; exits 0 when every message was read,
// non-zero with a line on standard error when a call failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "pipe_server: %s failed with error %lu\n", what, ::GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pipe_server PIPE FILE SIZE...\n");
    return 2;
  }
  std::vector<char> data;
  if (FILE* file = _wfopen(argv[2], L"rb")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
      data.insert(data.end(), chunk, chunk + n);
    }
    std::fclose(file);
  } else {
    std::fprintf(stderr, "pipe_server: cannot read the file\n");
    return 1;
  }

  const HANDLE pipe = ::CreateNamedPipeW(argv[1], PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                         /*nMaxInstances=*/1, /*nOutBufferSize=*/65536,
                                         /*nInBufferSize=*/0, /*nDefaultTimeOut=*/0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return fail("CreateNamedPipeW");
  std::printf("ready\n");
  std::fflush(stdout);
  if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
    return fail("ConnectNamedPipe");
  }
  std::size_t at = 0;
  for (int i = 3; i < argc; ++i) {
    const std::size_t size = std::wcstoul(argv[i], nullptr, 10);
    if (size > data.size() - at) {
      std::fprintf(stderr, "pipe_server: the sizes add up to more than the file\n");
      return 2;
    }
    DWORD put = 0;
    if (!::WriteFile(pipe, data.data() + at, static_cast<DWORD>(size), &put, nullptr) ||
        put != size) {
      return fail("WriteFile");
    }
    at += size;
  }
  // Closing at once could drop what the client has not read yet.
  if (!::FlushFileBuffers(pipe)) return fail("FlushFileBuffers");
  ::CloseHandle(pipe);
  return at == data.size() ? 0 : 2;
}

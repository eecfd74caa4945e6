// The Windows entry in a real process, started the way a Windows program starts it: with a UTF-16
// command line that may hold what no UTF-8 text can, an unpaired surrogate.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>

#ifndef COLORPATCH_EXE
#error "COLORPATCH_EXE must name the built colorpatch.exe"
#endif
#ifndef COLORPATCH_VERSION
#error "COLORPATCH_VERSION must give the project's version"
#endif

namespace colorpatch {
namespace {

std::wstring tool_path() {
  const std::string path = COLORPATCH_EXE;
  std::wstring wide(path.begin(), path.end());
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

struct Outcome {
  DWORD status = 0;
  std::string output;  // standard output and standard error together
};

// Runs the tool in `dir` with the command line, both streams on one pipe.
Outcome run_command_line(std::wstring command, const std::wstring& dir) {
  Outcome outcome;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  EXPECT_TRUE(::CreatePipe(&reader, &writer, &inherited, 0));
  ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer;
  startup.hStdError = writer;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(tool_path().c_str(), command.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, dir.c_str(), &startup, &process);
  EXPECT_TRUE(started) << ::GetLastError();
  ::CloseHandle(writer);
  if (started) {
    char chunk[256];
    DWORD got = 0;
    while (::ReadFile(reader, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      outcome.output.append(chunk, got);
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &outcome.status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  ::CloseHandle(reader);
  return outcome;
}

// Runs the tool in `dir` with the arguments after its name.
Outcome run_tool(const std::wstring& arguments, const std::wstring& dir) {
  return run_command_line(L"\"" + tool_path() + L"\" " + arguments, dir);
}

class EntryWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    dir_ = std::wstring(temp) + L"colorpatch-entry-" + std::to_wstring(::GetCurrentProcessId()) +
           L"-" + std::to_wstring(::GetTickCount64());
    ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
  }
  void TearDown() override {
    for (const wchar_t* name : {L"in.bin", L"out.bin"})
      ::DeleteFileW((dir_ + L"\\" + name).c_str());
    ::RemoveDirectoryW(dir_.c_str());
  }

  bool exists(const wchar_t* name) const {
    return ::GetFileAttributesW((dir_ + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::wstring dir_;
};

TEST_F(EntryWindows, AWordWithAnUnpairedSurrogateIsRefusedWithNoFileTouched) {
  struct Case {
    std::wstring arguments;
    std::string message;
  };
  const Case cases[] = {
      {L"FF8000FF in\xD800.bin out.bin", "input is not valid UTF-8 text\n"},
      {L"FF8000FF in.bin out\xDC00.bin", "output is not valid UTF-8 text\n"},
      {L"FF80\xD83D"
       L"00 in.bin out.bin",
       "hexcolor is not valid UTF-8 text\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run_tool(c.arguments, dir_);
    EXPECT_EQ(outcome.status, 1u);
    EXPECT_EQ(outcome.output, c.message);
    EXPECT_FALSE(exists(L"out.bin"));
  }
}

TEST_F(EntryWindows, TooFewWordsGiveTheUsageWhateverTheyHold) {
  // The count comes before the words' text is looked at.
  for (const wchar_t* words : {L"FF80\xD83D", L"FF8000FF in\xDC00.bin"}) {
    const Outcome outcome = run_command_line(std::wstring(L"cp.exe ") + words, dir_);
    EXPECT_EQ(outcome.status, 1u);
    EXPECT_EQ(outcome.output, "Usage: cp.exe <hexcolor> <input> <output> \n\n");
    EXPECT_FALSE(exists(L"out.bin"));
  }
}

TEST_F(EntryWindows, TheProgramNameIsShownWithAnUnpairedSurrogateReplaced) {
  // The command line's first word is the name the program is told, whatever file it runs from.
  const Outcome outcome = run_command_line(L"cp\xD800.exe FF8000FF", dir_);
  EXPECT_EQ(outcome.status, 1u);
  EXPECT_EQ(outcome.output, "Usage: cp\xef\xbf\xbd.exe <hexcolor> <input> <output> \n\n");
  EXPECT_FALSE(exists(L"out.bin"));
}

TEST_F(EntryWindows, WordsAfterTheThirdAreNeverLookedAt) {
  const Outcome outcome = run_tool(L"FF8000FF in.bin out.bin extra\xD800", dir_);
  // The words are fine, so the run goes on to the missing input.
  EXPECT_EQ(outcome.status, 1u);
  EXPECT_EQ(outcome.output.rfind("Error: Os { code: 2, kind: NotFound, message: \"", 0), 0u)
      << outcome.output;
  EXPECT_TRUE(exists(L"out.bin"));
}

TEST_F(EntryWindows, QuotedWordsBeyondAsciiAsTheSystemSplitsThem) {
  // One quoted word with a blank, an accent and a character of a surrogate pair, shown as UTF-8.
  const std::wstring name = L"caf\u00e9 \U0001F600.bin";
  const HANDLE file = ::CreateFileW((dir_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  const Outcome outcome = run_tool(L"FF8000FF in.bin \"" + name + L"\"", dir_);
  ::DeleteFileW((dir_ + L"\\" + name).c_str());
  EXPECT_EQ(outcome.status, 1u);
  EXPECT_EQ(outcome.output, "file already exists: \"caf\xc3\xa9 \xf0\x9f\x98\x80.bin\"\n");
}

TEST_F(EntryWindows, WordsAreSplitByTheCRuntimesRulesWithNoWildcards) {
  // The color word comes back unchanged in the wrong-length message, so it shows the split.
  struct Case {
    std::wstring color;
    std::string word;
  };
  const Case cases[] = {
      {L"\"a b\"", "a b"},     {L"a\\\"b", "a\"b"},
      {L"a\\\\b", "a\\\\b"},   {L"a\\\\\\\\\"b c\"", "a\\\\b c"},
      {L"\"a\"\"b\"", "a\"b"}, {L"\"\"\"a\"", "\"a"},
      {L"\"ab\"\"\"", "ab\""}, {L"*.bin", "*.bin"},
  };
  const HANDLE file = ::CreateFileW((dir_ + L"\\in.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  for (const Case& c : cases) {
    const Outcome outcome = run_tool(c.color + L" in.bin out.bin", dir_);
    EXPECT_EQ(outcome.status, 3u);
    EXPECT_EQ(outcome.output, "color must be in format: rrggbbaa, got: " + c.word + "\n")
        << std::string(c.color.begin(), c.color.end());
    EXPECT_FALSE(exists(L"out.bin"));
  }
}

// The exe's resource of the type and number, as bytes; empty if it has none.
std::string resource_of(HMODULE module, LPCWSTR type, WORD number) {
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(number), type);
  if (found == nullptr) return {};
  const HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded == nullptr ? nullptr : ::LockResource(loaded);
  if (data == nullptr) return {};
  return {static_cast<const char*>(data), ::SizeofResource(module, found)};
}

std::string utf16_bytes(std::wstring_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)};
}

TEST(EntryWindowsResources, TheExeCarriesItsManifestAndVersion) {
  const HMODULE exe = ::LoadLibraryExW(tool_path().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr) << ::GetLastError();
  const std::string manifest = resource_of(exe, MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST
  const std::string version = resource_of(exe, MAKEINTRESOURCEW(16), 1);   // RT_VERSION
  ::FreeLibrary(exe);

  for (const char* part : {"<ws2:longPathAware>true</ws2:longPathAware>",
                           "<requestedExecutionLevel level=\"asInvoker\"",
                           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part << " in\n" << manifest;
  }
  const std::string release(COLORPATCH_VERSION);
  const std::wstring wide_release(release.begin(), release.end());
  for (const std::wstring_view key : {L"FileVersion", L"ProductVersion"}) {
    const std::size_t at = version.find(utf16_bytes(key));
    ASSERT_NE(at, std::string::npos) << "no " << std::string(key.begin(), key.end());
    EXPECT_NE(version.find(utf16_bytes(wide_release), at), std::string::npos);
  }
  for (const std::wstring_view key : {L"ProductName", L"colorpatch", L"LegalCopyright"}) {
    EXPECT_NE(version.find(utf16_bytes(key)), std::string::npos)
        << std::string(key.begin(), key.end());
  }
}

}  // namespace
}  // namespace colorpatch

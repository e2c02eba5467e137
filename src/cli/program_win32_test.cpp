// The built program under the system, run the way a shell runs it: what its standard streams
// carry and how it takes its command line.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/test_temp_dir.hpp"

namespace vistrel::cli {
namespace {

// The program and the probe child are built beside this test executable.
std::wstring beside_tests(std::wstring_view name) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path.append(name);
}

std::wstring quoted(const std::wstring& word) { return L"\"" + word + L"\""; }

class Pipe {
 public:
  Pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    EXPECT_TRUE(CreatePipe(&read_, &write_, &inherit, 0));
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_write();
    CloseHandle(read_);
  }
  HANDLE write_end() const { return write_; }
  void close_write() {
    if (write_ != nullptr) CloseHandle(std::exchange(write_, nullptr));
  }
  std::string read_all() const {
    std::string bytes;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(read_, buffer, sizeof(buffer), &count, nullptr) && count > 0) {
      bytes.append(buffer, count);
    }
    return bytes;
  }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

struct ProgramRun {
  DWORD status = 0;
  std::string out;
  std::string err;
};

// Runs vistrel with `arguments` as its command line after the program name.
ProgramRun run_vistrel(const std::wstring& arguments) {
  std::wstring command_line = quoted(beside_tests(L"vistrel.exe")) + L" " + arguments;
  Pipe out;
  Pipe err;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.write_end();
  startup.hStdError = err.write_end();
  PROCESS_INFORMATION process{};
  ProgramRun run;
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "vistrel.exe did not start: " << GetLastError();
    return run;
  }
  out.close_write();
  err.close_write();
  std::thread err_reader([&] { run.err = err.read_all(); });
  run.out = out.read_all();
  err_reader.join();
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  GetExitCodeProcess(process.hProcess, &run.status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

std::wstring store_option(const base::TestTempDir& store) {
  return L"--store " + quoted(store.path().native());
}

TEST(ProgramWin32, MirrorsTheRunChildsErrorBytesUnchanged) {
  base::TestTempDir store;
  ProgramRun run = run_vistrel(L"run " + store_option(store) + L" -- " +
                               quoted(beside_tests(L"vistrel_spawn_probe.exe")) + L" err:out-crlf");
  EXPECT_EQ(run.status, 0u) << run.err;
  // The probe's own runtime ends its line with CR LF; the mirror adds nothing.
  EXPECT_NE(run.err.find("out-crlf\r\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\r\r\n"), std::string::npos) << run.err;
}

TEST(ProgramWin32, EndsMessageLinesWithALineFeedAlone) {
  base::TestTempDir store;
  struct Case {
    std::wstring arguments;
    DWORD status;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {L"see --no-such-option", 2, "error: unexpected argument '--no-such-option' found"},
      {L"diff no-such-id other-id " + store_option(store), 1, "error: "},
  };
  for (const auto& c : cases) {
    ProgramRun run = run_vistrel(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.rfind(c.first_line, 0), 0u) << run.err;
    EXPECT_NE(run.err.find('\n'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
  }
}

TEST(ProgramWin32, RefusesAnArgumentThatIsNotValidUtf16) {
  base::TestTempDir store;
  const std::wstring lone_surrogate(1, wchar_t(0xD800));
  const std::wstring probe = quoted(beside_tests(L"vistrel_spawn_probe.exe"));
  const std::vector<std::wstring> cases = {
      L"see " + quoted(L"title" + lone_surrogate),
      L"see --log " + quoted(L"app" + lone_surrogate + L".log"),
      L"capture --out " + quoted(L"out" + lone_surrogate + L".json") + L" " + store_option(store),
      L"run " + store_option(store) + L" -- " + probe + L" args " + lone_surrogate,
  };
  for (const auto& arguments : cases) {
    ProgramRun run = run_vistrel(arguments);
    EXPECT_EQ(run.status, 2u) << run.err;
    EXPECT_EQ(run.err.rfind("error: invalid UTF-8 was detected in one or more arguments\n", 0), 0u)
        << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The manifest the loader would read from the program file, or "" when it has none.
std::string embedded_manifest(const std::wstring& program) {
  HMODULE image = LoadLibraryExW(program.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return {};
  std::string text;
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  HGLOBAL loaded = found != nullptr ? LoadResource(image, found) : nullptr;
  if (loaded != nullptr) {
    text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(image, found));
  }
  FreeLibrary(image);
  return text;
}

TEST(ProgramWin32, CarriesItsApplicationManifest) {
  std::string manifest = embedded_manifest(beside_tests(L"vistrel.exe"));
  ASSERT_FALSE(manifest.empty());
  for (const char* setting : {
           R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">)"
           R"(PerMonitorV2</dpiAwareness>)",
           R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">)"
           R"(true</longPathAware>)",
           R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
       }) {
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
  }
}

}  // namespace
}  // namespace vistrel::cli

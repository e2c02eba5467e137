// The built program under the system, run the way a shell runs it: what its standard streams
// carry and how it takes its command line.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/test_temp_dir.hpp"
#include "base/test_text_encoding.hpp"
#include "base/wide_text_win32.hpp"
#include "native/os/windows_command_line.hpp"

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

// An anonymous pipe whose write end a child inherits while the read end stays here. It owns both
// handles, so copying is deleted: two copies would close the same handles.
class Pipe {
 public:
  Pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    EXPECT_TRUE(CreatePipe(&read_, &write_, &inherit, 0));
    // The attributes above make both ends inheritable, so the read end is taken out again and the
    // child receives only the end it writes to.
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
    // The exchange leaves null behind, so the destructor does not close the handle a second time
    // after an early close.
    if (write_ != nullptr) CloseHandle(std::exchange(write_, nullptr));
  }
  // Reads until the pipe breaks, which happens once the last write handle is closed and the data
  // is drained. Call close_write first, or this process's own write end keeps the loop waiting
  // forever.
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

// A program that does not start leaves status 0 and empty texts, but run_vistrel has recorded a
// test failure by then.
struct ProgramRun {
  DWORD status = 0;
  std::string out;
  std::string err;
};

// Runs vistrel with `arguments` as its command line after the program name, in `folder` when
// one is given.
ProgramRun run_vistrel(const std::wstring& arguments, const base::Path* folder = nullptr) {
  // With no application name passed below, Windows takes the program from the first word, so the
  // path is quoted in case a folder has a space. CreateProcessW may write into the buffer, so it
  // must be a mutable string.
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
  // Handle inheritance must be on for the child to use the pipe ends named in startup.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder != nullptr ? folder->c_str() : nullptr, &startup, &process)) {
    ADD_FAILURE() << "vistrel.exe did not start: " << GetLastError();
    return run;
  }
  // The child holds its own copies by now. Closing these lets both reads end when the child exits.
  out.close_write();
  err.close_write();
  // Standard error is drained on a second thread because a pipe's buffer is limited: a child
  // blocked on a full error pipe would not finish its output, and reading one pipe after the other
  // could then hang.
  std::thread err_reader([&] { run.err = err.read_all(); });
  run.out = out.read_all();
  err_reader.join();
  // Both pipes have ended here, so this wait covers just the exit itself, for at most 60000 ms.
  // The exit code is meaningful only after it succeeds.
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
  // A stream in text mode would expand the LF of the probe's CR LF again and give CR CR LF, which
  // this search would find.
  EXPECT_EQ(run.err.find("\r\r\n"), std::string::npos) << run.err;
}

TEST(ProgramWin32, EndsMessageLinesWithALineFeedAlone) {
  base::TestTempDir store;
  struct Case {
    std::wstring arguments;
    DWORD status;
    std::string first_line;
  };
  // The first case fails in the parser with status 2, so it needs no store; the second parses,
  // opens the store and fails in the subcommand with status 1.
  const std::vector<Case> cases = {
      {L"see --no-such-option", 2, "error: unexpected argument '--no-such-option' found"},
      {L"diff no-such-id other-id " + store_option(store), 1, "error: "},
  };
  for (const auto& c : cases) {
    ProgramRun run = run_vistrel(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    // A reverse search limited to position 0 is a prefix test: it gives 0 when the text starts
    // with the line and npos otherwise.
    EXPECT_EQ(run.err.rfind(c.first_line, 0), 0u) << run.err;
    EXPECT_NE(run.err.find('\n'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
  }
}

TEST(ProgramWin32, RefusesAnArgumentThatIsNotValidUtf16) {
  base::TestTempDir store;
  // A high surrogate with no low surrogate after it, which has no valid UTF-8 form.
  const std::wstring lone_surrogate(1, wchar_t(0xD800));
  const std::wstring probe = quoted(beside_tests(L"vistrel_spawn_probe.exe"));
  // The bad unit appears in a plain argument, in two path options and in a word meant for the
  // child, since arguments after the -- separator must be refused as well.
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

// The words as this program's own command line quotes them.
std::wstring quoted_line(const std::vector<std::string>& words) {
  std::wstring line;
  for (const auto& word : words) {
    // Each word gets a leading space and the quoting that the program's native layer uses, so the
    // result can follow the -- separator directly.
    line += L" " + base::utf8_to_wide(native::os::quote_windows_argument(word));
  }
  return line;
}

// A folder holding batch files, two of them in folders named with characters cmd.exe would
// interpret, and those two folders and "bin" put first on the search path for the test.
class BatchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    write("show.bat", "@echo off\r\necho [%1] [%2] [%3]\r\n");
    write("bin\\pathshow.bat", "@echo off\r\necho [%1]\r\n");
    // An unquoted & would end the command after R, and %OS% below would be replaced by the
    // variable's value, so each folder tests a different rule of cmd.exe.
    write("R&D\\rdtool.bat", "@echo off\r\necho rd [%1]\r\n");
    write("Pct%OS%x\\pcttool.bat", "@echo off\r\necho pct [%1]\r\n");
    // Asked with size 0, the call returns the length with the terminating null; the second call
    // returns it without. For a path of "abc" the string is sized to 4, then cut to 3.
    saved_path_.resize(GetEnvironmentVariableW(L"PATH", nullptr, 0));
    saved_path_.resize(GetEnvironmentVariableW(L"PATH", saved_path_.data(),
                                               static_cast<DWORD>(saved_path_.size())));
    std::wstring path;
    for (const char* folder : {"R&D", "Pct%OS%x", "bin"}) path += (work_ / folder).native() + L";";
    // run_vistrel passes no environment block, so the program inherits this changed path. TearDown
    // must put the old one back for later tests in the process.
    SetEnvironmentVariableW(L"PATH", (path + saved_path_).c_str());
  }
  void TearDown() override { SetEnvironmentVariableW(L"PATH", saved_path_.c_str()); }

  void write(std::string_view name, std::string_view text) {
    base::Path path = work_ / name;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the CR LF pairs as they are spelled in the texts above.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Runs with work_ as the current folder, so that .\show.bat resolves there and a command that
  // slipped through would create "marker" where the test looks for it.
  ProgramRun run_here(const std::vector<std::string>& command) {
    return run_vistrel(L"run --quiet " + store_option(store_) + L" --" + quoted_line(command),
                       &work_.path());
  }

  base::TestTempDir work_;
  base::TestTempDir store_;
  std::wstring saved_path_;
};

// Each spelling names show.bat or pathshow.bat as Windows resolves it; each argument holds one
// character cmd.exe would interpret, most of them in a command that would make "marker".
TEST_F(BatchFiles, EverySpellingOfABatchFileRefusesWhatCmdWouldInterpret) {
  // Windows drops trailing dots and spaces from a file name and ignores case, so the first three
  // open show.bat. PATHSHOW has no extension and is completed to pathshow.bat by the search. Five
  // spellings with ten arguments make 50 runs.
  const std::vector<std::string> spellings = {".\\show.bat.", ".\\show.bat. .", ".\\Show.Bat  ",
                                              "pathshow.bat.", "PATHSHOW"};
  const std::vector<std::string> arguments = {
      "x&mkdir marker",  "x|mkdir marker", "x>marker",
      "x<marker",        "%COMSPEC%",      "!COMSPEC!",
      "x^&mkdir marker", "(mkdir marker)", "x\" & mkdir marker & \"",
      "x\nmkdir marker"};
  for (const auto& spelling : spellings) {
    for (const auto& argument : arguments) {
      SCOPED_TRACE(spelling + " " + argument);
      ProgramRun run = run_here({spelling, argument});
      EXPECT_EQ(run.status, 1u) << run.out;
      EXPECT_EQ(run.err.rfind("error: unsupported operation: refusing to pass `", 0), 0u)
          << run.err;
      // The first line feed must also be the last character, so the message stays on one line even
      // for the argument that contains a line feed.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(std::filesystem::exists(work_ / "marker"));
    }
  }
}

// The batch path is quoted for cmd.exe, and refused where cmd.exe would expand it even so.
TEST_F(BatchFiles, AFolderOnTheSearchPathReachesCmdAsOneQuotedPath) {
  ProgramRun ran = run_here({"rdtool", "plain"});
  EXPECT_EQ(ran.status, 0u) << ran.err;
  EXPECT_NE(ran.out.find("[stdout] rd [plain]\n"), std::string::npos) << ran.out;
  // A path split at the & would make cmd.exe complain about an unknown command on standard error.
  EXPECT_EQ(ran.out.find("[stderr]"), std::string::npos) << ran.out;

  // Double quotes stop cmd.exe from splitting at & but not from expanding %OS%, so quoting cannot
  // protect this path and the run must fail.
  ProgramRun refused = run_here({"pcttool", "plain"});
  EXPECT_EQ(refused.status, 1u) << refused.out;
  EXPECT_EQ(refused.err, "error: unsupported operation: refusing to pass batch file path `" +
                             base::path_to_utf8_lossy(work_ / "Pct%OS%x" / "pcttool.bat") +
                             "` to cmd.exe: cmd.exe would interpret it\n");
}

TEST_F(BatchFiles, ArgumentsReachABatchFileAsOneParameterEach) {
  ProgramRun run = run_here({".\\show.bat", "C:\\my dir\\", "k=v,w"});
  EXPECT_EQ(run.status, 0u) << run.err;
  // Unquoted, cmd.exe would split the first argument at its space and the second at = and the
  // comma. The batch file echoes the quotes because %1 keeps them, and the empty third parameter
  // shows that nothing spilled over.
  EXPECT_NE(run.out.find("[stdout] [\"C:\\my dir\\\"] [\"k=v,w\"] []\n"), std::string::npos)
      << run.out;
}

// UTF-16 as Windows tools write it, in files and in a child's output, is read as text, and the
// secret in it is masked.
TEST(ProgramWin32, ReadsUtf16AsTextAndMasksItsSecrets) {
  base::TestTempDir work;
  const std::string text = "2024-05-01T10:20:30Z INFO login password=hunter2\r\nsecond\r\n";
  for (const auto& c : base::testing::kEncodingCases) {
    SCOPED_TRACE(c.name);
    base::Path log = work / "encoded.log";
    // The same file is replaced for each encoding, so the name in the expected output stays the
    // same and only the bytes differ.
    std::ofstream(log, std::ios::binary | std::ios::trunc)
        << base::testing::encoded(text, c.encoding, c.with_bom);
    ProgramRun run = run_vistrel(L"see " + store_option(work) + L" --log " + quoted(log.native()));
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_NE(run.out.find("2024-05-01T10:20:30Z INF [encoded.log] INFO login "
                           "password=<REDACTED>\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("hunter2"), std::string::npos) << run.out;
  }
  // With /u, cmd writes the output of its built-in echo to a pipe as UTF-16 without a byte order
  // mark, so the encoding must be recognised from the bytes alone.
  ProgramRun child = run_vistrel(L"run --quiet " + store_option(work) +
                                 L" -- cmd /u /c \"echo password=hunter2\"");
  EXPECT_EQ(child.status, 0u) << child.err;
  EXPECT_NE(child.out.find("[stdout] password=<REDACTED>\n"), std::string::npos) << child.out;
  EXPECT_EQ(child.out.find("hunter2"), std::string::npos) << child.out;
}

// The manifest the loader would read from the program file, or "" when it has none.
std::string embedded_manifest(const std::wstring& program) {
  // Mapped as data, the program's code is not run and its imports are not loaded; only its
  // resources are read.
  HMODULE image = LoadLibraryExW(program.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return {};
  std::string text;
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  HGLOBAL loaded = found != nullptr ? LoadResource(image, found) : nullptr;
  if (loaded != nullptr) {
    // The text is copied while the image is still mapped, because the resource pointer is no
    // longer valid after FreeLibrary.
    text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(image, found));
  }
  FreeLibrary(image);
  return text;
}

TEST(ProgramWin32, CarriesItsApplicationManifest) {
  std::string manifest = embedded_manifest(beside_tests(L"vistrel.exe"));
  // An assertion rather than an expectation, so a missing manifest gives one failure instead of
  // one for each setting.
  ASSERT_FALSE(manifest.empty());
  // Adjacent literals join, so the loop checks three settings: two elements with their values and
  // one system id.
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

/*
 * Runs real child processes to check spawning on Windows: argument quoting, output capture, exit
 * codes, ending a child and program lookup. Most tests start a probe program whose arguments tell
 * it what to print, how long to sleep or which code to exit with, and compare the captured
 * entries. The tests of handle lifetime and moves call `spawn_piped` directly, since they need the
 * `ChildProcess` itself. The last two change the current folder and PATH of the whole process, so
 * they must not run beside other tests in it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_temp_dir.hpp"
#include "base/text.hpp"
#include "native/child_capture.hpp"
#include "native/os/spawn.hpp"

namespace vistrel::native {
namespace {

// The probe program is built beside this test executable.
std::string probe_path() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // The returned length leaves out the terminator, so this cuts the unused rest of the buffer.
  path.resize(length);
  // Keeps the last separator, so that the file name can be appended directly.
  path.erase(path.find_last_of(L"\\/") + 1);
  path += L"vistrel_spawn_probe.exe";
  return base::utf16_to_utf8_lossy(std::u16string(path.begin(), path.end()));
}

struct ProbeRun {
  // Stays -1 when the probe fails to start or gives no code in time, which matches no code the
  // tests expect.
  int code = -1;
  std::vector<std::string> lines;  // "source:message"
};

ProbeRun run_probe(const std::vector<std::string>& args) {
  auto buffer = new_run_log_buffer();
  auto child = spawn_captured_child(probe_path(), args, nullptr, nullptr, buffer);
  EXPECT_TRUE(child) << (child ? "" : child.error().text());
  // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
  // above and the function left by hand.
  if (!child) return {};
  ProbeRun run;
  auto code = wait_child_timeout(*child, std::chrono::milliseconds(20000));
  EXPECT_TRUE(code && *code);
  if (code && *code) run.code = **code;
  for (const auto& entry : buffer->entries().entries) {
    run.lines.push_back(entry.source + ":" + entry.message);
  }
  return run;
}

TEST(SpawnWin32, ArgumentsArriveUnchanged) {
  // Each word strains the quoting of the single command line Windows passes on: an empty word
  // vanishes unless quoted, and a backslash before a quote escapes it. So `C:\my dir\` has to
  // travel as `"C:\my dir\\"`, or its closing quote would become part of the word.
  const std::vector<std::string> words = {"plain",      "two words",        "",
                                          "say \"hi\"", "C:\\dir\\",        "C:\\my dir\\",
                                          "a\\\\\"b",   "\u00fcn\u00efcode"};
  std::vector<std::string> args = {"args"};
  args.insert(args.end(), words.begin(), words.end());
  ProbeRun run = run_probe(args);
  EXPECT_EQ(run.code, 0);
  std::vector<std::string> expected;
  // The brackets make an empty word visible, as `stdout:[]`.
  for (const auto& word : words) expected.push_back("stdout:[" + word + "]");
  EXPECT_EQ(run.lines, expected);
}

TEST(SpawnWin32, StreamsAndExitCodes) {
  ProbeRun run = run_probe({"out:first", "err:second", "exit:7"});
  EXPECT_EQ(run.code, 7);
  ASSERT_EQ(run.lines.size(), 2u);
  // The two streams are separate pipes, so their entries may come in either order; only their
  // presence is checked.
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "stdout:first"), run.lines.end());
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "stderr:second"), run.lines.end());
  EXPECT_EQ(run_probe({"exit:0"}).code, 0);
  EXPECT_EQ(run_probe({"exit:255"}).code, 255);
}

TEST(SpawnWin32, StopsARunningChildWithExitCodeOne) {
  auto buffer = new_run_log_buffer();
  auto child = spawn_captured_child("cmd.exe", {"/c", "pause"}, nullptr, nullptr, buffer);
  ASSERT_TRUE(child) << child.error().text();
  stop_captured_child(*child);
  auto code = wait_captured_child(*child);
  ASSERT_TRUE(code);
  // 1 is the code `end_child` hands to the system when it ends a job or a process.
  EXPECT_EQ(*code, 1);
}

// The child's job ends it with the last handle, so the child never outlives this program.
TEST(SpawnWin32, AChildEndsWhenItsHandlesClose) {
  HANDLE process = nullptr;
  {
    auto child = os::spawn_piped(probe_path(), {"sleep:60000"}, os::ChildTie::none);
    ASSERT_TRUE(child) << child.error().text();
    // A handle of the test's own keeps the process object waitable after the child's handles are
    // closed, and keeps its pid from being reused.
    process = OpenProcess(SYNCHRONIZE, FALSE, child->pid());
    ASSERT_NE(process, nullptr);
    // Still running after 200 ms, so the end seen below comes from closing the handles.
    EXPECT_EQ(WaitForSingleObject(process, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // Leaving the block destroyed `child` and closed its job. Five seconds leave room for the system
  // to end it, yet are far below the probe's 60-second sleep, so a natural exit cannot pass.
  EXPECT_EQ(WaitForSingleObject(process, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(process);
}

// A moved-from child holds no process: waiting fails at once instead of waiting on anything.
TEST(SpawnWin32, AMovedFromChildNeverWaits) {
  auto started = os::spawn_piped(probe_path(), {"sleep:60000"}, os::ChildTie::none);
  ASSERT_TRUE(started) << started.error().text();
  os::ChildProcess moved(std::move(*started));
  // The move emptied `handles_` and left no exit code, so `wait` returns an error while `try_wait`
  // succeeds with no value.
  EXPECT_FALSE(started->wait());
  EXPECT_EQ(started->try_wait().value(), std::nullopt);
  // The new owner still controls the process, and ending it here spares the test the full sleep.
  moved.terminate();
  EXPECT_EQ(moved.wait().value(), 1);
}

TEST(SpawnWin32, AMissingProgramIsAnIoError) {
  auto buffer = new_run_log_buffer();
  auto missing = spawn_captured_child("vistrel-no-such-program.exe", {}, nullptr, nullptr, buffer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, core::CollectError::Kind::Io);
  // 2 is ERROR_FILE_NOT_FOUND, which `launch_for` reports when the lookup finds nothing, before
  // any process is created.
  EXPECT_NE(missing.error().text().find("(os error 2)"), std::string::npos)
      << missing.error().text();
}

// A program name that lies in the current folder as the probe and in a search-path folder as a
// batch file; the current folder and the search path are set for the test and put back after.
class ProgramInTwoPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::create_directories(work.path() / "cwd"));
    ASSERT_TRUE(std::filesystem::create_directories(work.path() / "bin"));
    std::filesystem::copy_file(base::path_from_utf8(probe_path()),
                               work.path() / "cwd" / "lookup-probe.exe");
    // Binary mode keeps `\r\n` as written, and the temporary stream closes the file at the end of
    // the statement. `%1` echoes the first argument, which shows that the batch file ran and what
    // reached it.
    std::ofstream(work.path() / "bin" / "lookup-probe.cmd", std::ios::binary)
        << "@echo from-path %1\r\n";
    saved_directory = std::filesystem::current_path();
    std::filesystem::current_path(work.path() / "cwd");
    // With no buffer the call returns the size including the terminator, with one it returns the
    // length without: a PATH of 10 characters gives 11, then 10.
    saved_path.resize(GetEnvironmentVariableW(L"PATH", nullptr, 0));
    saved_path.resize(
        GetEnvironmentVariableW(L"PATH", saved_path.data(), static_cast<DWORD>(saved_path.size())));
    std::wstring path = (work.path() / "bin").native() + L";" + saved_path;
    SetEnvironmentVariableW(L"PATH", path.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"PATH", saved_path.c_str());
    // Windows refuses to delete a folder while it is a process's current one, so the test must
    // step out before `work` goes.
    std::filesystem::current_path(saved_directory);
  }

  base::TestTempDir work;
  std::filesystem::path saved_directory;
  std::wstring saved_path;
};

TEST_F(ProgramInTwoPlaces, TakesTheSearchPathNeverTheCurrentFolder) {
  auto buffer = new_run_log_buffer();
  auto child = spawn_captured_child("lookup-probe", {"out:cwd"}, nullptr, nullptr, buffer);
  ASSERT_TRUE(child) << child.error().text();
  auto code = wait_child_timeout(*child, std::chrono::milliseconds(20000));
  ASSERT_TRUE(code && *code);
  EXPECT_EQ(**code, 0);
  std::vector<std::string> lines;
  for (const auto& entry : buffer->entries().entries) lines.push_back(entry.message);
  // The probe from the current folder would have printed `cwd` alone.
  EXPECT_EQ(lines, std::vector<std::string>{"from-path out:cwd"});
}

// To cmd.exe `&` separates commands, so `a&calc` could start a second program. The refusal comes
// as `Unsupported`, which tells it apart from the `Io` of a program not found.
TEST_F(ProgramInTwoPlaces, ABatchFileFoundOnTheSearchPathRefusesWhatCmdWouldInterpret) {
  auto buffer = new_run_log_buffer();
  auto child = spawn_captured_child("lookup-probe", {"a&calc"}, nullptr, nullptr, buffer);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().kind, core::CollectError::Kind::Unsupported);
}

}  // namespace
}  // namespace vistrel::native

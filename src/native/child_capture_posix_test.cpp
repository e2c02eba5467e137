/*
 * Starts real children, most of them `sh` scripts, and checks what the capture makes of their exit
 * codes, output, timing and signal state. A test usually starts a child with its own buffer, waits
 * for it and only then reads the buffer, because the wait is what joins the reader threads. Two
 * tests read the buffer of a child that did not end by itself, once during its run and once after
 * a stop. The time limits asserted are the poll interval and the join grace plus slack for a busy
 * machine.
 */
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "native/child_capture.hpp"
#include "native/logs.hpp"

namespace vistrel::native {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Mirrors stdout alone; stderr gets a null mirror, so its lines reach the buffer and nothing else.
CapturedChild start_shell(const std::string& script, std::shared_ptr<LogBuffer> buffer,
                          OutputMirror out = nullptr) {
  auto started = spawn_captured_child("sh", {"-c", script}, std::move(out), nullptr, buffer);
  EXPECT_TRUE(started) << (started ? "" : started.error().text());
  return std::move(started).value();
}

// Joins source and text as `stdout:ready`, so one comparison checks both the stream and the
// message.
std::vector<std::string> messages(const LogBuffer& buffer) {
  std::vector<std::string> out;
  for (const auto& entry : buffer.entries().entries)
    out.push_back(entry.source + ":" + entry.message);
  return out;
}

TEST(ChildCapture, ReadsBothStreamsAndReportsTheExitCode) {
  auto buffer = new_run_log_buffer();
  std::mutex mirror_lock;
  std::string mirrored;
  // The bare `echo` writes just a line feed: the mirror receives it, but as a blank line it makes
  // no entry, hence two entries from three echoes.
  auto child = start_shell("echo out one; echo second stream >&2; echo; exit 3", buffer,
                           [&](std::string_view bytes) {
                             // The mirror runs on the stdout reader's thread, not on this one.
                             std::lock_guard lock(mirror_lock);
                             mirrored += bytes;
                           });
  EXPECT_GT(captured_child_pid(child), 0u);
  auto code = wait_captured_child(child);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 3);
  auto contents = buffer->entries();
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.total, 2u);
  // Each stream has its own reader thread, so the order of the two entries is not fixed; they are
  // told apart by source.
  for (const auto& entry : contents.entries) {
    bool from_stderr = entry.source == "stderr";
    EXPECT_EQ(entry.message, from_stderr ? "second stream" : "out one");
    EXPECT_EQ(entry.level, from_stderr ? model::LogLevel::warn : model::LogLevel::info);
    EXPECT_TRUE(entry.timestamp);
  }
  EXPECT_EQ(mirrored, "out one\n\n");
}

TEST(ChildCapture, ExitCodesOfEveryKind) {
  // `$$` is the shell's own process id, so the last script kills itself. Death by a signal is
  // reported as 128 plus its number, here 128 + 9 = 137.
  const std::vector<std::pair<std::string, int>> cases = {
      {"exit 0", 0}, {"exit 1", 1}, {"exit 255", 255}, {"kill -9 $$", 128 + SIGKILL}};
  for (const auto& [script, expected] : cases) {
    SCOPED_TRACE(script);
    auto child = start_shell(script, new_run_log_buffer());
    auto code = wait_child_timeout(child, milliseconds(5000));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, expected);
  }
}

TEST(ChildCapture, SixHundredLinesLeaveTheNewest500) {
  auto buffer = new_run_log_buffer();
  auto child = start_shell("i=1; while [ $i -le 600 ]; do echo line $i; i=$((i+1)); done", buffer);
  ASSERT_TRUE(wait_captured_child(child));
  auto contents = buffer->entries();
  EXPECT_EQ(contents.entries.size(), 500u);
  EXPECT_EQ(contents.entries.front().message, "line 101");
  EXPECT_EQ(contents.total, 600u);
  EXPECT_TRUE(contents.dropped);
}

TEST(ChildCapture, LongLinesAndInvalidTextNeverFail) {
  auto buffer = new_run_log_buffer();
  // The first line is 20000 times `q` with no line feed until `printf` writes one. Octal 377 is
  // the byte 0xFF, which is not valid in UTF-8 and becomes U+FFFD.
  auto child =
      start_shell("head -c 20000 /dev/zero | tr '\\0' 'q'; printf '\\n\\377 odd\\n'", buffer);
  ASSERT_TRUE(wait_captured_child(child));
  auto contents = buffer->entries();
  ASSERT_EQ(contents.entries.size(), 2u);
  // The bytes past the cap are consumed with their line; if they started a new one there would be
  // more than two entries.
  EXPECT_EQ(contents.entries[0].message, std::string(MAX_LOG_LINE_BYTES, 'q'));
  EXPECT_EQ(contents.entries[1].message, "\uFFFD odd");
}

TEST(ChildCapture, BoundedWaitLeavesARunningChildRunning) {
  auto buffer = new_run_log_buffer();
  // `exec` puts `sleep` in the shell's place, so stopping the child leaves no other process
  // holding the pipes.
  auto child = start_shell("echo ready; exec sleep 30", buffer);
  auto started = Clock::now();
  auto code = wait_child_timeout(child, milliseconds(300));
  auto waited = Clock::now() - started;
  ASSERT_TRUE(code);
  // The wait itself succeeded; the empty optional inside the result means that the child still
  // runs.
  EXPECT_FALSE(*code);
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(1000));
  EXPECT_EQ(messages(*buffer), std::vector<std::string>{"stdout:ready"});

  model::LogsSection section;
  append_child_logs(*buffer, section, true);
  EXPECT_EQ(section.total_count, 1u);
  started = Clock::now();
  stop_captured_child(child);
  EXPECT_LT(Clock::now() - started, milliseconds(1000));
  EXPECT_FALSE(child.stdout_reader);
  // A second stop must be harmless: the child has been waited for and the reader slots are already
  // empty.
  stop_captured_child(child);
}

TEST(ChildCapture, BoundedWaitReturnsSoonAfterTheChildEnds) {
  auto child = start_shell("sleep 0.1; exit 4", new_run_log_buffer());
  auto started = Clock::now();
  auto code = wait_child_timeout(child, milliseconds(5000));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 4);
  // About 100 ms of sleep plus one 20 ms poll step; the rest is slack, still far below the 5000 ms
  // timeout.
  EXPECT_LT(Clock::now() - started, milliseconds(600));
  EXPECT_FALSE(child.stdout_reader);
  EXPECT_FALSE(child.stderr_reader);
  stop_captured_child(child);
}

TEST(ChildCapture, AGrandchildHoldingThePipesDelaysTheStopOnlyBriefly) {
  auto buffer = new_run_log_buffer();
  // The background `sleep` inherits both pipes, so the readers see no end of stream when the child
  // dies. `$!` prints its process id, which the test needs to end it.
  auto child = start_shell("sleep 600 & echo $!; exec sleep 60", buffer);
  auto started = Clock::now();
  auto code = wait_child_timeout(child, milliseconds(500));
  ASSERT_TRUE(code);
  EXPECT_FALSE(*code);
  stop_captured_child(child);
  auto elapsed = Clock::now() - started;
  // 500 ms of waiting plus 500 ms of join grace, shared by both readers, make 1000; the other 500
  // are slack.
  EXPECT_LT(elapsed, milliseconds(1500));

  auto contents = buffer->entries();
  ASSERT_EQ(contents.entries.size(), 1u);
  pid_t grandchild = static_cast<pid_t>(std::stol(contents.entries[0].message));
  // `kill` treats 0 and negative numbers as process groups and 1 is the init process, so such a
  // value must not get through.
  ASSERT_GT(grandchild, 1);
  EXPECT_EQ(kill(grandchild, SIGKILL), 0);
}

TEST(ChildCapture, ChildStartsWithTheDefaultSigpipeAction) {
  // An ignored signal stays ignored across `exec`, so without a reset at the start the child would
  // inherit this setting.
  auto previous = signal(SIGPIPE, SIG_IGN);
  auto buffer = new_run_log_buffer();
  auto child = start_shell("grep SigIgn /proc/$$/status", buffer);
  // Restored before the first assertion that can leave the test, so later tests do not run with
  // SIGPIPE ignored.
  signal(SIGPIPE, previous);
  ASSERT_TRUE(wait_captured_child(child));
  auto contents = buffer->entries();
  ASSERT_EQ(contents.entries.size(), 1u);
  std::string mask = contents.entries[0].message.substr(contents.entries[0].message.find(':') + 1);
  unsigned long long ignored = std::stoull(mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << mask;
}

unsigned long long signal_bits(const std::string& line) {
  return std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
}

// The masks in `/proc` keep signal n at bit n - 1: SIGTERM, 15, is 0x4000.
unsigned long long bit(int signal_number) { return 1ull << (signal_number - 1); }

// The termination signals are held back while a tied child starts, and caught by this program
// once it is tied; neither reaches the child, and this thread's own mask is back afterwards.
TEST(ChildCapture, ATiedChildStartsWithTheMaskAndDispositionsItWouldHaveHad) {
  // SIGUSR1 blocked and SIGQUIT ignored are markers: the child must inherit both, and nothing of
  // what the start changes for a while.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  auto previous_quit = signal(SIGQUIT, SIG_IGN);
  auto buffer = new_run_log_buffer();
  // `grep` is started directly and reads its own status, so no shell in between can alter the
  // signal state.
  auto started =
      spawn_captured_child("grep", {"-E", "^Sig(Blk|Ign|Cgt)", "/proc/self/status"}, nullptr,
                           nullptr, buffer, os::ChildTie::end_with_this_program);
  sigset_t after;
  // One call puts the old mask back and hands out the one the spawn left behind, which is checked
  // below.
  pthread_sigmask(SIG_SETMASK, &previous, &after);
  signal(SIGQUIT, previous_quit);
  ASSERT_TRUE(started) << started.error().text();
  ASSERT_TRUE(wait_captured_child(*started));
  EXPECT_EQ(sigismember(&after, SIGTERM), 0);
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1);

  std::map<std::string, unsigned long long> masks;
  for (const auto& entry : buffer->entries().entries) {
    masks[entry.message.substr(0, entry.message.find(':'))] = signal_bits(entry.message);
  }
  const unsigned long long termination = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);
  // Compared as a whole, so a termination signal left blocked would show as an extra bit.
  EXPECT_EQ(masks["SigBlk"], bit(SIGUSR1));
  // Limited to the signals in question, since the test's surroundings may have others ignored.
  EXPECT_EQ(masks["SigIgn"] & (bit(SIGQUIT) | bit(SIGPIPE) | termination), bit(SIGQUIT));
  EXPECT_EQ(masks["SigCgt"] & termination, 0u);
}

TEST(ChildCapture, AMissingProgramIsAnIoErrorNamingIt) {
  auto buffer = new_run_log_buffer();
  // The failure of the start itself comes back as the error, not as an exit code of a child.
  auto result = spawn_captured_child("vistrel-no-such-program", {}, nullptr, nullptr, buffer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "I/O error: `vistrel-no-such-program`: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vistrel::native

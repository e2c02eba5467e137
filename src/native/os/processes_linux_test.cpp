/*
 * Runs the process, socket and target queries against real child processes. The first test takes a
 * listening child and checks its row, image, command line, memory, parentage and sockets. The
 * second starts a shell with awkward arguments and follows its command line from /proc to the
 * debugging endpoint and back into words. The last asks about a pid that cannot exist and expects
 * empty answers.
 */
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>

#include <filesystem>

#include "native/os/command_line_words.hpp"
#include "native/os/processes.hpp"
#include "native/process_debug_port.hpp"
#include "native/process_inventory.hpp"
#include "native/socket_scan.hpp"
#include "native/target_resolution.hpp"
#include "tests/support/listening_child_posix.hpp"

namespace vistrel::native {
namespace {

using test::ListeningChild;

TEST(LinuxProcessLayerTests, FindsAListeningChildThroughProc) {
  ListeningChild child;
  ASSERT_GT(child.pid(), 0u);
  ASSERT_NE(child.port(), 0);
  // The child is expected to run this same binary, so its image path and file name are compared
  // with our own.
  std::string own_image = std::filesystem::read_symlink("/proc/self/exe").string();

  auto rows = os::list_processes();
  ASSERT_TRUE(rows) << rows.error().text();
  auto row = std::find_if(rows->begin(), rows->end(),
                          [&](const os::ProcessRow& r) { return r.pid == child.pid(); });
  ASSERT_NE(row, rows->end());
  EXPECT_EQ(row->parent_pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(row->exe, std::filesystem::path(own_image).filename().string());
  EXPECT_EQ(os::process_image_path(child.pid()), own_image);
  EXPECT_NE(os::process_command_line(child.pid()).value_or("").find("vistrel_native_test"),
            std::string::npos);
  EXPECT_GT(os::process_working_set(child.pid()).value_or(0), 0u);

  auto parent = load_process_details(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(parent) << parent.error().text();
  EXPECT_NE(std::find(parent->descendants.begin(), parent->descendants.end(), child.pid()),
            parent->descendants.end());

  auto sockets = scan_process_sockets({child.pid()});
  ASSERT_TRUE(sockets) << sockets.error().text();
  model::SocketEntry listening{"tcp", "LISTEN", fmt::format("127.0.0.1:{}", child.port()),
                               std::nullopt, child.pid()};
  EXPECT_NE(std::find(sockets->rows.begin(), sockets->rows.end(), listening), sockets->rows.end());
  // Only a nonzero port is looked for, so a child without an IPv6 socket does not fail the test.
  if (child.udp6_port() != 0) {
    model::SocketEntry bound{"udp6", "BOUND", fmt::format("[::1]:{}", child.udp6_port()),
                             std::nullopt, child.pid()};
    EXPECT_NE(std::find(sockets->rows.begin(), sockets->rows.end(), bound), sockets->rows.end());
  }
}

// Arguments with blanks (Unicode ones too) and quote characters must not hide the port option
// that follows them, nor lend one of their own.
TEST(LinuxProcessLayerTests, ReadsTheDebuggingPortOfAStartedProgram) {
  // After "sh -c script" the next word becomes $0 and the rest positional parameters, so the shell
  // takes the odd words without acting on them. The script ends in "exit" because a shell may
  // replace itself with its last command, and the command line would then be sleep's.
  char shell[] = "/bin/sh", dash_c[] = "-c", script[] = "sleep 30; exit", name[] = "sh";
  char both_quotes[] = "x \"y' z", glued[] = "say\"hi",
       no_break[] = "a\u00a0--remote-debugging-port=9333",
       port_option[] = "--remote-debugging-port=9229", spaced[] = "two words";
  char* arguments[] = {shell, dash_c,   script,      name,   both_quotes,
                       glued, no_break, port_option, spaced, nullptr};
  // A group of its own, so that the shell's sleep ends with it instead of holding our output.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child's own pid the group id, which the later kill of -pid relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, shell, nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);
  // The kernel shows the new command line a moment after the spawn returns.
  std::optional<std::string> command_line;
  // Up to 100 tries 10 ms apart, so about a second in all.
  for (int attempt = 0; attempt < 100 && !command_line; ++attempt) {
    command_line = os::process_command_line(static_cast<std::uint32_t>(pid));
    if (!command_line) ::usleep(10000);
  }
  // Resolved while the shell still runs. The checks come after the kill and the wait, so a failed
  // assertion cannot leave the child behind.
  auto target = resolve_native_pid(static_cast<std::uint32_t>(pid));
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  // A word with both kinds of quote is written in pieces: "x " in double quotes, the double quote
  // itself in single quotes, then the rest in double quotes. A word with only a double quote goes
  // in single quotes.
  EXPECT_EQ(command_line,
            "/bin/sh -c \"sleep 30; exit\" sh \"x \"'\"'\"y' z\" 'say\"hi' "
            "\"a\u00a0--remote-debugging-port=9333\" --remote-debugging-port=9229 \"two words\"");
  ASSERT_TRUE(target) << target.error().text();
  // 9229 and not 9333, since the latter follows a no-break space inside a longer argument and is
  // no option of its own.
  EXPECT_EQ(target->details.cdp_port, 9229);
  EXPECT_EQ(target->cdp_endpoint, "http://127.0.0.1:9229");
  EXPECT_FALSE(target->title);
  ASSERT_TRUE(command_line);
  // Splitting the joined line must give back the exact arguments the shell was started with.
  EXPECT_EQ(os::split_command_line(*command_line),
            (std::vector<std::string>{"/bin/sh", "-c", "sleep 30; exit", "sh", "x \"y' z",
                                      "say\"hi", "a\u00a0--remote-debugging-port=9333",
                                      "--remote-debugging-port=9229", "two words"}));
}

TEST(LinuxProcessLayerTests, AnswersNothingForAMissingProcess) {
  // 2147483632, far above the 4194304 that Linux allows as its highest pid limit.
  constexpr std::uint32_t kNoSuchPid = 0x7FFFFFF0;
  EXPECT_FALSE(os::process_image_path(kNoSuchPid));
  EXPECT_FALSE(os::process_command_line(kNoSuchPid));
  EXPECT_FALSE(os::process_working_set(kNoSuchPid));
  EXPECT_EQ(load_process_details(kNoSuchPid).error().kind, core::CollectError::Kind::NotFound);
}

}  // namespace
}  // namespace vistrel::native

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "native/os/spawn.hpp"

extern char** environ;

namespace vistrel::native::os {

namespace {

class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  // The write ends become the child's stdout and stderr; SIGPIPE, ignored here, is reset.
  int prepare(int out_write, int err_write) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int rc = posix_spawn_file_actions_adddup2(&actions_, out_write, STDOUT_FILENO)) return rc;
    if (int rc = posix_spawn_file_actions_adddup2(&actions_, err_write, STDERR_FILENO)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&attributes_, &defaults)) return rc;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

struct Pipe {
  PipeReader read_end;
  int write_end = -1;
};

base::Result<Pipe, base::OsError> open_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return base::fail(base::last_os_error());
  return Pipe{PipeReader(ends[0]), ends[1]};
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

core::CollectError spawn_error(int code) {
  return core::CollectError::io(base::os_error_from_code(code));
}

// The child that a termination signal ends first; 0 for none. Lock-free, so that the handler may
// read it.
std::atomic<pid_t> tied_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void end_tied_child_then_self(int signal_number) {
  pid_t child = tied_child.load();
  if (child > 0) kill(child, SIGKILL);
  // Blocked while this handler runs, the signal ends the program as soon as it returns.
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// A signal ignored when this program started (nohup, a background job) stays ignored.
void catch_termination_signals() {
  static const bool caught = [] {
    for (int signal_number : kTerminationSignals) {
      struct sigaction previous {};
      if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = end_tied_child_then_self;
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)caught;
}

// The exit status of an ended child, reaped. The tie is undone between learning that the child
// ended and reaping it, so that a signal can never reach a recycled pid. None while it runs and
// `block` is false.
base::Result<std::optional<int>, base::OsError> reap(pid_t pid, bool block) {
  siginfo_t info{};
  int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  int rc = 0;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid), &info, options);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return base::fail(base::last_os_error());
  if (info.si_pid == 0) return std::optional<int>();
  pid_t expected = pid;
  tied_child.compare_exchange_strong(expected, 0);
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return base::fail(base::last_os_error());
  return std::optional<int>(exit_code_of(status));
}

}  // namespace

bool PipeReader::is_open() const { return handle_ >= 0; }

base::Result<std::size_t, base::OsError> PipeReader::read(std::span<char> buffer) {
  while (true) {
    ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return base::fail(base::last_os_error());
  }
}

void PipeReader::close() {
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

ChildProcess::~ChildProcess() = default;

base::Result<std::optional<int>, base::OsError> ChildProcess::try_wait() {
  if (exit_code_ || pid_ == 0) return exit_code_;
  auto reaped = reap(static_cast<pid_t>(pid_), false);
  if (reaped) exit_code_ = *reaped;
  return reaped;
}

base::Result<int, base::OsError> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  auto reaped = reap(static_cast<pid_t>(pid_), true);
  if (!reaped) return base::fail(std::move(reaped).error());
  exit_code_ = *reaped;
  return *exit_code_;
}

void ChildProcess::terminate() {
  // The pid is ours until it is reaped, so it cannot name another process yet.
  if (!exit_code_ && pid_ != 0) kill(static_cast<pid_t>(pid_), SIGKILL);
}

void ChildProcess::end_with_this_program() {
  if (exit_code_ || pid_ == 0) return;
  catch_termination_signals();
  tied_child.store(static_cast<pid_t>(pid_));
}

base::Result<ChildProcess, core::CollectError> spawn_piped(std::string_view program,
                                                           const std::vector<std::string>& args) {
  bool has_nul = holds_nul(program);
  for (const auto& argument : args) has_nul = has_nul || holds_nul(argument);
  if (has_nul) return base::fail(spawn_error(EINVAL));

  auto out = open_pipe();
  if (!out) return base::fail(core::CollectError::io(out.error()));
  auto err = open_pipe();
  if (!err) {
    ::close(out->write_end);
    return base::fail(core::CollectError::io(err.error()));
  }
  std::string program_text(program);
  std::vector<char*> argv;
  argv.push_back(program_text.data());
  std::vector<std::string> words(args);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnSettings settings;
  int rc = settings.prepare(out->write_end, err->write_end);
  pid_t pid = 0;
  if (rc == 0) {
    rc = posix_spawnp(&pid, program_text.c_str(), settings.actions(), settings.attributes(),
                      argv.data(), environ);
  }
  ::close(out->write_end);
  ::close(err->write_end);
  if (rc != 0) return base::fail(spawn_error(rc));

  ChildProcess child;
  child.pid_ = static_cast<std::uint32_t>(pid);
  child.stdout_ = std::move(out->read_end);
  child.stderr_ = std::move(err->read_end);
  return child;
}

}  // namespace vistrel::native::os

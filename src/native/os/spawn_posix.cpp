#include <fcntl.h>
#include <pthread.h>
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

struct PipeReader::End {
  explicit End(int descriptor) : fd(descriptor) {}
  End(const End&) = delete;
  End& operator=(const End&) = delete;
  ~End() { ::close(fd); }
  const int fd;
};

// The pid stays ours until it is reaped, so it cannot name another process before.
struct ChildProcess::Handles {
  pid_t pid;
};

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

  // The write ends become the child's stdout and stderr; SIGPIPE, ignored here, is reset and the
  // child gets `mask`, this thread's mask before it blocked anything for the spawn.
  int prepare(int out_write, int err_write, const sigset_t& mask) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int rc = posix_spawn_file_actions_adddup2(&actions_, out_write, STDOUT_FILENO)) return rc;
    if (int rc = posix_spawn_file_actions_adddup2(&actions_, err_write, STDERR_FILENO)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&attributes_, &defaults)) return rc;
    if (int rc = posix_spawnattr_setsigmask(&attributes_, &mask)) return rc;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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
  return Pipe{PipeReader(PipeReader::OwnedEnd(new PipeReader::End(ends[0]))), ends[1]};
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

// Holds the termination signals back on this thread while a tied child is started and tied, so
// that a signal that comes meanwhile is handled only once the tie is made. Untied, nothing is
// blocked. `previous` is the thread's mask from before.
class TerminationSignalsHeld {
 public:
  explicit TerminationSignalsHeld(ChildTie tie) {
    sigset_t held;
    sigemptyset(&held);
    if (tie == ChildTie::end_with_this_program) {
      for (int signal_number : kTerminationSignals) sigaddset(&held, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
  ~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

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

void PipeReader::CloseEnd::operator()(End* end) const { delete end; }

void ChildProcess::ReleaseHandles::operator()(Handles* handles) const { delete handles; }

base::Result<std::size_t, base::OsError> PipeReader::read(std::span<char> buffer) {
  if (!end_) return base::fail(base::os_error_from_code(EBADF));
  while (true) {
    ssize_t count = ::read(end_->fd, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return base::fail(base::last_os_error());
  }
}

base::Result<std::optional<int>, base::OsError> ChildProcess::try_wait() {
  if (exit_code_ || !handles_) return exit_code_;
  auto reaped = reap(handles_->pid, false);
  if (reaped) exit_code_ = *reaped;
  return reaped;
}

base::Result<int, base::OsError> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (!handles_) return base::fail(base::os_error_from_code(ECHILD));
  auto reaped = reap(handles_->pid, true);
  if (!reaped) return base::fail(std::move(reaped).error());
  exit_code_ = *reaped;
  return *exit_code_;
}

void ChildProcess::terminate() {
  if (!exit_code_ && handles_) kill(handles_->pid, SIGKILL);
}

base::Result<ChildProcess, core::CollectError> spawn_piped(std::string_view program,
                                                           const std::vector<std::string>& args,
                                                           ChildTie tie) {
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

  if (tie == ChildTie::end_with_this_program) catch_termination_signals();
  TerminationSignalsHeld held(tie);
  SpawnSettings settings;
  int rc = settings.prepare(out->write_end, err->write_end, held.previous());
  pid_t pid = 0;
  if (rc == 0) {
    rc = posix_spawnp(&pid, program_text.c_str(), settings.actions(), settings.attributes(),
                      argv.data(), environ);
  }
  ::close(out->write_end);
  ::close(err->write_end);
  if (rc != 0) return base::fail(spawn_error(rc));
  if (tie == ChildTie::end_with_this_program) tied_child.store(pid);

  ChildProcess child(ChildProcess::OwnedHandles(new ChildProcess::Handles{pid}));
  child.pid_ = static_cast<std::uint32_t>(pid);
  child.stdout_ = std::move(out->read_end);
  child.stderr_ = std::move(err->read_end);
  return child;
}

}  // namespace vistrel::native::os

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return base::fail(base::last_os_error());
  if (done == 0) return std::optional<int>();
  exit_code_ = exit_code_of(status);
  return exit_code_;
}

base::Result<int, base::OsError> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(static_cast<pid_t>(pid_), &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return base::fail(base::last_os_error());
  exit_code_ = exit_code_of(status);
  return *exit_code_;
}

void ChildProcess::terminate() {
  // The pid is ours until it is reaped, so it cannot name another process yet.
  if (!exit_code_ && pid_ != 0) kill(static_cast<pid_t>(pid_), SIGKILL);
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

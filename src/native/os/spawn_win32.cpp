#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/os_paths.hpp"
#include "base/wide_text_win32.hpp"
#include "native/os/spawn.hpp"
#include "native/os/windows_command_line.hpp"
#include "native/os/windows_program_search.hpp"

namespace vistrel::native::os {

namespace {

// Closes the handle it holds unless released.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  ~OwnedHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_ = nullptr;
};

core::CollectError last_spawn_error() { return core::CollectError::io(base::last_os_error()); }

// The write end is inheritable, the read end stays ours.
base::Result<void, core::CollectError> open_pipe(OwnedHandle& read_end, OwnedHandle& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(read_end.out(), write_end.out(), &inherit, 0)) {
    return base::fail(last_spawn_error());
  }
  if (!SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
    return base::fail(last_spawn_error());
  }
  return {};
}

// An inheritable copy of our standard input; none when we have none.
OwnedHandle inheritable_stdin() {
  OwnedHandle copy;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return copy;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, input, self, copy.out(), 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    *copy.out() = nullptr;
  }
  return copy;
}

// Limits what the child inherits to the listed handles.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (ready_) DeleteProcThreadAttributeList(list());
  }

  bool prepare() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) return false;
    ready_ = true;
    return UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
  }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  bool ready_ = false;
};

// A job that ends every process in it when its last handle closes; none when the system refuses.
OwnedHandle kill_on_close_job() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return OwnedHandle();
  }
  return job;
}

// The child started suspended joins the job before it can start anything, then runs. A child
// that cannot join (a system without nested jobs) runs without one.
OwnedHandle run_in_job(const PROCESS_INFORMATION& started) {
  OwnedHandle job = kill_on_close_job();
  if (job.get() != nullptr && !AssignProcessToJobObject(job.get(), started.hProcess)) {
    CloseHandle(job.release());
  }
  ResumeThread(started.hThread);
  return job;
}

// The whole job where there is one, else the process alone.
void end_child(HANDLE job, HANDLE process) {
  if (job != nullptr) {
    TerminateJobObject(job, 1);
  } else if (process != nullptr) {
    TerminateProcess(process, 1);
  }
}

// The child that a console control event ends first. The handler runs on a thread the system
// starts for the event and ends the child while holding the lock. A tied child's handles are
// closed only after it has been untied under the same lock, so the handler never uses a closed
// handle; and the lock is held from before a tied child starts until it is tied, so an event
// that comes meanwhile waits for the tie.
struct TiedChild {
  std::mutex lock;
  HANDLE job = nullptr;
  HANDLE process = nullptr;
};

TiedChild& tied_child() {
  static TiedChild tied;
  return tied;
}

BOOL WINAPI end_tied_child(DWORD) {
  TiedChild& tied = tied_child();
  std::lock_guard hold(tied.lock);
  end_child(tied.job, tied.process);
  // Not handled here: the system's own handler then ends this program as the event asks.
  return FALSE;
}

// Holds the tie's lock for a child about to start; nothing for an untied one.
std::unique_lock<std::mutex> start_tying(ChildTie tie) {
  if (tie != ChildTie::end_with_this_program) return {};
  static const bool handler_added = SetConsoleCtrlHandler(end_tied_child, TRUE) != 0;
  (void)handler_added;
  return std::unique_lock(tied_child().lock);
}

void untie(HANDLE process) {
  TiedChild& tied = tied_child();
  std::lock_guard hold(tied.lock);
  if (tied.process != process) return;
  tied.job = nullptr;
  tied.process = nullptr;
}

bool is_file(const std::string& path) {
  DWORD attributes = GetFileAttributesW(base::utf8_to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The system's own command interpreter, never one found elsewhere.
std::string system_cmd() {
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(GetSystemDirectoryW(folder.data(), MAX_PATH));
  return base::wide_to_utf8_lossy(folder) + "\\cmd.exe";
}

// The program is found by our own lookup and always given as the application, so the system
// neither searches for it nor decides by itself to run a batch file through cmd.exe.
base::Result<WindowsLaunch, core::CollectError> launch_for(std::string_view program,
                                                           const std::vector<std::string>& args) {
  auto found = find_windows_program(program, base::env_var("PATH").value_or(""), is_file);
  if (!found) {
    return base::fail(core::CollectError::io(base::os_error_from_code(ERROR_FILE_NOT_FOUND)));
  }
  return windows_launch(program, *found, args, system_cmd());
}

}  // namespace

struct PipeReader::End {
  OwnedHandle handle;
};

struct ChildProcess::Handles {
  Handles(OwnedHandle started, OwnedHandle its_job)
      : process(std::move(started)), job(std::move(its_job)) {}
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() { untie(process.get()); }

  OwnedHandle process;
  OwnedHandle job;  // none when the system refused one
};

void PipeReader::CloseEnd::operator()(End* end) const { delete end; }

void ChildProcess::ReleaseHandles::operator()(Handles* handles) const { delete handles; }

base::Result<std::size_t, base::OsError> PipeReader::read(std::span<char> buffer) {
  if (!end_) return base::fail(base::os_error_from_code(ERROR_INVALID_HANDLE));
  DWORD count = 0;
  DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (ReadFile(end_->handle.get(), buffer.data(), wanted, &count, nullptr)) return count;
  DWORD error = GetLastError();
  // Every writer has closed its end.
  if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
  return base::fail(base::os_error_from_code(static_cast<int>(error)));
}

base::Result<std::optional<int>, base::OsError> ChildProcess::try_wait() {
  if (exit_code_ || !handles_) return exit_code_;
  HANDLE process = handles_->process.get();
  DWORD state = WaitForSingleObject(process, 0);
  if (state == WAIT_TIMEOUT) return std::optional<int>();
  if (state != WAIT_OBJECT_0) return base::fail(base::last_os_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return base::fail(base::last_os_error());
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

base::Result<int, base::OsError> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (!handles_) return base::fail(base::os_error_from_code(ERROR_INVALID_HANDLE));
  if (WaitForSingleObject(handles_->process.get(), INFINITE) != WAIT_OBJECT_0) {
    return base::fail(base::last_os_error());
  }
  auto code = try_wait();
  if (!code) return base::fail(code.error());
  return code->value_or(0);
}

void ChildProcess::terminate() {
  if (!exit_code_ && handles_) end_child(handles_->job.get(), handles_->process.get());
}

base::Result<ChildProcess, core::CollectError> spawn_piped(std::string_view program,
                                                           const std::vector<std::string>& args,
                                                           ChildTie tie) {
  auto launch = launch_for(program, args);
  if (!launch) return base::fail(std::move(launch).error());
  OwnedHandle out_read, out_write, err_read, err_write;
  if (auto ok = open_pipe(out_read, out_write); !ok) return base::fail(std::move(ok).error());
  if (auto ok = open_pipe(err_read, err_write); !ok) return base::fail(std::move(ok).error());
  OwnedHandle input = inheritable_stdin();

  std::vector<HANDLE> inherited = {out_write.get(), err_write.get()};
  if (input.get() != nullptr) inherited.push_back(input.get());
  InheritList inherit(inherited);
  if (!inherit.prepare()) return base::fail(last_spawn_error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = inherit.list();

  std::unique_lock<std::mutex> tying = start_tying(tie);
  PROCESS_INFORMATION started{};
  std::wstring application = base::utf8_to_wide(launch->application);
  std::wstring command_line = base::utf8_to_wide(launch->command_line);
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                      &startup.StartupInfo, &started)) {
    return base::fail(last_spawn_error());
  }
  ChildProcess::OwnedHandles handles(
      new ChildProcess::Handles(OwnedHandle(started.hProcess), run_in_job(started)));
  CloseHandle(started.hThread);
  if (tying) {
    tied_child().job = handles->job.get();
    tied_child().process = handles->process.get();
    tying.unlock();
  }
  ChildProcess child(std::move(handles));
  child.pid_ = started.dwProcessId;
  child.stdout_ = PipeReader(PipeReader::OwnedEnd(new PipeReader::End{std::move(out_read)}));
  child.stderr_ = PipeReader(PipeReader::OwnedEnd(new PipeReader::End{std::move(err_read)}));
  return child;
}

}  // namespace vistrel::native::os

#include <windows.h>

#include <atomic>
#include <memory>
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

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t as_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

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

// The child that a console control event ends first; set and cleared on the main thread, read
// on the thread the system starts for the event.
std::atomic<HANDLE> tied_job{nullptr};
std::atomic<HANDLE> tied_process{nullptr};

BOOL WINAPI end_tied_child(DWORD) {
  end_child(tied_job.load(), tied_process.load());
  // Not handled here: the system's own handler then ends this program as the event asks.
  return FALSE;
}

HANDLE handle_or_null(std::intptr_t value) { return value == -1 ? nullptr : as_handle(value); }

bool is_file(const std::string& path) {
  DWORD attributes = GetFileAttributesW(base::utf8_to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The system's own command interpreter, never one found elsewhere.
std::wstring system_cmd() {
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(GetSystemDirectoryW(folder.data(), MAX_PATH));
  return folder + L"\\cmd.exe";
}

// What CreateProcessW is given. Without an application the system would look for a bare name in
// our folder and the current folder first, so it gets the file our own lookup found.
struct Launch {
  std::wstring application;  // empty for a program named with its folder, used as given
  std::wstring command_line;
};

base::Result<Launch, core::CollectError> launch_for(std::string_view program,
                                                    const std::vector<std::string>& args) {
  std::wstring command_line = base::utf8_to_wide(windows_command_line(program, args));
  if (names_a_folder(program)) return Launch{{}, std::move(command_line)};
  auto found = search_program_path(program, base::env_var("PATH").value_or(""), is_file);
  if (!found) {
    return base::fail(core::CollectError::io(base::os_error_from_code(ERROR_FILE_NOT_FOUND)));
  }
  if (!is_batch_program(*found)) return Launch{base::utf8_to_wide(*found), std::move(command_line)};
  if (auto refused = check_batch_arguments(*found, args); !refused) {
    return base::fail(std::move(refused).error());
  }
  // With /s, cmd.exe takes off the first and the last quote of what follows /c.
  std::string batch_line = "cmd.exe /d /s /c \"" + windows_command_line(*found, args) + "\"";
  return Launch{system_cmd(), base::utf8_to_wide(batch_line)};
}

}  // namespace

bool PipeReader::is_open() const { return handle_ != -1; }

base::Result<std::size_t, base::OsError> PipeReader::read(std::span<char> buffer) {
  DWORD count = 0;
  DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (ReadFile(as_handle(handle_), buffer.data(), wanted, &count, nullptr)) return count;
  DWORD error = GetLastError();
  // Every writer has closed its end.
  if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
  return base::fail(base::os_error_from_code(static_cast<int>(error)));
}

void PipeReader::close() {
  if (handle_ != -1) CloseHandle(as_handle(std::exchange(handle_, -1)));
}

ChildProcess::~ChildProcess() {
  if (process_ != -1 && tied_process.load() == as_handle(process_)) {
    tied_job.store(nullptr);
    tied_process.store(nullptr);
  }
  if (job_ != -1) CloseHandle(as_handle(job_));
  if (process_ != -1) CloseHandle(as_handle(process_));
}

base::Result<std::optional<int>, base::OsError> ChildProcess::try_wait() {
  if (exit_code_ || process_ == -1) return exit_code_;
  DWORD state = WaitForSingleObject(as_handle(process_), 0);
  if (state == WAIT_TIMEOUT) return std::optional<int>();
  if (state != WAIT_OBJECT_0) return base::fail(base::last_os_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(as_handle(process_), &code)) return base::fail(base::last_os_error());
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

base::Result<int, base::OsError> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (WaitForSingleObject(as_handle(process_), INFINITE) != WAIT_OBJECT_0) {
    return base::fail(base::last_os_error());
  }
  auto code = try_wait();
  if (!code) return base::fail(code.error());
  return code->value_or(0);
}

void ChildProcess::terminate() {
  if (!exit_code_) end_child(handle_or_null(job_), handle_or_null(process_));
}

void ChildProcess::end_with_this_program() {
  if (exit_code_ || process_ == -1) return;
  static const bool handler_added = SetConsoleCtrlHandler(end_tied_child, TRUE) != 0;
  (void)handler_added;
  tied_job.store(handle_or_null(job_));
  tied_process.store(as_handle(process_));
}

base::Result<ChildProcess, core::CollectError> spawn_piped(std::string_view program,
                                                           const std::vector<std::string>& args) {
  if (auto refused = check_batch_arguments(program, args); !refused) {
    return base::fail(std::move(refused).error());
  }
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

  PROCESS_INFORMATION started{};
  const wchar_t* application = launch->application.empty() ? nullptr : launch->application.c_str();
  if (!CreateProcessW(application, launch->command_line.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                      &startup.StartupInfo, &started)) {
    return base::fail(last_spawn_error());
  }
  OwnedHandle job = run_in_job(started);
  CloseHandle(started.hThread);
  ChildProcess child;
  child.pid_ = started.dwProcessId;
  child.process_ = as_value(started.hProcess);
  if (job.get() != nullptr) child.job_ = as_value(job.release());
  child.stdout_ = PipeReader(as_value(out_read.release()));
  child.stderr_ = PipeReader(as_value(err_read.release()));
  return child;
}

}  // namespace vistrel::native::os

#include <windows.h>
// windows.h first: the shell headers depend on it.
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "base/os_paths.hpp"
#include "base/wide_text_win32.hpp"

namespace vistrel::base {

std::optional<Path> home_dir() {
  PWSTR buffer = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &buffer);
  std::optional<Path> home;
  if (SUCCEEDED(result) && buffer != nullptr) home = Path(std::wstring(buffer));
  // The buffer is ours to free whether or not the call succeeded.
  CoTaskMemFree(buffer);
  return home;
}

std::optional<std::string> env_var(std::string_view name) {
  std::wstring wide_name = utf8_to_wide(name);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::vector<wchar_t> buffer(size);
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), size);
  // An empty value also returns 0, without an error code.
  if ((length == 0 && GetLastError() != ERROR_SUCCESS) || length >= size) return std::nullopt;
  return wide_to_utf8_lossy(std::wstring_view(buffer.data(), length));
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

Result<Path, OsError> current_dir() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return fail(last_os_error());
  std::vector<wchar_t> buffer(size);
  DWORD length = GetCurrentDirectoryW(size, buffer.data());
  if (length == 0 || length >= size) return fail(last_os_error());
  return Path(std::wstring(buffer.data(), length));
}

}  // namespace vistrel::base

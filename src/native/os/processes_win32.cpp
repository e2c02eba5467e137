/*
 * Answers the process queries through Win32: a Toolhelp snapshot for the listing, and for the
 * others a process handle that is closed on return. The command line comes from
 * NtQueryInformationProcess, found in ntdll at run time, and its buffer grows to the size the
 * system reports. The returned text pointer is checked against that buffer before it is followed.
 * UTF-16 names, paths and command lines leave as UTF-8.
 */
#include <windows.h>
// After windows.h, which they depend on.
#include <psapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "native/os/processes.hpp"
#include "native/os/windows_error.hpp"

namespace vistrel::native::os {

namespace {

// The record sizes the system expects from a 64-bit caller.
static_assert(sizeof(PROCESSENTRY32W) == 568);
static_assert(sizeof(PROCESS_MEMORY_COUNTERS) == 72);

constexpr DWORD kImagePathUnits = 1024;
constexpr ULONG kCommandLineInformation = 60;
constexpr ULONG kFirstCommandLineBytes = 2048;
constexpr ULONG kMaxCommandLineBytes = 65536;

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  // Both values mean failure because the calls differ: OpenProcess returns null,
  // CreateToolhelp32Snapshot returns INVALID_HANDLE_VALUE.
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

OwnedHandle open_for_query(std::uint32_t pid) {
  // The limited right is granted on more processes than the full query right. The handle is built
  // directly in the caller's variable, so the deleted copy is not needed.
  return OwnedHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

std::string decode(const wchar_t* units, std::size_t count) {
  // wchar_t is 16 bits on Windows, so each unit carries over unchanged, surrogates included.
  return base::utf16_to_utf8_lossy(std::u16string(units, units + count));
}

using QueryInformationProcess = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryInformationProcess query_information_process() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<QueryInformationProcess>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
}

// A zeroed, 8-byte aligned buffer of at least `bytes` bytes.
struct QueryBuffer {
  // Rounds up to whole 8-byte words: 2048 bytes take 256 words, 2049 take 257, and size() then
  // reports 2056.
  explicit QueryBuffer(ULONG bytes) : words((bytes + 7) / 8, 0) {}
  ULONG size() const { return static_cast<ULONG>(words.size() * 8); }
  std::vector<std::uint64_t> words;
};

// The UNICODE_STRING at the start of the buffer, when its text lies inside the buffer.
std::optional<std::string> command_line_text(const QueryBuffer& buffer) {
  const auto* start = reinterpret_cast<const unsigned char*>(buffer.words.data());
  USHORT length = 0;
  std::memcpy(&length, start, sizeof length);
  std::uintptr_t text = 0;
  // In the 64-bit layout the pointer sits at offset 8, after two 16-bit lengths and 4 bytes of
  // padding.
  std::memcpy(&text, start + 8, sizeof text);
  auto begin = reinterpret_cast<std::uintptr_t>(start);
  auto end = begin + buffer.size();
  // The pointer is an absolute address that must fall in this buffer, and an even one, as the text
  // is read in 16-bit units. An empty command line counts as none.
  if (length == 0 || text == 0 || text < begin || text % 2 != 0) return std::nullopt;
  // The first comparison catches a sum that wraps round, which could otherwise pass the second.
  if (text + length < text || text + length > end) return std::nullopt;
  // The length counts bytes, so 24 stands for 12 units.
  return decode(reinterpret_cast<const wchar_t*>(text), length / 2);
}

}  // namespace

base::Result<std::vector<ProcessRow>, core::CollectError> list_processes() {
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) {
    return base::fail(core::CollectError::other("CreateToolhelp32Snapshot failed: " +
                                                win32_error_text(GetLastError())));
  }
  std::vector<ProcessRow> rows;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    std::size_t units = wcsnlen(entry.szExeFile, MAX_PATH);
    rows.push_back(
        {entry.th32ProcessID, entry.th32ParentProcessID, decode(entry.szExeFile, units)});
  }
  return rows;
}

std::optional<std::string> process_image_path(std::uint32_t pid) {
  OwnedHandle process = open_for_query(pid);
  if (!process.valid()) return std::nullopt;
  std::vector<wchar_t> path(kImagePathUnits, L'\0');
  // Goes in as the buffer's capacity and comes back as the length written, without the terminator.
  DWORD size = kImagePathUnits;
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return std::nullopt;
  return decode(path.data(), std::min<DWORD>(size, kImagePathUnits));
}

std::optional<std::string> process_command_line(std::uint32_t pid) {
  QueryInformationProcess query = query_information_process();
  if (query == nullptr) return std::nullopt;
  OwnedHandle process = open_for_query(pid);
  if (!process.valid()) return std::nullopt;
  QueryBuffer buffer(kFirstCommandLineBytes);
  ULONG returned = 0;
  LONG status =
      query(process.get(), kCommandLineInformation, buffer.words.data(), buffer.size(), &returned);
  ULONG floor = kFirstCommandLineBytes;
  // A negative status is a failure. The second retry covers a needed size that rose between two
  // calls.
  for (int retry = 0; status < 0 && retry < 2; ++retry) {
    // Another try helps only if the system asks for more than last time: after 2048, a request for
    // 5000 is retried with 5000 bytes, while 2048 again or anything above 65536 gives up.
    if (returned <= floor || returned > kMaxCommandLineBytes) return std::nullopt;
    floor = returned;
    buffer = QueryBuffer(returned);
    status = query(process.get(), kCommandLineInformation, buffer.words.data(), buffer.size(),
                   &returned);
  }
  if (status < 0) return std::nullopt;
  return command_line_text(buffer);
}

std::optional<std::uint64_t> process_working_set(std::uint32_t pid) {
  OwnedHandle process = open_for_query(pid);
  if (!process.valid()) return std::nullopt;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) return std::nullopt;
  return counters.WorkingSetSize;
}

}  // namespace vistrel::native::os

/*
 * Answers the process queries from /proc, where each process has a directory named by its pid. The
 * listing walks those directories and builds a row from each one's stat file and exe link, while
 * the single-process queries read one entry each. The helpers turn a failed open or an unparsable
 * text into an empty optional, so a process that exits midway drops out of the listing instead of
 * failing it. Names, paths and command lines are made valid UTF-8 before they are returned.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "native/os/command_line_words.hpp"
#include "native/os/processes.hpp"

namespace vistrel::native::os {

namespace {

constexpr std::size_t kCommandLineLimit = 65536;
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string proc_path(std::uint32_t pid, std::string_view leaf) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(leaf);
}

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  while (content.size() < limit) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any byte arrives; that is retried rather than taken
    // as the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // Reads ask for 4096 bytes whatever the limit, so the last one can overshoot: with a limit of
  // 256, a 300-byte file is cut here.
  if (content.size() > limit) content.resize(limit);
  return content;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(4096, '\0');
  ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length <= 0) return std::nullopt;
  // readlink writes no terminator, so the returned length alone marks where the target ends.
  target.resize(static_cast<std::size_t>(length));
  // The kernel adds this suffix to the exe link once the file is unlinked: "/opt/app (deleted)"
  // becomes "/opt/app".
  if (target.ends_with(kDeletedSuffix)) target.resize(target.size() - kDeletedSuffix.size());
  return target;
}

std::optional<std::uint32_t> parse_number(std::string_view text) {
  const auto value = base::parse_decimal_digits(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// "pid (comm) state ppid ...": the name may hold parentheses and blanks, so it ends at the last
// ")".
std::optional<ProcessRow> parse_stat(std::uint32_t pid, std::string_view stat) {
  std::size_t open = stat.find('(');
  std::size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  std::string_view rest = stat.substr(close + 1);
  std::size_t state = rest.find_first_not_of(' ');
  if (state == std::string_view::npos) return std::nullopt;
  // For " S 41 7" the state is at 1, the blank after it at 2 and the parent pid at 3. Without that
  // blank both searches give npos and the line is refused.
  std::size_t ppid_start = rest.find_first_not_of(' ', rest.find(' ', state));
  if (ppid_start == std::string_view::npos) return std::nullopt;
  std::size_t ppid_end = rest.find(' ', ppid_start);
  auto ppid = parse_number(rest.substr(ppid_start, ppid_end - ppid_start));
  if (!ppid) return std::nullopt;
  return ProcessRow{pid, *ppid, std::string(stat.substr(open + 1, close - open - 1))};
}

std::optional<ProcessRow> read_process(std::uint32_t pid) {
  auto stat = read_small_file(proc_path(pid, "stat"), 4096);
  if (!stat) return std::nullopt;
  auto row = parse_stat(pid, *stat);
  if (!row) return std::nullopt;
  // The kernel cuts the name in stat to 15 bytes, so the link's last component replaces it when
  // the link can be read. Otherwise, as for kernel threads, the short name stays.
  if (auto image = read_link(proc_path(pid, "exe"))) {
    std::size_t slash = image->rfind('/');
    row->exe = image->substr(slash == std::string::npos ? 0 : slash + 1);
  }
  row->exe = base::to_valid_utf8(row->exe);
  return row;
}

// /proc's arguments, each ended by a NUL (the last one's may be missing).
std::vector<std::string_view> nul_separated_words(std::string_view arguments) {
  std::vector<std::string_view> words;
  while (!arguments.empty()) {
    std::size_t end = arguments.find('\0');
    words.push_back(arguments.substr(0, end));
    if (end == std::string_view::npos) break;
    arguments.remove_prefix(end + 1);
  }
  return words;
}

}  // namespace

base::Result<std::vector<ProcessRow>, core::CollectError> list_processes() {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return base::fail(
        core::CollectError::other("reading /proc failed: " + base::last_os_error().text()));
  }
  std::vector<ProcessRow> rows;
  while (dirent* entry = ::readdir(proc)) {
    // Entries such as "self" or "meminfo" are not numbers and are passed over.
    auto pid = parse_number(entry->d_name);
    if (!pid) continue;
    if (auto row = read_process(*pid)) rows.push_back(std::move(*row));
  }
  ::closedir(proc);
  return rows;
}

std::optional<std::string> process_image_path(std::uint32_t pid) {
  auto image = read_link(proc_path(pid, "exe"));
  if (!image) return std::nullopt;
  return base::to_valid_utf8(*image);
}

std::optional<std::string> process_command_line(std::uint32_t pid) {
  auto arguments = read_small_file(proc_path(pid, "cmdline"), kCommandLineLimit);
  // Kernel threads have an empty cmdline, which counts as no answer.
  if (!arguments || arguments->empty()) return std::nullopt;
  if (arguments->back() == '\0') arguments->pop_back();
  return base::to_valid_utf8(join_command_line(nul_separated_words(*arguments)));
}

std::optional<std::uint64_t> process_working_set(std::uint32_t pid) {
  auto statm = read_small_file(proc_path(pid, "statm"), 256);
  if (!statm) return std::nullopt;
  // The second field is the resident size in pages: "500 120 ..." with 4096-byte pages gives 120 *
  // 4096 = 491520.
  std::size_t start = statm->find(' ');
  if (start == std::string::npos) return std::nullopt;
  char* end = nullptr;
  unsigned long long pages = std::strtoull(statm->c_str() + start + 1, &end, 10);
  if (end == statm->c_str() + start + 1) return std::nullopt;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace vistrel::native::os

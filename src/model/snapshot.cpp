#include "model/snapshot.hpp"

#include <algorithm>
#include <limits>

namespace vistrel::model {
namespace {

constexpr std::array TARGET_KIND_NAMES{std::string_view{"cdp"}, std::string_view{"native"},
                                       std::string_view{"cdp+native"}, std::string_view{"mock"}};
constexpr std::array LOG_LEVEL_NAMES{std::string_view{"error"}, std::string_view{"warn"},
                                     std::string_view{"info"}, std::string_view{"debug"}};
constexpr std::array STORAGE_KIND_NAMES{
    std::string_view{"local_storage"}, std::string_view{"session_storage"},
    std::string_view{"cookie"},        std::string_view{"indexed_db"},
    std::string_view{"cache_storage"}, std::string_view{"file"},
    std::string_view{"sqlite_table"},  std::string_view{"env"}};

std::uint64_t seen(std::optional<std::uint64_t> total, std::size_t length) {
  auto count = static_cast<std::uint64_t>(length);
  return total ? std::max(*total, count) : count;
}

// Keeps `cap` entries of `list`, the first or the last ones, and records what was seen.
template <class T>
void cap_list(std::vector<T>& list, std::size_t cap, bool keep_last,
              std::optional<std::uint64_t>& total, bool& truncated) {
  if (list.size() <= cap) return;
  total = seen(total, list.size());
  if (keep_last) {
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(cap));
  } else {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(cap), list.end());
  }
  list.shrink_to_fit();
  truncated = true;
}

}  // namespace

std::string capture_time_text(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  constexpr auto first = sys_days{year{0} / January / 1};
  constexpr auto last =
      sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59};
  time = std::clamp<sys_seconds>(time, first, last);
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{time - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

Snapshot snapshot_new(TargetMeta target) {
  Snapshot snapshot;
  snapshot.captured_at =
      capture_time_text(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  snapshot.target = std::move(target);
  return snapshot;
}

std::uint64_t total_count_or_len(const UiSection& section) {
  return seen(section.total_count, section.nodes.size());
}
std::uint64_t total_count_or_len(const LogsSection& section) {
  return seen(section.total_count, section.entries.size());
}
std::uint64_t total_count_or_len(const StorageSection& section) {
  return seen(section.total_count, section.items.size());
}
std::uint64_t total_requests_or_len(const NetworkSection& section) {
  return seen(section.total_requests, section.requests.size());
}
std::uint64_t total_sockets_or_len(const NetworkSection& section) {
  return seen(section.total_sockets, section.sockets.size());
}

bool socket_is_listening(const SocketEntry& socket) {
  constexpr std::string_view listen = "listen";
  return std::equal(socket.state.begin(), socket.state.end(), listen.begin(), listen.end(),
                    [](char have, char want) {
                      return (have >= 'A' && have <= 'Z' ? have - 'A' + 'a' : have) == want;
                    });
}

void enforce_section_caps(Snapshot& snapshot) {
  cap_list(snapshot.ui.nodes, MAX_UI_NODES, false, snapshot.ui.total_count, snapshot.ui.truncated);
  cap_list(snapshot.logs.entries, MAX_LOG_ENTRIES, true, snapshot.logs.total_count,
           snapshot.logs.truncated);
  cap_list(snapshot.network.requests, MAX_NET_REQUESTS, true, snapshot.network.total_requests,
           snapshot.network.truncated);
  cap_list(snapshot.network.sockets, MAX_SOCKETS, false, snapshot.network.total_sockets,
           snapshot.network.truncated);
  cap_list(snapshot.storage.items, MAX_STORAGE_ITEMS, false, snapshot.storage.total_count,
           snapshot.storage.truncated);
}

std::string_view target_kind_fmt(TargetKind kind) {
  return TARGET_KIND_NAMES.at(static_cast<std::size_t>(kind));
}
std::string_view log_level_name(LogLevel level) {
  return LOG_LEVEL_NAMES.at(static_cast<std::size_t>(level));
}
std::string_view storage_kind_name(StorageKind kind) {
  return STORAGE_KIND_NAMES.at(static_cast<std::size_t>(kind));
}

}  // namespace vistrel::model

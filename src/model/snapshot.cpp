/*
 * Creates snapshots, cuts their lists down to fixed caps and turns their enum values into text.
 * `snapshot_new` stamps the time when a snapshot starts; `enforce_section_caps` passes each list
 * through `cap_list`, which stores the count seen beside the list before it drops entries. The
 * `_or_len` functions apply the same rule to a section, so they report the same count before and
 * after capping.
 */
#include "model/snapshot.hpp"

#include <algorithm>

namespace vistrel::model {
namespace {

// Indexed by the enumerator's numeric value, so each name table must keep its enum's order:
// `cdp_native` is 2 and picks "cdp+native".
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
  // A list within its cap leaves `total` and `truncated` as they were, so a repeated call changes
  // nothing and a flag set earlier stays set.
  if (list.size() <= cap) return;
  // Must come before the erase, while the full length is still known: 2001 nodes without a total
  // record 2001 and keep 2000.
  total = seen(total, list.size());
  if (keep_last) {
    // Drops from the front: 503 entries under a cap of 500 lose the first 3.
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(cap));
  } else {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(cap), list.end());
  }
  list.shrink_to_fit();
  truncated = true;
}

}  // namespace

std::string capture_time_text(base::UtcTime time) {
  constexpr std::int64_t seconds_per_day = 86400;
  static const base::UtcTime first{base::days_from_civil(0, 1, 1) * seconds_per_day, 0};
  static const base::UtcTime last{
      base::days_from_civil(9999, 12, 31) * seconds_per_day + seconds_per_day - 1, 0};
  return base::format_rfc3339_seconds(std::clamp(time, first, last));
}

Snapshot snapshot_new(TargetMeta target) {
  Snapshot snapshot;
  snapshot.captured_at = capture_time_text(base::utc_now());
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
  // The four-iterator form compares lengths too, so "LISTEN" matches while "LISTENING" and an
  // empty state do not.
  return std::equal(socket.state.begin(), socket.state.end(), listen.begin(), listen.end(),
                    [](char have, char want) {
                      return (have >= 'A' && have <= 'Z' ? have - 'A' + 'a' : have) == want;
                    });
}

void enforce_section_caps(Snapshot& snapshot) {
  cap_list(snapshot.ui.nodes, MAX_UI_NODES, false, snapshot.ui.total_count, snapshot.ui.truncated);
  cap_list(snapshot.logs.entries, MAX_LOG_ENTRIES, true, snapshot.logs.total_count,
           snapshot.logs.truncated);
  // Requests and sockets share one flag, which works because `cap_list` sets it but does not clear
  // it: 501 requests and 10 sockets end with it true and `total_sockets` untouched.
  cap_list(snapshot.network.requests, MAX_NET_REQUESTS, true, snapshot.network.total_requests,
           snapshot.network.truncated);
  cap_list(snapshot.network.sockets, MAX_SOCKETS, false, snapshot.network.total_sockets,
           snapshot.network.truncated);
  cap_list(snapshot.storage.items, MAX_STORAGE_ITEMS, false, snapshot.storage.total_count,
           snapshot.storage.truncated);
}

std::string_view target_kind_fmt(TargetKind kind) {
  // `at` checks the index, so a value cast from outside the enumerators throws std::out_of_range
  // instead of reading past the table.
  return TARGET_KIND_NAMES.at(static_cast<std::size_t>(kind));
}
std::string_view log_level_name(LogLevel level) {
  return LOG_LEVEL_NAMES.at(static_cast<std::size_t>(level));
}
std::string_view storage_kind_name(StorageKind kind) {
  return STORAGE_KIND_NAMES.at(static_cast<std::size_t>(kind));
}

}  // namespace vistrel::model

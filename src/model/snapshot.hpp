#pragma once

// The records one capture lives in while the program holds it, and the few operations that
// belong to the records themselves. Plain data: copies are deep, nothing is shared.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/time.hpp"

namespace vistrel::model {

inline constexpr std::uint32_t SCHEMA_VERSION = 1;
inline constexpr std::size_t MAX_UI_NODES = 2000;
inline constexpr std::size_t MAX_LOG_ENTRIES = 500;
inline constexpr std::size_t MAX_NET_REQUESTS = 500;
inline constexpr std::size_t MAX_SOCKETS = 500;
inline constexpr std::size_t MAX_STORAGE_ITEMS = 500;

// Enumerator order is the order other parts sort by.
enum class TargetKind : std::uint8_t { cdp, native, cdp_native, mock };
enum class LogLevel : std::uint8_t { error, warn, info, debug };
enum class StorageKind : std::uint8_t {
  local_storage,
  session_storage,
  cookie,
  indexed_db,
  cache_storage,
  file,
  sqlite_table,
  env,
};

using TextMap = std::map<std::string, std::string>;

struct TargetMeta {
  std::string label{};
  TargetKind kind = TargetKind::native;
  std::optional<std::uint32_t> pid{};
  std::optional<std::string> exe{};
  std::optional<std::string> url{};
  std::optional<std::string> title{};
  // Width, then height.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> viewport{};
  std::optional<std::string> focus_ref{};
  std::optional<std::uint64_t> memory_bytes{};
  TextMap extra{};

  friend bool operator==(const TargetMeta&, const TargetMeta&) = default;
};

struct UiNode {
  std::string id{};
  std::string role{};
  std::string name{};
  std::optional<std::string> value{};
  std::vector<std::string> states{};
  std::uint16_t depth = 0;
  // x, y, width, height.
  std::optional<std::array<std::int32_t, 4>> bounds{};

  friend bool operator==(const UiNode&, const UiNode&) = default;
};

struct UiSection {
  std::vector<UiNode> nodes{};
  std::optional<std::uint64_t> total_count{};
  bool truncated = false;

  friend bool operator==(const UiSection&, const UiSection&) = default;
};

struct LogEntry {
  std::optional<std::string> timestamp{};
  LogLevel level = LogLevel::info;
  std::string source{};
  std::string message{};
  std::optional<std::string> location{};

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

struct LogsSection {
  std::vector<LogEntry> entries{};
  std::optional<std::uint64_t> total_count{};
  bool truncated = false;

  friend bool operator==(const LogsSection&, const LogsSection&) = default;
};

struct NetRequest {
  std::string method{};
  std::string url{};
  std::optional<std::uint16_t> status{};
  std::optional<std::uint64_t> duration_ms{};
  std::optional<std::uint64_t> bytes{};
  bool failed = false;
  std::optional<std::string> error{};
  TextMap headers{};
  std::optional<std::string> body_preview{};

  friend bool operator==(const NetRequest&, const NetRequest&) = default;
};

struct SocketEntry {
  std::string proto{};
  std::string state{};
  std::string local{};
  std::optional<std::string> remote{};
  std::uint32_t pid = 0;

  friend bool operator==(const SocketEntry&, const SocketEntry&) = default;
};

struct NetworkSection {
  std::vector<NetRequest> requests{};
  std::vector<SocketEntry> sockets{};
  std::optional<std::uint64_t> total_requests{};
  std::optional<std::uint64_t> total_sockets{};
  // One flag for both lists.
  bool truncated = false;

  friend bool operator==(const NetworkSection&, const NetworkSection&) = default;
};

struct StorageItem {
  StorageKind kind = StorageKind::local_storage;
  std::optional<std::string> scope{};
  std::string key{};
  std::string value{};
  std::vector<std::string> flags{};

  friend bool operator==(const StorageItem&, const StorageItem&) = default;
};

struct StorageSection {
  std::vector<StorageItem> items{};
  std::optional<std::uint64_t> total_count{};
  bool truncated = false;

  friend bool operator==(const StorageSection&, const StorageSection&) = default;
};

struct Snapshot {
  std::uint32_t schema_version = SCHEMA_VERSION;
  // "%Y-%m-%dT%H:%M:%SZ", set once by snapshot_new.
  std::string captured_at{};
  TargetMeta target{};
  UiSection ui{};
  LogsSection logs{};
  NetworkSection network{};
  StorageSection storage{};
  std::vector<std::string> warnings{};
  bool redacted = true;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// A new snapshot of `target`, stamped with the current UTC time. Never fails.
Snapshot snapshot_new(TargetMeta target);

// `time` as "%Y-%m-%dT%H:%M:%SZ", the fraction dropped. A time before year 0 or after 9999,
// which that form cannot hold, is clamped to the first or last second of that range.
std::string capture_time_text(base::UtcTime time);

// The count seen: the larger of the total and the list's length, or the length without a total.
std::uint64_t total_count_or_len(const UiSection& section);
std::uint64_t total_count_or_len(const LogsSection& section);
std::uint64_t total_count_or_len(const StorageSection& section);
std::uint64_t total_requests_or_len(const NetworkSection& section);
std::uint64_t total_sockets_or_len(const NetworkSection& section);

// True when the state is "listen" in any ASCII case, untrimmed.
bool socket_is_listening(const SocketEntry& socket);

// Cuts each list to its cap (first kept for UI, sockets, storage; last kept for logs and
// requests), recording the total seen and the truncated flag. Idempotent.
void enforce_section_caps(Snapshot& snapshot);

// "cdp", "native", "cdp+native" or "mock".
std::string_view target_kind_fmt(TargetKind kind);
// "error", "warn", "info" or "debug".
std::string_view log_level_name(LogLevel level);
// "local_storage", "session_storage", ... "env".
std::string_view storage_kind_name(StorageKind kind);

}  // namespace vistrel::model

// A target kind formats as its name alone: width, fill and alignment are ignored, as the
// listings rely on.
template <>
struct fmt::formatter<vistrel::model::TargetKind> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  template <class FormatContext>
  auto format(vistrel::model::TargetKind kind, FormatContext& ctx) const {
    auto text = vistrel::model::target_kind_fmt(kind);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};

// Levels and storage kinds format as their names with the usual string options.
template <>
struct fmt::formatter<vistrel::model::LogLevel> : fmt::formatter<fmt::string_view> {
  template <class FormatContext>
  auto format(vistrel::model::LogLevel level, FormatContext& ctx) const {
    return fmt::formatter<fmt::string_view>::format(vistrel::model::log_level_name(level), ctx);
  }
};

template <>
struct fmt::formatter<vistrel::model::StorageKind> : fmt::formatter<fmt::string_view> {
  template <class FormatContext>
  auto format(vistrel::model::StorageKind kind, FormatContext& ctx) const {
    return fmt::formatter<fmt::string_view>::format(vistrel::model::storage_kind_name(kind), ctx);
  }
};

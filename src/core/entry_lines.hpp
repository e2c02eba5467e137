#pragma once

// The one-line form of every snapshot record, shared by the text renderer and the diff. Values
// pass through compact_value with the field caps below; `cap` is the per-value cap of the caller.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/snapshot.hpp"

namespace vistrel::core {

inline constexpr std::size_t UI_STATE_CAP = 32;
inline constexpr std::size_t LOG_TIMESTAMP_CAP = 32;
inline constexpr std::size_t LOG_SOURCE_CAP = 32;
inline constexpr std::size_t STORAGE_FLAG_CAP = 48;
inline constexpr std::size_t STORAGE_SCOPE_CAP = 64;
inline constexpr std::size_t LOG_LOCATION_CAP = 96;
inline constexpr std::size_t STORAGE_KEY_CAP = 96;
inline constexpr std::uint16_t MAX_INDENT_LEVELS = 16;

// "ERR", "WRN", "INF", "DBG".
std::string_view log_level_tag(model::LogLevel level);
// "ls", "ss", "ck", "idb", "cache", "file", "sql", "env".
std::string_view storage_kind_tag(model::StorageKind kind);
// "localStorage", "sessionStorage", "cookies", "idb", "cache", "files", "sqlite", "env".
std::string_view storage_kind_display_name(model::StorageKind kind);

// A request failed when it has an error (even an empty one), its failed flag, or a status of
// 400 or more.
bool request_failed(const model::NetRequest& request);

std::string render_ui_node_line(const model::UiNode& node, std::size_t cap);
std::string render_log_line(const model::LogEntry& entry, std::size_t cap);
std::string render_request_line(const model::NetRequest& request, std::size_t cap);
std::string render_socket_line(const model::SocketEntry& socket, std::size_t cap);
std::string render_storage_line(const model::StorageItem& item, std::size_t cap);

using KindCount = std::pair<std::string_view, std::uint64_t>;
// "{name}={count}" per pair, in order.
std::vector<std::string> format_kind_counts(const std::vector<KindCount>& counts);

}  // namespace vistrel::core

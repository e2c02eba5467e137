#include "core/entry_lines.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "core/compact.hpp"

namespace vistrel::core {

namespace {

struct StorageKindNames {
  std::string_view tag;
  std::string_view display;
};

constexpr std::array<StorageKindNames, 8> kStorageKindNames{{
    {"ls", "localStorage"},
    {"ss", "sessionStorage"},
    {"ck", "cookies"},
    {"idb", "idb"},
    {"cache", "cache"},
    {"file", "files"},
    {"sql", "sqlite"},
    {"env", "env"},
}};

std::vector<std::string> compact_each(const std::vector<std::string>& values, std::size_t cap) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const std::string& value : values) out.push_back(compact_value(value, cap));
  return out;
}

bool is_plain_tcp(std::string_view proto) {
  return proto.empty() || base::ascii_iequals(proto, "tcp") || base::ascii_iequals(proto, "tcp4") ||
         base::ascii_iequals(proto, "tcp6");
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return out;
}

}  // namespace

std::string_view log_level_tag(model::LogLevel level) {
  switch (level) {
    case model::LogLevel::error:
      return "ERR";
    case model::LogLevel::warn:
      return "WRN";
    case model::LogLevel::info:
      return "INF";
    case model::LogLevel::debug:
      return "DBG";
  }
  return "INF";
}

std::string_view storage_kind_tag(model::StorageKind kind) {
  return kStorageKindNames.at(static_cast<std::size_t>(kind)).tag;
}

std::string_view storage_kind_display_name(model::StorageKind kind) {
  return kStorageKindNames.at(static_cast<std::size_t>(kind)).display;
}

bool request_failed(const model::NetRequest& request) {
  return request.error.has_value() || request.failed ||
         (request.status.has_value() && *request.status >= 400);
}

std::string render_ui_node_line(const model::UiNode& node, std::size_t cap) {
  std::string line(2 * std::min(node.depth, MAX_INDENT_LEVELS), ' ');
  line += base::to_valid_utf8(node.id);
  line += ' ';
  line += base::to_valid_utf8(node.role);
  if (!node.name.empty()) line += fmt::format(" \"{}\"", compact_value(node.name, cap));
  if (node.value) line += fmt::format(" = {}", display_value(*node.value, cap));
  if (!node.states.empty())
    line += fmt::format(" [{}]", fmt::join(compact_states(node.states), ", "));
  return line;
}

std::string render_log_line(const model::LogEntry& entry, std::size_t cap) {
  std::string line;
  if (entry.timestamp && !entry.timestamp->empty()) {
    line = compact_value(*entry.timestamp, LOG_TIMESTAMP_CAP);
    line += ' ';
  }
  line +=
      fmt::format("{} [{}] {}", log_level_tag(entry.level),
                  compact_value(entry.source, LOG_SOURCE_CAP), compact_value(entry.message, cap));
  if (entry.location && !entry.location->empty()) {
    line += fmt::format(" ({})", compact_value(*entry.location, LOG_LOCATION_CAP));
  }
  return line;
}

std::string render_request_line(const model::NetRequest& request, std::size_t cap) {
  std::string status = request.status ? fmt::format("{}", *request.status) : "---";
  std::string url = compact_value(request.url, cap);
  std::string line = request_failed(request)
                         ? fmt::format("FAIL {} {} {}", status,
                                       pad_right(base::to_valid_utf8(request.method), 4), url)
                         : fmt::format("{} {} {}", pad_right(status, 8),
                                       pad_right(base::to_valid_utf8(request.method), 4), url);
  if (request.duration_ms) line += fmt::format(" {}ms", *request.duration_ms);
  if (request.bytes) line += fmt::format(" {}", format_human_bytes(*request.bytes));
  if (request.error && !request.error->empty()) {
    line += fmt::format(" err=\"{}\"", compact_value(*request.error, cap));
  }
  if (request.body_preview && !request.body_preview->empty()) {
    line += fmt::format(" body=\"{}\"", compact_value(*request.body_preview, cap));
  }
  return line;
}

std::string render_socket_line(const model::SocketEntry& socket, std::size_t cap) {
  std::string prefix = is_plain_tcp(socket.proto) ? "" : ascii_upper(socket.proto) + ' ';
  std::string line =
      fmt::format("sock {}{} {}", prefix, pad_right(base::to_valid_utf8(socket.state), 11),
                  compact_value(socket.local, cap));
  if (socket.remote && !socket.remote->empty()) {
    line += fmt::format(" -> {}", compact_value(*socket.remote, cap));
  }
  return line;
}

std::string render_storage_line(const model::StorageItem& item, std::size_t cap) {
  std::string_view tag = storage_kind_tag(item.kind);
  std::string key = compact_value(item.key, STORAGE_KEY_CAP);
  bool bare_value =
      item.kind == model::StorageKind::indexed_db || item.kind == model::StorageKind::sqlite_table;
  std::string line = bare_value ? fmt::format("{} {}: {}", tag, key, compact_value(item.value, cap))
                                : fmt::format("{} {} = {}", pad_right(tag, 3), key,
                                              display_value(item.value, cap));
  if (item.scope && !item.scope->empty()) {
    line += fmt::format(" [{}]", compact_value(*item.scope, STORAGE_SCOPE_CAP));
  }
  if (!item.flags.empty()) line += fmt::format(" ({})", fmt::join(compact_flags(item.flags), ", "));
  return line;
}

std::vector<std::string> compact_states(const std::vector<std::string>& states) {
  return compact_each(states, UI_STATE_CAP);
}

std::vector<std::string> compact_flags(const std::vector<std::string>& flags) {
  return compact_each(flags, STORAGE_FLAG_CAP);
}

std::vector<std::string> format_kind_counts(const std::vector<KindCount>& counts) {
  std::vector<std::string> out;
  out.reserve(counts.size());
  for (const auto& [name, count] : counts) out.push_back(fmt::format("{}={}", name, count));
  return out;
}

}  // namespace vistrel::core

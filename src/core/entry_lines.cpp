/*
 * Renders each kind of snapshot record as a single line of text. Every renderer appends its pieces
 * to one string: free text goes through the compacting helpers with a cap, while ids, roles,
 * methods, protocols and states are kept at full length but made valid UTF-8. Optional pieces that
 * are absent are left out together with their punctuation. Padding keeps the columns aligned
 * without ever cutting a longer value.
 */
#include "core/entry_lines.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/compact.hpp"

namespace vistrel::core {

namespace {

struct StorageKindNames {
  std::string_view tag;
  std::string_view display;
};

// Indexed by the numeric value of model::StorageKind, so the rows must stay in the order of that
// enum. A new kind needs its row at the matching place, or the names after it shift.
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

// An empty protocol counts as plain TCP. For these the socket line names no protocol, so "sock
// UDP6" stands out while tcp, tcp4 and tcp6 look the same.
bool is_plain_tcp(std::string_view proto) {
  return proto.empty() || base::ascii_iequals(proto, "tcp") || base::ascii_iequals(proto, "tcp4") ||
         base::ascii_iequals(proto, "tcp6");
}

// Changes a to z and nothing else, independent of the locale, so the bytes of multi-byte
// characters pass through intact.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return out;
}

// Fields shown as stored still become valid UTF-8, so that every line is.
void append_as_stored(std::string& out, std::string_view text) {
  if (base::is_valid_utf8(text)) {
    out += text;
  } else {
    out += base::to_valid_utf8(text);
  }
}

// Each value compacted to `cap`, joined by ", ".
void append_joined(std::string& out, const std::vector<std::string>& values, std::size_t cap) {
  // The cap applies to each value on its own, so the joined text grows with the number of values.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    append_compact_value(out, values[i], cap);
  }
}

// `prefix`, the compacted value and a closing quote, when the value is present and not empty.
void append_quoted_piece(std::string& out, std::string_view prefix,
                         const std::optional<std::string>& value, std::size_t cap) {
  // Absent and empty look the same here, so a request with an empty error reads FAIL but shows no
  // err piece.
  if (!value || value->empty()) return;
  out += prefix;
  append_compact_value(out, *value, cap);
  out += '"';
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
  // Reached for a value outside the four enumerators. The switch has no default, which lets
  // compilers warn when a new level lacks a case.
  return "INF";
}

std::string_view storage_kind_tag(model::StorageKind kind) {
  // at() checks the index, so a kind beyond the table throws std::out_of_range instead of reading
  // past its end.
  return kStorageKindNames.at(static_cast<std::size_t>(kind)).tag;
}

std::string_view storage_kind_display_name(model::StorageKind kind) {
  return kStorageKindNames.at(static_cast<std::size_t>(kind)).display;
}

// A missing status alone is no failure: a request still waiting for its answer has none and is
// shown as "---".
bool request_failed(const model::NetRequest& request) {
  return request.error.has_value() || request.failed ||
         (request.status.has_value() && *request.status >= 400);
}

std::string render_ui_node_line(const model::UiNode& node, std::size_t cap) {
  // The depth is limited to 16 levels, so a node at depth 40 is indented by 32 spaces and not 80.
  // std::min needs both arguments to have one type, which is why MAX_INDENT_LEVELS is a
  // std::uint16_t like the depth.
  std::string line(2 * std::min(node.depth, MAX_INDENT_LEVELS), ' ');
  append_as_stored(line, node.id);
  line += ' ';
  append_as_stored(line, node.role);
  if (!node.name.empty()) {
    line += " \"";
    append_compact_value(line, node.name, cap);
    line += '"';
  }
  // A value that is present but empty still shows as = "", unlike an empty name, so an empty field
  // can be told from one without a value.
  if (node.value) {
    line += " = ";
    append_display_value(line, *node.value, cap);
  }
  if (!node.states.empty()) {
    line += " [";
    append_joined(line, node.states, UI_STATE_CAP);
    line += ']';
  }
  return line;
}

std::string render_log_line(const model::LogEntry& entry, std::size_t cap) {
  std::string line;
  // The blank belongs to the stamp, so a line without one starts directly with the level tag.
  if (entry.timestamp && !entry.timestamp->empty()) {
    append_compact_value(line, *entry.timestamp, LOG_TIMESTAMP_CAP);
    line += ' ';
  }
  line += log_level_tag(entry.level);
  line += " [";
  append_compact_value(line, entry.source, LOG_SOURCE_CAP);
  line += "] ";
  append_compact_value(line, entry.message, cap);
  if (entry.location && !entry.location->empty()) {
    line += " (";
    append_compact_value(line, *entry.location, LOG_LOCATION_CAP);
    line += ')';
  }
  return line;
}

std::string render_request_line(const model::NetRequest& request, std::size_t cap) {
  std::string status = request.status ? fmt::format("{}", *request.status) : "---";
  std::string line;
  if (request_failed(request)) {
    // "FAIL " and a three-character status fill the same 8 columns that the status is padded to
    // below, so the method starts in the same column either way: "FAIL 404 POST" lines up with
    // "200      GET".
    line = "FAIL " + status + ' ';
  } else {
    append_padded(line, status, 8);
    line += ' ';
  }
  // Made valid before padding. A method longer than 4 characters, such as OPTIONS, is kept whole
  // and pushes the URL to the right.
  append_padded(line, base::to_valid_utf8(request.method), 4);
  line += ' ';
  append_compact_value(line, request.url, cap);
  // Presence decides, not the number, so a size of 0 is still shown as "0B".
  if (request.duration_ms) fmt::format_to(std::back_inserter(line), " {}ms", *request.duration_ms);
  if (request.bytes) {
    line += ' ';
    line += format_human_bytes(*request.bytes);
  }
  append_quoted_piece(line, " err=\"", request.error, cap);
  append_quoted_piece(line, " body=\"", request.body_preview, cap);
  return line;
}

std::string render_socket_line(const model::SocketEntry& socket, std::size_t cap) {
  std::string line = "sock ";
  if (!is_plain_tcp(socket.proto)) {
    line += ascii_upper(base::to_valid_utf8(socket.proto));
    line += ' ';
  }
  // "established" has exactly 11 characters, so the addresses after it and after shorter states
  // line up. An empty state leaves the column blank.
  append_padded(line, base::to_valid_utf8(socket.state), 11);
  line += ' ';
  append_compact_value(line, socket.local, cap);
  if (socket.remote && !socket.remote->empty()) {
    line += " -> ";
    append_compact_value(line, *socket.remote, cap);
  }
  return line;
}

std::string render_storage_line(const model::StorageItem& item, std::size_t cap) {
  std::string_view tag = storage_kind_tag(item.kind);
  std::string line;
  // These two kinds use a colon and a merely compacted value, as in "sql main.users: 3 rows". The
  // others use an equals sign and append_display_value, which adds the quotes. Their tags are
  // padded to 3, so "ls" and "ck" align with "env", while "cache" runs over.
  if (item.kind == model::StorageKind::indexed_db ||
      item.kind == model::StorageKind::sqlite_table) {
    line += tag;
    line += ' ';
    append_compact_value(line, item.key, STORAGE_KEY_CAP);
    line += ": ";
    append_compact_value(line, item.value, cap);
  } else {
    append_padded(line, tag, 3);
    line += ' ';
    append_compact_value(line, item.key, STORAGE_KEY_CAP);
    line += " = ";
    append_display_value(line, item.value, cap);
  }
  if (item.scope && !item.scope->empty()) {
    line += " [";
    append_compact_value(line, *item.scope, STORAGE_SCOPE_CAP);
    line += ']';
  }
  if (!item.flags.empty()) {
    line += " (";
    append_joined(line, item.flags, STORAGE_FLAG_CAP);
    line += ')';
  }
  return line;
}

std::vector<std::string> format_kind_counts(const std::vector<KindCount>& counts) {
  std::vector<std::string> out;
  out.reserve(counts.size());
  // Keeps the order of the input and writes zero counts too, so sorting and filtering are up to
  // the caller.
  for (const auto& [name, count] : counts) out.push_back(fmt::format("{}={}", name, count));
  return out;
}

}  // namespace vistrel::core

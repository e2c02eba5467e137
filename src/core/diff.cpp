#include "core/diff.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/compact.hpp"
#include "core/entry_lines.hpp"

namespace vistrel::core {

namespace {

using model::DiffKind;
using model::DiffLine;

constexpr std::size_t CAP = DEFAULT_MAX_VALUE_CHARS;

std::string viewport_text(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& viewport) {
  return viewport ? fmt::format("{}x{}", viewport->first, viewport->second) : "none";
}

void diff_meta(const model::TargetMeta& old_meta, const model::TargetMeta& new_meta,
               std::vector<DiffLine>& out) {
  if (old_meta.kind != new_meta.kind) {
    out.push_back({DiffKind::changed, fmt::format("kind: {} -> {}", old_meta.kind, new_meta.kind)});
  }
  diff_field("url", old_meta.url, new_meta.url, out);
  diff_field("title", old_meta.title, new_meta.title, out);
  diff_field("focus", old_meta.focus_ref, new_meta.focus_ref, out);
  if (old_meta.viewport != new_meta.viewport) {
    out.push_back(
        {DiffKind::changed, fmt::format("viewport: {} -> {}", viewport_text(old_meta.viewport),
                                        viewport_text(new_meta.viewport))});
  }
}

std::string unindented_line(const model::UiNode& node) {
  return std::string(base::trim_white_space_start(render_ui_node_line(node, CAP)));
}

// Identity -> node; when identities collide the first node keeps it.
std::unordered_map<std::string, const model::UiNode*> index_ui_nodes(
    const std::vector<model::UiNode>& nodes, std::vector<std::string>& identities) {
  std::unordered_map<std::string, std::size_t> seen;
  std::unordered_map<std::string, const model::UiNode*> index;
  identities.reserve(nodes.size());
  for (const model::UiNode& node : nodes) {
    identities.push_back(ui_node_identity(node, seen));
    index.emplace(identities.back(), &node);
  }
  return index;
}

bool same_ui_content(const model::UiNode& a, const model::UiNode& b) {
  return a.role == b.role && a.name == b.name && a.value == b.value && a.states == b.states;
}

void diff_ui(const model::UiSection& old_ui, const model::UiSection& new_ui,
             std::vector<DiffLine>& out) {
  std::vector<std::string> old_ids;
  std::vector<std::string> new_ids;
  auto old_index = index_ui_nodes(old_ui.nodes, old_ids);
  auto new_index = index_ui_nodes(new_ui.nodes, new_ids);
  for (std::size_t i = 0; i < old_ui.nodes.size(); ++i) {
    if (!new_index.count(old_ids[i])) {
      out.push_back({DiffKind::removed, unindented_line(old_ui.nodes[i])});
    }
  }
  for (std::size_t i = 0; i < new_ui.nodes.size(); ++i) {
    const model::UiNode& node = new_ui.nodes[i];
    auto found = old_index.find(new_ids[i]);
    if (found == old_index.end()) {
      out.push_back({DiffKind::added, unindented_line(node)});
    } else if (!same_ui_content(*found->second, node)) {
      out.push_back({DiffKind::changed, fmt::format("{} -> {}", unindented_line(*found->second),
                                                    unindented_line(node))});
    }
  }
}

using LogKey = std::tuple<std::string_view, std::string_view, std::optional<std::string_view>,
                          model::LogLevel>;
using RequestKey = std::tuple<std::string_view, std::string_view, std::optional<std::uint16_t>,
                              bool, std::optional<std::string_view>>;

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

LogKey log_key(const model::LogEntry& entry) {
  return {entry.source, entry.message, view_of(entry.location), entry.level};
}

RequestKey request_key(const model::NetRequest& request) {
  return {request.method, request.url, request.status, request.failed, view_of(request.error)};
}

// Matches records one for one by key; unmatched old ones are removed, unmatched new ones added.
template <class Record, class KeyFn, class LineFn>
void diff_multiset(const std::vector<Record>& old_list, const std::vector<Record>& new_list,
                   KeyFn key_of, LineFn line_of, std::vector<DiffLine>& out) {
  using Key = decltype(key_of(old_list.front()));
  std::map<Key, std::size_t> new_counts;
  std::map<Key, std::size_t> old_counts;
  for (const Record& record : new_list) ++new_counts[key_of(record)];
  for (const Record& record : old_list) ++old_counts[key_of(record)];
  auto take = [&](std::map<Key, std::size_t>& counts, const Record& record) {
    auto found = counts.find(key_of(record));
    if (found == counts.end() || found->second == 0) return false;
    --found->second;
    return true;
  };
  for (const Record& record : old_list) {
    if (!take(new_counts, record)) out.push_back({DiffKind::removed, line_of(record, CAP)});
  }
  for (const Record& record : new_list) {
    if (!take(old_counts, record)) out.push_back({DiffKind::added, line_of(record, CAP)});
  }
}

// Key -> record, ascending; a later record replaces an earlier one with the same key.
template <class Record, class KeyFn>
auto index_by_key(const std::vector<Record>& records, KeyFn key_of) {
  std::map<decltype(key_of(records.front())), const Record*> index;
  for (const Record& record : records) index.insert_or_assign(key_of(record), &record);
  return index;
}

// Removed keys first, then added and changed ones, each in ascending key order. `changed`
// returns the text of a change, or none when the two records count as equal.
template <class Record, class KeyFn, class LineFn, class ChangedFn>
void diff_keyed(const std::vector<Record>& old_list, const std::vector<Record>& new_list,
                KeyFn key_of, LineFn line_of, ChangedFn changed, std::vector<DiffLine>& out) {
  auto old_index = index_by_key(old_list, key_of);
  auto new_index = index_by_key(new_list, key_of);
  for (const auto& [key, record] : old_index) {
    if (!new_index.count(key)) out.push_back({DiffKind::removed, line_of(*record, CAP)});
  }
  for (const auto& [key, record] : new_index) {
    auto found = old_index.find(key);
    if (found == old_index.end()) {
      out.push_back({DiffKind::added, line_of(*record, CAP)});
    } else if (std::optional<std::string> change = changed(*found->second, *record)) {
      out.push_back({DiffKind::changed, std::move(*change)});
    }
  }
}

std::optional<std::string> socket_change(const model::SocketEntry& old_socket,
                                         const model::SocketEntry& new_socket) {
  if (old_socket.state == new_socket.state) return std::nullopt;
  return fmt::format("{} -> {}", render_socket_line(old_socket, CAP),
                     base::to_valid_utf8(new_socket.state));
}

std::optional<std::string> storage_change(const model::StorageItem& old_item,
                                          const model::StorageItem& new_item) {
  if (old_item.value == new_item.value && old_item.flags == new_item.flags) return std::nullopt;
  return fmt::format("{} -> {}", render_storage_line(old_item, CAP),
                     render_storage_line(new_item, CAP));
}

// The rest of the last flag that starts with `prefix`.
std::optional<std::string> last_flag_value(const std::vector<std::string>& flags,
                                           std::string_view prefix) {
  for (auto flag = flags.rbegin(); flag != flags.rend(); ++flag) {
    if (std::string_view(*flag).substr(0, prefix.size()) == prefix) {
      return flag->substr(prefix.size());
    }
  }
  return std::nullopt;
}

}  // namespace

model::SnapshotDiff diff_snapshots(const model::Snapshot& old_snapshot,
                                   const model::Snapshot& new_snapshot,
                                   const model::SectionSet& sections) {
  model::SnapshotDiff diff;
  diff_meta(old_snapshot.target, new_snapshot.target, diff.meta);
  if (sections.ui) diff_ui(old_snapshot.ui, new_snapshot.ui, diff.ui);
  if (sections.logs) {
    diff_multiset(old_snapshot.logs.entries, new_snapshot.logs.entries, log_key, render_log_line,
                  diff.logs);
  }
  if (sections.network) {
    diff_multiset(old_snapshot.network.requests, new_snapshot.network.requests, request_key,
                  render_request_line, diff.network);
    diff_keyed(old_snapshot.network.sockets, new_snapshot.network.sockets, socket_diff_key,
               render_socket_line, socket_change, diff.network);
  }
  if (sections.storage) {
    diff_keyed(old_snapshot.storage.items, new_snapshot.storage.items, storage_diff_key,
               render_storage_line, storage_change, diff.storage);
  }
  return diff;
}

void diff_field(std::string_view name, const std::optional<std::string>& old_value,
                const std::optional<std::string>& new_value, std::vector<DiffLine>& out) {
  if (old_value == new_value) return;
  if (!new_value) {
    out.push_back({DiffKind::removed, fmt::format("{}={}", name, compact_value(*old_value, CAP))});
  } else if (!old_value) {
    out.push_back({DiffKind::added, fmt::format("{}={}", name, compact_value(*new_value, CAP))});
  } else {
    out.push_back(
        {DiffKind::changed, fmt::format("{}: {} -> {}", name, compact_value(*old_value, CAP),
                                        compact_value(*new_value, CAP))});
  }
}

std::string ui_node_identity(const model::UiNode& node,
                             std::unordered_map<std::string, std::size_t>& seen) {
  std::string identity = node.id.empty()
                             ? fmt::format("anon:{}:{}:{}", node.role, node.name, node.depth)
                             : "id:" + node.id;
  std::size_t occurrence = ++seen[identity];
  if (occurrence > 1) identity += fmt::format("#{}", occurrence);
  return identity;
}

SocketDiffKey socket_diff_key(const model::SocketEntry& socket) {
  return {base::ascii_lower(socket.proto), socket.local, socket.remote};
}

StorageDiffKey storage_diff_key(const model::StorageItem& item) {
  bool cookie = item.kind == model::StorageKind::cookie;
  return {item.kind, item.scope, cookie ? last_flag_value(item.flags, "domain=") : std::nullopt,
          cookie ? last_flag_value(item.flags, "path=") : std::nullopt, item.key};
}

}  // namespace vistrel::core

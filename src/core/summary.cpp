#include "core/summary.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vistrel::core {

bool is_failed_request(const model::NetRequest& request) {
  return request.failed || request.error.has_value() ||
         (request.status.has_value() && *request.status > 399);
}

std::string capture_summary_line(const model::Snapshot& snapshot, std::string_view id,
                                 std::uint64_t size_bytes) {
  const auto& entries = snapshot.logs.entries;
  const auto& requests = snapshot.network.requests;
  auto errors = std::count_if(entries.begin(), entries.end(), [](const model::LogEntry& entry) {
    return entry.level == model::LogLevel::error;
  });
  auto failed = std::count_if(requests.begin(), requests.end(), is_failed_request);
  std::string line = fmt::format(
      "\"{}\" ({}) | ui={} logs={} ({} err) net={} ({} fail, {} sock) storage={} | id={} ({}B)",
      snapshot.target.label, snapshot.target.kind, snapshot.ui.nodes.size(), entries.size(), errors,
      requests.size(), failed, snapshot.network.sockets.size(), snapshot.storage.items.size(), id,
      size_bytes);
  if (!snapshot.redacted) line += " | [WARNING: redaction disabled]";
  return line;
}

namespace {

bool detail_names_pid(std::string_view detail, std::uint32_t pid) {
  return detail.find(fmt::format("(pid {})", pid)) != std::string_view::npos ||
         detail.find(fmt::format("pid={}", pid)) != std::string_view::npos;
}

}  // namespace

std::string format_target_line(const model::TargetEntry& entry) {
  std::string line = fmt::format("{} [{}] \"{}\"", entry.id, entry.kind, entry.title);
  if (!entry.detail.empty()) line += fmt::format(" \u2014 {}", entry.detail);
  if (entry.pid && !detail_names_pid(entry.detail, *entry.pid)) {
    line += fmt::format(" (pid={})", *entry.pid);
  }
  if (entry.cdp_endpoint) line += fmt::format(" (cdp={})", *entry.cdp_endpoint);
  return line;
}

std::string format_target_lines(std::span<const model::TargetEntry> entries,
                                std::string_view empty_hint) {
  if (entries.empty()) return std::string(empty_hint);
  std::string text;
  for (const auto& entry : entries) {
    if (!text.empty()) text += '\n';
    text += format_target_line(entry);
  }
  return text;
}

}  // namespace vistrel::core

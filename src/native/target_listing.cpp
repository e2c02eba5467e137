/*
 * Builds the metadata of one resolved target and the rows of the target listing. The listing reads
 * the visible windows first and the process table second, then joins them by pid, so a window can
 * turn up without a process entry. For each window the denylist check comes first, then the
 * endpoint lookup, then the duplicate check, and the finished rows pass through
 * core::filter_denied_targets as a last step. A failure of either read fails the whole listing.
 */
#include "native/target_listing.hpp"

#include <fmt/format.h>

#include <set>
#include <utility>

#include "base/text.hpp"
#include "core/denylist.hpp"
#include "native/process_debug_port.hpp"

namespace vistrel::native {

namespace {

bool is_blank(const std::optional<std::string>& text) {
  return !text || base::trim_white_space(*text).empty();
}

// A negative size cast straight to unsigned would turn -1 into 4294967295, so zero and below
// become absent.
std::optional<std::uint32_t> positive(std::int32_t value) {
  if (value <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> viewport_of(
    const std::optional<WindowRect>& rect) {
  if (!rect) return std::nullopt;
  auto width = positive(rect->width);
  auto height = positive(rect->height);
  // One unusable side drops the viewport: 800 by 0 gives nothing rather than half a size.
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

bool is_protected_row(std::string_view exe_text, const std::optional<std::string>& image,
                      const std::optional<std::string>& command_line, std::string_view title) {
  // An image path or command line that could not be read is passed over, and the decision rests on
  // the remaining texts.
  return core::is_denied_exe_basename(exe_text) || core::is_denied_path_text(exe_text) ||
         (image && core::is_denied_path_text(*image)) ||
         (command_line && core::is_denied_text(*command_line)) || core::is_denied_text(title);
}

// The row's own port, else its parent's; no descendant is asked here.
std::optional<std::string> row_endpoint(const std::optional<std::string>& command_line,
                                        const ProcessEntry* entry, const ProcessSystem& system) {
  std::optional<std::uint16_t> port;
  if (command_line) port = find_remote_debugging_port(*command_line);
  // The parent is known only through the snapshot entry; a window without one can still show the
  // port from its own command line.
  if (!port && entry != nullptr && entry->parent) {
    if (auto parent_line = system.command_line(*entry->parent)) {
      port = find_remote_debugging_port(*parent_line);
    }
  }
  if (!port) return std::nullopt;
  return cdp_endpoint_for_port(*port);
}

model::TargetEntry listing_row(const WindowInfo& window, std::string exe_text,
                               std::optional<std::string> endpoint) {
  model::TargetEntry row;
  // The cast to unsigned keeps a negative handle from printing with a minus sign. Pid 4242 with
  // handle 0x1a2b gives native:pid-4242-hwnd-0x1a2b.
  row.id =
      fmt::format("native:pid-{}-hwnd-{:#x}", window.pid, static_cast<std::uint64_t>(window.hwnd));
  row.kind = endpoint ? model::TargetKind::cdp_native : model::TargetKind::native;
  row.title = window.title;
  row.detail = endpoint ? fmt::format("{} [cdp: {}]", exe_text, *endpoint) : std::move(exe_text);
  row.pid = window.pid;
  row.cdp_endpoint = std::move(endpoint);
  return row;
}

}  // namespace

model::TargetMeta target_meta_from_native(const NativeTarget& target) {
  const ProcessDetails& details = target.details;
  model::TargetMeta meta;
  meta.label = is_blank(target.title) ? details.exe : *target.title;
  meta.kind = target.cdp_endpoint ? model::TargetKind::cdp_native : model::TargetKind::native;
  meta.pid = target.pid;
  meta.exe = details.image_path ? *details.image_path : details.exe;
  meta.title = target.title;
  meta.viewport = viewport_of(target.rect);
  meta.memory_bytes = details.memory_bytes;
  if (!details.descendants.empty()) {
    meta.extra["children"] = std::to_string(details.descendants.size());
  }
  // This is the port of the process itself. An endpoint taken from the parent makes the kind
  // cdp_native without adding this key.
  if (details.cdp_port) meta.extra["cdp_port"] = std::to_string(*details.cdp_port);
  return meta;
}

base::Result<std::vector<model::TargetEntry>, core::CollectError> list_native_targets(
    const ProcessSystem& system) {
  auto windows = list_visible_windows(system);
  if (!windows) return base::fail(std::move(windows).error());
  auto table = snapshot_processes(system);
  if (!table) return base::fail(std::move(table).error());

  std::set<std::pair<std::uint32_t, std::string>> listed;
  std::vector<model::TargetEntry> rows;
  for (const WindowInfo& window : *windows) {
    auto found = table->by_pid.find(window.pid);
    const ProcessEntry* entry = found == table->by_pid.end() ? nullptr : &found->second;
    // The process may be absent from the snapshot; the row then carries a text such as pid-555.
    std::string exe_text = entry ? entry->exe : fmt::format("pid-{}", window.pid);
    std::optional<std::string> image = system.image_path(window.pid);
    std::optional<std::string> command_line = system.command_line(window.pid);
    if (is_protected_row(exe_text, image, command_line, window.title)) continue;
    std::optional<std::string> endpoint = row_endpoint(command_line, entry, system);
    // Windows come topmost first, so of two windows of pid 4242 titled Inbox the upper one gives
    // the row and the lower is dropped.
    if (!listed.emplace(window.pid, window.title).second) continue;
    rows.push_back(listing_row(window, std::move(exe_text), std::move(endpoint)));
  }
  return core::filter_denied_targets(std::move(rows));
}

}  // namespace vistrel::native

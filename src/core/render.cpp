/*
 * Turns a snapshot into a head followed by one block per enabled section, and cuts that text to a
 * character budget. A block starts with every line selected and is measured through the same
 * header and marker functions that later print it. If the sum exceeds the budget,
 * fair_share_grants divides what the head and separators leave, and choose_lines shrinks the
 * sections whose need exceeds their grant. Lines are chosen by priority and order key but printed
 * in list order. Measuring and assembling must agree on every newline.
 */
#include "core/render.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "model/snapshot_json.hpp"

namespace vistrel::core {

namespace {

constexpr std::size_t FOCUS_CAP = 64;
constexpr std::size_t EXTRA_KEY_CAP = 48;

// Joins the call operators of several lambdas so that std::visit picks one by type; an alternative
// that no lambda accepts fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// `word` is lower case and not empty.
bool contains_ascii_case_insensitive(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    // Comparing one lowered character first skips the full comparison where the word cannot start.
    // word.front() is used as it is, which is why the word must come in lower case.
    if (base::ascii_lower(text[at]) == word.front() &&
        base::ascii_iequals(text.substr(at, word.size()), word)) {
      return true;
    }
  }
  return false;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return base::ascii_iequals(text, word); });
}

template <std::size_t N>
bool any_state_in(const model::UiNode& node, const std::array<std::string_view, N>& words) {
  return std::any_of(node.states.begin(), node.states.end(),
                     [&](const std::string& state) { return is_one_of(state, words); });
}

// Every line is valid UTF-8, so its characters are its bytes that do not continue one.
std::size_t valid_utf8_chars(std::string_view text) {
  // A continuation byte has 10 as its top two bits, so the two bytes C3 A9 of "é" count as one
  // character.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool present_and_not_empty(const std::optional<std::string>& value) {
  return value && !value->empty();
}

// Builds the items of the meta line in print order. An empty url, title, focus or exe counts as
// absent, so no bare "url=" appears.
std::vector<std::string> meta_items(const model::TargetMeta& target, std::size_t cap) {
  std::vector<std::string> items;
  if (present_and_not_empty(target.url)) items.push_back("url=" + compact_value(*target.url, cap));
  if (target.viewport) {
    items.push_back(fmt::format("viewport={}x{}", target.viewport->first, target.viewport->second));
  }
  if (present_and_not_empty(target.title)) {
    items.push_back(fmt::format("title=\"{}\"", compact_value(*target.title, cap)));
  }
  if (present_and_not_empty(target.focus_ref)) {
    items.push_back("focus=" + compact_value(*target.focus_ref, FOCUS_CAP));
  }
  if (target.memory_bytes) items.push_back("mem=" + format_human_bytes(*target.memory_bytes));
  if (present_and_not_empty(target.exe)) {
    items.push_back(fmt::format("exe=\"{}\"", compact_value(*target.exe, cap)));
  }
  for (const auto& [key, value] : target.extra) {
    items.push_back(
        fmt::format("{}=\"{}\"", compact_value(key, EXTRA_KEY_CAP), compact_value(value, cap)));
  }
  return items;
}

RenderLine make_line(std::string text, std::size_t seq, std::uint64_t order_key,
                     std::uint8_t priority) {
  // The count has to be taken before the text is moved into the result. Storing it lets the
  // selection add up costs without scanning the text again.
  std::size_t chars = valid_utf8_chars(text);
  return RenderLine{std::move(text), seq, order_key, chars, priority};
}

// Ranks storage lines for the budget. The switch has no default, so a compiler can warn when a new
// kind is left unranked.
std::uint8_t storage_priority(model::StorageKind kind) {
  switch (kind) {
    case model::StorageKind::local_storage:
    case model::StorageKind::session_storage:
    case model::StorageKind::cookie:
      return 0;
    case model::StorageKind::indexed_db:
    case model::StorageKind::cache_storage:
    case model::StorageKind::sqlite_table:
      return 1;
    case model::StorageKind::file:
    case model::StorageKind::env:
      return 2;
  }
  return 2;
}

// The enum's numeric value is the rank, so LogLevel must run from most to least severe for errors
// to outlast warnings.
std::uint8_t log_priority(model::LogLevel level) { return static_cast<std::uint8_t>(level); }

std::string omission_marker(std::uint64_t omitted, const SectionBlock& block) {
  return fmt::format("... (+{} omitted; use {} or {})", omitted, block.hints.full,
                     block.hints.section(block.name));
}

SectionBlock make_block(std::vector<RenderLine> lines, SectionKind kind, std::string_view name,
                        std::uint64_t total, bool truncated) {
  SectionBlock block{std::move(lines), {}, std::move(kind), name, total, truncated};
  // The size is read from block.lines because the parameter has already been moved from.
  block.selected.resize(block.lines.size());
  for (std::size_t i = 0; i < block.selected.size(); ++i) block.selected[i] = i;
  return block;
}

SectionBlock build_ui_block(const model::UiSection& ui, std::size_t cap) {
  return make_block(build_ui_lines(ui, cap), section_kind::Ui{}, "ui",
                    model::total_count_or_len(ui), ui.truncated);
}

SectionBlock build_logs_block(const model::LogsSection& logs, std::size_t cap) {
  // Counted over the collected entries, so the header keeps the same figures after the budget has
  // removed some of their lines.
  section_kind::Logs counts;
  for (const model::LogEntry& entry : logs.entries) {
    if (entry.level == model::LogLevel::error) ++counts.errors;
    if (entry.level == model::LogLevel::warn) ++counts.warns;
  }
  return make_block(build_log_lines(logs, cap), counts, "logs", model::total_count_or_len(logs),
                    logs.truncated);
}

SectionBlock build_network_block(const model::NetworkSection& network, std::size_t cap) {
  section_kind::Network counts;
  counts.failed = static_cast<std::uint64_t>(
      std::count_if(network.requests.begin(), network.requests.end(), request_failed));
  counts.sockets = model::total_sockets_or_len(network);
  // Requests and sockets share one list of lines, so the total must cover both. The sum saturates
  // rather than wrapping to a small number that would hide omissions.
  std::uint64_t total = base::saturating_add(model::total_requests_or_len(network), counts.sockets);
  return make_block(build_network_lines(network, cap), counts, "network", total, network.truncated);
}

SectionBlock build_storage_block(const model::StorageSection& storage, std::size_t cap) {
  return make_block(build_storage_lines(storage, cap),
                    section_kind::Storage{storage_kind_counts(storage)}, "storage",
                    model::total_count_or_len(storage), storage.truncated);
}

std::vector<SectionBlock> build_blocks(const model::Snapshot& snapshot,
                                       const RenderOptions& options) {
  std::size_t cap = options.max_value_chars;
  std::vector<SectionBlock> blocks;
  // The order of these pushes is the order of the sections in the text, and also the order in
  // which fair_share_grants hands out a remainder.
  if (options.ui) blocks.push_back(build_ui_block(snapshot.ui, cap));
  if (options.logs) blocks.push_back(build_logs_block(snapshot.logs, cap));
  if (options.network) blocks.push_back(build_network_block(snapshot.network, cap));
  if (options.storage) blocks.push_back(build_storage_block(snapshot.storage, cap));
  // Both fields change the marker's wording and so its length; they must be set before a block is
  // measured.
  for (SectionBlock& block : blocks) {
    block.budgeted = options.budget.has_value();
    block.hints = options.hints;
  }
  return blocks;
}

std::size_t selected_line_chars(const SectionBlock& block) {
  std::size_t sum = 0;
  for (std::size_t index : block.selected) sum += block.lines[index].chars + 1;
  return sum;
}

// Header and marker for the current selection, plus the given sum of selected lines.
std::size_t rendered_chars_with(const SectionBlock& block, std::size_t line_chars) {
  // Header and marker are rendered again on each call because their digits and form depend on how
  // many lines are selected.
  std::size_t chars = base::count_chars(render_section_header(block)) + line_chars;
  if (auto marker = render_section_marker(block)) chars += base::count_chars(*marker) + 1;
  return chars;
}

}  // namespace

// The grants never sum to more than the pool, and no block gets more than it needs. For needs of
// 50, 1000 and 1000 and a pool of 900 the first pass gives 50, 160 and 160; the remaining 530
// splits evenly over two gaps of 840, ending at 50, 425 and 425.
std::vector<std::uint64_t> fair_share_grants(const std::vector<std::uint64_t>& need,
                                             std::uint64_t pool) {
  std::vector<std::uint64_t> grant(need.size(), 0);
  if (need.empty()) return grant;
  // Taken from the starting pool, before the loop lowers it, so early blocks cannot squeeze later
  // ones. The return above keeps the divisor from being zero.
  std::uint64_t share = pool / need.size();
  for (std::size_t i = 0; i < need.size(); ++i) {
    grant[i] = std::min({need[i], share, pool, std::uint64_t{SECTION_FLOOR_CHARS}});
    pool -= grant[i];
  }
  std::vector<std::uint64_t> unmet(need.size(), 0);
  for (std::size_t pass = 0; pass < SHARE_PASSES && pool > 0; ++pass) {
    std::uint64_t unmet_sum = 0;
    for (std::size_t i = 0; i < need.size(); ++i) {
      unmet[i] = base::saturating_sub(need[i], grant[i]);
      // Saturates because a wrapped sum would be too small a divisor and inflate the earlier
      // shares.
      unmet_sum = base::saturating_add(unmet_sum, unmet[i]);
    }
    if (unmet_sum == 0) break;
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < need.size(); ++i) {
      if (unmet[i] == 0) continue;
      // pool stays fixed during the pass, so each share is measured against the same amount. The
      // division rounds down, and pool - given stops the pass from overspending.
      std::uint64_t extra =
          std::min({base::mul_div_u64(unmet[i], pool, unmet_sum), unmet[i], pool - given});
      grant[i] += extra;
      given += extra;
    }
    // The pool is too small for a share to reach one character, so it goes to the earliest blocks
    // still short. Three needs of 1000 with a pool of 1001 reach 333 each with 2 left over, and
    // the first block ends at 335.
    if (given == 0) {
      for (std::size_t i = 0; i < need.size() && pool > 0; ++i) {
        std::uint64_t take = std::min(unmet[i], pool);
        grant[i] += take;
        pool -= take;
      }
      break;
    }
    pool -= given;
  }
  return grant;
}

namespace {

// seq is unique within a block, so no two lines compare equal and the choice is the same on every
// run.
bool before_in_importance(const RenderLine& a, const RenderLine& b) {
  if (a.priority != b.priority) return a.priority < b.priority;
  if (a.order_key != b.order_key) return a.order_key < b.order_key;
  return a.seq < b.seq;
}

// Estimates the room for header and marker before the final counts are known. The header is
// measured with every line selected, where it can be shorter than its partial form; the minimum
// gives slack, but a long storage header can still outgrow it.
std::size_t line_reserve(const SectionBlock& block) {
  std::size_t header = base::count_chars(render_section_header(block));
  std::size_t marker = base::count_chars(omission_marker(block.total, block));
  return std::max(header, HEADER_RESERVE_MIN) + std::max(marker, MARKER_RESERVE_MIN) + 1;
}

// Picks the most important lines that fit the grant; the block has every line selected.
void choose_lines(SectionBlock& block, std::uint64_t grant) {
  // For ten log lines of 11 characters and a grant of 154, the reserve is 64 + 47 + 1 = 112,
  // leaving 42. At 12 characters each with the newline, three lines fit.
  std::size_t reserve = line_reserve(block);
  std::uint64_t line_budget = grant > reserve ? grant - reserve : 0;
  std::vector<std::size_t> order(block.lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return before_in_importance(block.lines[a], block.lines[b]);
  });
  std::vector<std::size_t> chosen;
  std::uint64_t used = 0;
  for (std::size_t index : order) {
    std::uint64_t cost = block.lines[index].chars + 1;
    // A line that does not fit is passed over rather than ending the search, so a shorter, less
    // important one can still use the room.
    if (used + cost > line_budget) continue;
    chosen.push_back(index);
    used += cost;
  }
  // chosen stays in order of importance so that its back is the next to drop; selected holds the
  // same indices in ascending order for printing.
  block.selected = chosen;
  std::sort(block.selected.begin(), block.selected.end());
  // Checks the real size, since the reserve is an estimate. Even with no line left, header and
  // marker may exceed the grant; budgeted_text cuts the finished text for that case.
  while (!chosen.empty() && rendered_chars_with(block, used) > grant) {
    std::size_t dropped = chosen.back();
    chosen.pop_back();
    used -= block.lines[dropped].chars + 1;
    block.selected.erase(std::lower_bound(block.selected.begin(), block.selected.end(), dropped));
  }
}

std::string budgeted_text(std::string_view head, std::size_t head_chars,
                          std::vector<SectionBlock>& blocks, std::uint64_t budget) {
  std::uint64_t fixed = head_chars + SECTION_SEPARATOR_CHARS * blocks.size();
  // With nothing left for sections, only the head is returned, cut if needed; this also keeps
  // budget - fixed from wrapping. A head of 43 with one section has fixed = 45, so a budget of 45
  // returns the head alone.
  if (budget <= fixed) return base::truncate_chars(head, budget);
  std::vector<std::uint64_t> need;
  need.reserve(blocks.size());
  for (const SectionBlock& block : blocks) need.push_back(section_rendered_chars(block));
  std::vector<std::uint64_t> grant = fair_share_grants(need, budget - fixed);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (need[i] > grant[i]) choose_lines(blocks[i], grant[i]);
  }
  return base::truncate_chars(assemble_snapshot_text(head, blocks), budget);
}

}  // namespace

RenderOptions render_options_for(std::optional<std::size_t> budget,
                                 const model::SectionSet& sections, const OptionHints& hints) {
  // The initializers follow the member order of RenderOptions. The four bools are adjacent, so a
  // swapped pair would compile and switch the wrong sections.
  return RenderOptions{budget,           DEFAULT_MAX_VALUE_CHARS, sections.ui, sections.logs,
                       sections.network, sections.storage,        hints};
}

std::string render_snapshot_json(const model::Snapshot& snapshot, bool pretty) {
  return pretty ? model::snapshot_serialize_pretty(snapshot)
                : model::snapshot_serialize_compact(snapshot);
}

// The head is one line, an optional meta line and a line per warning. Under a budget its full
// length is set aside before the sections get anything, so many warnings can crowd them out.
std::string render_snapshot_head(const model::Snapshot& snapshot, std::size_t cap) {
  const model::TargetMeta& target = snapshot.target;
  std::string head = fmt::format("# vistrel v{} | {} | target: \"{}\" | kind: {}",
                                 snapshot.schema_version, base::to_valid_utf8(snapshot.captured_at),
                                 compact_value(target.label, cap), target.kind);
  if (target.pid) head += fmt::format(" | pid: {}", *target.pid);
  if (!snapshot.redacted) head += " | [WARNING: redaction disabled]";
  std::vector<std::string> items = meta_items(target, cap);
  if (!items.empty()) head += fmt::format("\nmeta: {}", fmt::join(items, " "));
  for (const std::string& warning : snapshot.warnings) {
    head += "\nwarn: " + compact_value(warning, cap);
  }
  return head;
}

std::string render_snapshot_text(const model::Snapshot& snapshot, const RenderOptions& options) {
  std::string head = render_snapshot_head(snapshot, options.max_value_chars);
  std::vector<SectionBlock> blocks = build_blocks(snapshot, options);
  if (blocks.empty()) {
    return options.budget ? base::truncate_chars(head, *options.budget) : head;
  }
  std::size_t head_chars = base::count_chars(head);
  std::uint64_t full_chars = head_chars;
  for (const SectionBlock& block : blocks) {
    full_chars += SECTION_SEPARATOR_CHARS + section_rendered_chars(block);
  }
  // The size just measured is exact, so a budget equal to it still prints everything.
  if (!options.budget || full_chars <= *options.budget) {
    return assemble_snapshot_text(head, blocks);
  }
  return budgeted_text(head, head_chars, blocks, *options.budget);
}

// The lambdas must share one return type for std::visit, hence the explicit std::string in the
// empty storage case. The error, failure, socket and kind counts come from the block and do not
// follow the selection.
std::string render_section_header(const SectionBlock& block) {
  std::uint64_t shown = block.selected.size();
  bool partial = shown < block.total;
  return std::visit(
      Overloaded{
          [&](const section_kind::Ui&) {
            return fmt::format("[ui] ({} shown / {} total)", shown, block.total);
          },
          [&](const section_kind::Logs& logs) {
            return partial ? fmt::format("[logs] ({} shown / {} total, {} errors, {} warn)", shown,
                                         block.total, logs.errors, logs.warns)
                           : fmt::format("[logs] ({} shown, {} errors, {} warn)", shown,
                                         logs.errors, logs.warns);
          },
          [&](const section_kind::Network& network) {
            return partial ? fmt::format("[network] ({} shown / {} total, {} failed, {} sockets)",
                                         shown, block.total, network.failed, network.sockets)
                           : fmt::format("[network] ({} shown, {} failed, {} sockets)", shown,
                                         network.failed, network.sockets);
          },
          [&](const section_kind::Storage& storage) {
            if (storage.kind_counts.empty()) return std::string("[storage] (empty)");
            std::vector<std::string> counts = format_kind_counts(storage.kind_counts);
            return partial ? fmt::format("[storage] ({}; {}/{} shown)", fmt::join(counts, ", "),
                                         shown, block.total)
                           : fmt::format("[storage] ({})", fmt::join(counts, ", "));
          },
      },
      block.kind);
}

// A count of missing lines takes precedence over the collector-cap note, so a truncated section
// shows that note only once shown has reached total. The subtractions run only when shown < total
// and cannot wrap.
std::optional<std::string> render_section_marker(const SectionBlock& block) {
  std::uint64_t shown = block.selected.size();
  if (shown < block.total && !block.budgeted) {
    return fmt::format("... (+{} not collected)", block.total - shown);
  }
  if (shown < block.total) return omission_marker(block.total - shown, block);
  if (block.truncated) return std::string("... (truncated at collector cap)");
  return std::nullopt;
}

std::size_t section_rendered_chars(const SectionBlock& block) {
  return rendered_chars_with(block, selected_line_chars(block));
}

// Must stay in step with section_rendered_chars: the two newlines before a header are
// SECTION_SEPARATOR_CHARS, and each selected line and the marker add one more.
std::string assemble_snapshot_text(std::string_view head, const std::vector<SectionBlock>& blocks) {
  std::string text(head);
  for (const SectionBlock& block : blocks) {
    text += "\n\n";
    text += render_section_header(block);
    for (std::size_t index : block.selected) {
      text += '\n';
      text += block.lines[index].text;
    }
    if (auto marker = render_section_marker(block)) {
      text += '\n';
      text += *marker;
    }
  }
  return text;
}

// Roles and states must match as whole strings, while the name is searched for a part, so a node
// named "Upload failed" is urgent but one with the state "not busy" is not made so by it.
bool is_urgent_ui_node(const model::UiNode& node) {
  static constexpr std::array<std::string_view, 5> roles{"alertdialog", "status", "banner", "alert",
                                                         "error"};
  static constexpr std::array<std::string_view, 4> states{"busy", "error", "focused", "invalid"};
  static constexpr std::array<std::string_view, 3> name_words{"error", "failed", "exception"};
  if (is_one_of(node.role, roles) || any_state_in(node, states)) return true;
  return std::any_of(name_words.begin(), name_words.end(), [&](std::string_view word) {
    return contains_ascii_case_insensitive(node.name, word);
  });
}

bool is_interesting_ui_node(const model::UiNode& node) {
  static constexpr std::array<std::string_view, 16> roles{
      "nav",      "tab",      "edit",      "link",      "input",   "radio",
      "button",   "switch",   "dialog",    "textbox",   "heading", "combobox",
      "checkbox", "menuitem", "searchbox", "navigation"};
  static constexpr std::array<std::string_view, 3> states{"selected", "current", "checked"};
  return is_one_of(node.role, roles) || any_state_in(node, states);
}

std::vector<RenderLine> build_ui_lines(const model::UiSection& section, std::size_t cap) {
  std::vector<RenderLine> lines;
  lines.reserve(section.nodes.size());
  for (std::size_t i = 0; i < section.nodes.size(); ++i) {
    const model::UiNode& node = section.nodes[i];
    // Urgency is tested first because a node can be both urgent and interesting.
    std::uint8_t priority = is_urgent_ui_node(node) ? 0 : is_interesting_ui_node(node) ? 1 : 2;
    lines.push_back(make_line(render_ui_node_line(node, cap), i, i, priority));
  }
  return lines;
}

std::vector<RenderLine> build_log_lines(const model::LogsSection& section, std::size_t cap) {
  std::vector<RenderLine> lines;
  std::size_t count = section.entries.size();
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const model::LogEntry& entry = section.entries[i];
    // The order key falls as the index rises, so among equal levels the later entry wins: of ten
    // entries, index 8 has key 2 and index 1 has key 9.
    lines.push_back(
        make_line(render_log_line(entry, cap), i, count - i, log_priority(entry.level)));
  }
  return lines;
}

std::vector<RenderLine> build_network_lines(const model::NetworkSection& section, std::size_t cap) {
  std::vector<RenderLine> lines;
  std::size_t requests = section.requests.size();
  lines.reserve(requests + section.sockets.size());
  for (std::size_t i = 0; i < requests; ++i) {
    const model::NetRequest& request = section.requests[i];
    std::uint8_t priority = request_failed(request) ? 0 : 2;
    lines.push_back(make_line(render_request_line(request, cap), i, i, priority));
  }
  for (std::size_t i = 0; i < section.sockets.size(); ++i) {
    const model::SocketEntry& socket = section.sockets[i];
    std::uint8_t priority = model::socket_is_listening(socket) ? 0 : 1;
    // seq continues after the requests so that it stays unique. order_key restarts at zero, so a
    // request and a socket with equal priority and position are separated by seq, the request
    // first.
    lines.push_back(make_line(render_socket_line(socket, cap), requests + i, i, priority));
  }
  return lines;
}

std::vector<RenderLine> build_storage_lines(const model::StorageSection& section, std::size_t cap) {
  std::vector<RenderLine> lines;
  lines.reserve(section.items.size());
  for (std::size_t i = 0; i < section.items.size(); ++i) {
    const model::StorageItem& item = section.items[i];
    lines.push_back(make_line(render_storage_line(item, cap), i, i, storage_priority(item.kind)));
  }
  return lines;
}

std::vector<KindCount> storage_kind_counts(const model::StorageSection& section) {
  // One slot per StorageKind value; at() throws on a value beyond the eight, so a new kind needs a
  // larger array.
  std::array<std::uint64_t, 8> counts{};
  for (const model::StorageItem& item : section.items)
    ++counts.at(static_cast<std::size_t>(item.kind));
  std::vector<KindCount> out;
  // Walks the kinds in enum order, not item order, and drops the zeros. Without items the result
  // is empty, which render_section_header prints as "(empty)".
  for (std::size_t kind = 0; kind < counts.size(); ++kind) {
    if (counts[kind] == 0) continue;
    out.emplace_back(storage_kind_display_name(static_cast<model::StorageKind>(kind)),
                     counts[kind]);
  }
  return out;
}

}  // namespace vistrel::core

#pragma once

// The compact text form of a snapshot, cut to a character budget by fair shares so that every
// section keeps its most important lines, and its JSON form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/compact.hpp"
#include "core/entry_lines.hpp"
#include "core/option_hints.hpp"
#include "model/section_set.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

inline constexpr std::size_t SECTION_FLOOR_CHARS = 160;
inline constexpr std::size_t SHARE_PASSES = 4;
inline constexpr std::size_t HEADER_RESERVE_MIN = 64;
inline constexpr std::size_t MARKER_RESERVE_MIN = 32;
inline constexpr std::size_t SECTION_SEPARATOR_CHARS = 2;

struct RenderOptions {
  // Characters; absent renders everything.
  std::optional<std::size_t> budget;
  std::size_t max_value_chars = DEFAULT_MAX_VALUE_CHARS;
  bool ui = true;
  bool logs = true;
  bool network = true;
  bool storage = true;
  // The options the omission markers tell the reader to pass.
  OptionHints hints = COMMAND_LINE_HINTS;
};

// The options both front ends pass: the default value cap with the request's budget and
// sections, and the front end's names in the hints.
RenderOptions render_options_for(std::optional<std::size_t> budget,
                                 const model::SectionSet& sections,
                                 const OptionHints& hints = COMMAND_LINE_HINTS);

struct RenderLine {
  std::string text;
  std::size_t seq = 0;
  std::uint64_t order_key = 0;
  std::size_t chars = 0;
  // 0 is the most important.
  std::uint8_t priority = 0;
};

// What each section's header counts, besides shown and total.
namespace section_kind {
struct Ui {};
struct Logs {
  std::uint64_t errors = 0;
  std::uint64_t warns = 0;
};
struct Network {
  std::uint64_t failed = 0;
  std::uint64_t sockets = 0;
};
struct Storage {
  std::vector<KindCount> kind_counts;
};
}  // namespace section_kind

using SectionKind = std::variant<section_kind::Ui, section_kind::Logs, section_kind::Network,
                                 section_kind::Storage>;

struct SectionBlock {
  std::vector<RenderLine> lines;
  // Ascending indices into `lines`.
  std::vector<std::size_t> selected;
  SectionKind kind;
  std::string_view name;
  std::uint64_t total = 0;
  bool truncated = false;
  // A character budget applies; without one every line is shown, so only the collectors can
  // have left records out.
  bool budgeted = false;
  OptionHints hints = COMMAND_LINE_HINTS;
};

// Never fails; counts characters, not bytes.
std::string render_snapshot_text(const model::Snapshot& snapshot, const RenderOptions& options);

// The snapshot's JSON document, pretty (two-space indent) or compact. Writing to memory cannot
// fail, so neither can this.
std::string render_snapshot_json(const model::Snapshot& snapshot, bool pretty);

std::string render_snapshot_head(const model::Snapshot& snapshot, std::size_t cap);
std::string render_section_header(const SectionBlock& block);
// "... (+N omitted; ...)" ("... (+N not collected)" without a budget), the collector-cap
// marker, or none.
std::optional<std::string> render_section_marker(const SectionBlock& block);
// Characters after the separator: header, selected lines and marker, each line with its newline.
std::size_t section_rendered_chars(const SectionBlock& block);
std::string assemble_snapshot_text(std::string_view head, const std::vector<SectionBlock>& blocks);

// The characters each block receives from `pool`, given what each needs (at least one block):
// an equal first pass capped at SECTION_FLOOR_CHARS, then up to SHARE_PASSES passes in
// proportion to what each still misses.
std::vector<std::uint64_t> fair_share_grants(const std::vector<std::uint64_t>& need,
                                             std::uint64_t pool);

bool is_urgent_ui_node(const model::UiNode& node);
bool is_interesting_ui_node(const model::UiNode& node);

std::vector<RenderLine> build_ui_lines(const model::UiSection& section, std::size_t cap);
std::vector<RenderLine> build_log_lines(const model::LogsSection& section, std::size_t cap);
std::vector<RenderLine> build_network_lines(const model::NetworkSection& section, std::size_t cap);
std::vector<RenderLine> build_storage_lines(const model::StorageSection& section, std::size_t cap);
std::vector<KindCount> storage_kind_counts(const model::StorageSection& section);

}  // namespace vistrel::core

#pragma once

// The two texts that describe change to a reader: a structural diff as marked lines per part,
// and the line diff of two rendered text snapshots.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/option_hints.hpp"
#include "model/records.hpp"
#include "model/section_set.hpp"

namespace vistrel::core {

inline constexpr std::string_view UNCHANGED_TEXT = "unchanged";
inline constexpr std::size_t DIFF_MARKER_RESERVE = 56;

// "[part]" blocks of "{mark} {text}" lines. A text longer than the budget is cut line by line
// and ends with "... (+N omitted; use {hints.full})". Never fails.
std::string render_diff_text(const model::SnapshotDiff& diff, std::optional<std::size_t> budget,
                             const OptionHints& hints = COMMAND_LINE_HINTS);

// Lines only in the old text as "- {line}", then lines only in the new one as "+ {line}",
// compared as multisets without the head line; "unchanged" when none. Never fails.
std::string diff_snapshot_texts(std::string_view old_text, std::string_view new_text);

// The comparable lines of a text snapshot: split at line feeds (a carriage return before one
// belongs to the line end), head lines left out, meta lines normalised.
std::vector<std::string> snapshot_text_lines(std::string_view text);

// The sections a text snapshot shows: those whose header ("[ui] ...", "[logs] ...") starts a line
// after a blank one, as the renderer writes them.
model::SectionSet text_snapshot_sections(std::string_view text);

// A "meta: " line with its items separated by single spaces; every other line unchanged.
std::string normalize_whitespace(std::string_view line);

}  // namespace vistrel::core

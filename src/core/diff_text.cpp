/*
 * Turns a structural diff into marked text, whole or cut to a character budget, and compares two
 * rendered snapshots line by line. The structural path renders everything first and falls back to
 * a second, budgeted pass when that is too long; both passes walk the parts in the same fixed
 * order. The text path splits both inputs into normalised lines and then cancels equal lines
 * against each other by count. Lengths are measured in characters, not bytes, so cuts fall between
 * characters.
 */
#include "core/diff_text.hpp"

#include <array>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"

namespace vistrel::core {

namespace {

// The trailing space is part of the match: a bare "# vistrel" is treated as an ordinary line and
// compared.
constexpr std::string_view HEAD_PREFIX = "# vistrel ";
constexpr std::string_view META_PREFIX = "meta: ";

using Part = std::pair<std::string_view, const std::vector<model::DiffLine>*>;

// The member pointer ties each header to its flag, so one loop can set the right field of a
// SectionSet.
struct SectionHeader {
  std::string_view prefix;
  bool model::SectionSet::*shown;
};

// The space after the bracket must be present in the text, so neither "[uix] (1)" nor a bare
// "[logs]" counts as a header.
constexpr std::array<SectionHeader, 4> SECTION_HEADERS{
    {{"[ui] ", &model::SectionSet::ui},
     {"[logs] ", &model::SectionSet::logs},
     {"[network] ", &model::SectionSet::network},
     {"[storage] ", &model::SectionSet::storage}}};

// Calls `take` with each line of the text, without its line feed and a carriage return before it.
template <class Take>
void for_each_text_line(std::string_view text, Take take) {
  // A line feed ends a line and does not start another, so "a\n" gives one line and an empty text
  // none, while "a\n\nb" gives "a", "" and "b".
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // The carriage return is dropped just where a line feed followed it. A last line "b\r" without
    // one keeps it.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    take(line);
  }
}

// The array order is the order of the blocks in the output. The pointers refer to the caller's
// diff, which must outlive the result.
std::array<Part, 5> diff_parts(const model::SnapshotDiff& diff) {
  return {{{"meta", &diff.meta},
           {"ui", &diff.ui},
           {"logs", &diff.logs},
           {"network", &diff.network},
           {"storage", &diff.storage}}};
}

// The line feed comes first, so a line can be appended straight after a header or another line,
// and its character count already includes the break.
std::string marked_line(const model::DiffLine& line) {
  return fmt::format("\n{} {}", model::diff_kind_marker(line.kind), line.text);
}

// Takes 22 characters besides the digits of the count and the hint. With "--full" and a two-digit
// count that is 30. It stays within DIFF_MARKER_RESERVE as long as digits and hint together take
// at most 34.
std::string omitted_marker(std::size_t omitted, const OptionHints& hints) {
  return fmt::format("\n... (+{} omitted; use {})", omitted, hints.full);
}

// An empty result means that no part has a line, which render_diff_text relies on to answer
// "unchanged".
std::string full_diff_text(const model::SnapshotDiff& diff) {
  std::string out;
  for (const auto& [name, lines] : diff_parts(diff)) {
    if (lines->empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += fmt::format("[{}]", name);
    for (const model::DiffLine& line : *lines) out += marked_line(line);
  }
  return out;
}

// Steps over whole characters, so the cut never splits a multi-byte sequence. A count past the end
// gives the whole text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t kept = 0; offset < text.size() && kept < count; ++kept) {
    offset += base::decode_utf8(text, offset).length;
  }
  return text.substr(0, offset);
}

// The first `limit` - 1 characters and an ellipsis, even when the text is shorter; below 2 the
// first `limit` characters.
std::string cut_with_ellipsis(std::string_view text, std::size_t limit) {
  if (limit < 2) return std::string(first_chars(text, limit));
  return std::string(first_chars(text, limit - 1)) + std::string(base::kEllipsis);
}

// Writes whole lines while the budget holds them and room for the omission marker.
std::string budgeted_diff_text(const model::SnapshotDiff& diff, std::size_t budget,
                               const OptionHints& hints) {
  // Counted over all parts beforehand, so the marker also covers lines in parts that are never
  // reached.
  std::size_t total = 0;
  for (const auto& part : diff_parts(diff)) total += part.second->size();
  std::string out;
  std::size_t out_chars = 0;
  std::size_t written = 0;
  for (const auto& [name, lines] : diff_parts(diff)) {
    if (lines->empty()) continue;
    std::string header = fmt::format("[{}]", name);
    std::size_t separator = out.empty() ? 0 : 2;
    // A header is written when the marker's reserve still fits behind it. "[ui]" needs 4 + 56 =
    // 60, so a budget of 59 stops here with nothing written. The test adds rather than subtracts
    // because the sizes are unsigned and a small budget would wrap around.
    if (budget < out_chars + header.size() + separator + DIFF_MARKER_RESERVE) break;
    if (!out.empty()) out += "\n\n";
    out += header;
    out_chars += separator + header.size();
    for (const model::DiffLine& line : *lines) {
      std::string text = marked_line(line);
      std::size_t chars = base::count_chars(text);
      // Nothing can be omitted after the very last line, so that one may use the whole budget.
      // Each earlier line has to leave the reserve free, which is what makes room for the marker
      // returned below.
      std::size_t reserve = written + 1 < total ? DIFF_MARKER_RESERVE : 0;
      if (budget < out_chars + reserve + chars) return out + omitted_marker(total - written, hints);
      out += text;
      out_chars += chars;
      ++written;
    }
  }
  if (written == total) return out;
  std::string marker = omitted_marker(total - written, hints);
  // Reached when a header did not fit. With nothing written and "--full", a budget of 30 still
  // holds the marker for 20 omitted lines, 29 gives a lone ellipsis, and 1 or 0 an empty string.
  if (out_chars + base::count_chars(marker) > budget) return cut_with_ellipsis(out, budget);
  return out + marker;
}

// `start` is npos while between pieces. Leading, trailing and repeated white space therefore
// yields no empty pieces, and the pieces are views into `text`.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  base::for_each_char(text, [&](char32_t c, std::size_t offset, std::size_t) {
    bool space = base::is_white_space(c);
    if (space && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, offset - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = offset;
    }
  });
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

std::string render_diff_text(const model::SnapshotDiff& diff, std::optional<std::size_t> budget,
                             const OptionHints& hints) {
  // The emptiness check comes before the budget, so an empty diff reads "unchanged" even with a
  // budget of 0.
  std::string full = full_diff_text(diff);
  if (full.empty()) return std::string(UNCHANGED_TEXT);
  if (!budget || base::count_chars(full) <= *budget) return full;
  return budgeted_diff_text(diff, *budget, hints);
}

// Rejoining the pieces turns "meta: \t a  b " into "meta: a b". The prefix has to open the line,
// so an indented "  meta: " line is returned as it is.
std::string normalize_whitespace(std::string_view line) {
  if (line.substr(0, META_PREFIX.size()) != META_PREFIX) return std::string(line);
  return fmt::format("{}{}", META_PREFIX,
                     fmt::join(split_white_space(line.substr(META_PREFIX.size())), " "));
}

std::vector<std::string> snapshot_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  for_each_text_line(text, [&](std::string_view line) {
    if (line.substr(0, HEAD_PREFIX.size()) != HEAD_PREFIX) {
      lines.push_back(normalize_whitespace(line));
    }
  });
  return lines;
}

model::SectionSet text_snapshot_sections(std::string_view text) {
  model::SectionSet shown{false, false, false, false};
  // Starts false, so a header on the very first line is not counted. It is updated after the
  // headers are tested, and so describes the line before. A line holding just "\r\n" counts as
  // blank, since its carriage return is already gone.
  bool after_blank = false;
  for_each_text_line(text, [&](std::string_view line) {
    for (const SectionHeader& header : SECTION_HEADERS) {
      if (after_blank && line.starts_with(header.prefix)) shown.*header.shown = true;
    }
    after_blank = line.empty();
  });
  return shown;
}

std::string diff_snapshot_texts(std::string_view old_text, std::string_view new_text) {
  std::vector<std::string> old_lines = snapshot_text_lines(old_text);
  std::vector<std::string> new_lines = snapshot_text_lines(new_text);
  // A shortcut for identical texts. Texts that differ just in the order of their lines get past it
  // and end at the empty `written` check below.
  if (old_lines == new_lines) return std::string(UNCHANGED_TEXT);
  // The keys are views into the strings of the two line vectors, so those must not be modified
  // while the maps are in use.
  std::unordered_map<std::string_view, std::size_t> new_counts;
  std::unordered_map<std::string_view, std::size_t> old_counts;
  for (const std::string& line : new_lines) ++new_counts[line];
  for (const std::string& line : old_lines) ++old_counts[line];
  std::vector<std::string> written;
  // Uses up one occurrence of the line on the other side. For "a x a b" against "b a y", the first
  // "a" finds its partner, "x" has none and the second "a" finds the count at 0, giving "- x", "-
  // a" and then "+ y".
  auto take = [](std::unordered_map<std::string_view, std::size_t>& counts, std::string_view line) {
    auto found = counts.find(line);
    if (found == counts.end() || found->second == 0) return false;
    --found->second;
    return true;
  };
  for (const std::string& line : old_lines) {
    if (!take(new_counts, line)) written.push_back("- " + line);
  }
  for (const std::string& line : new_lines) {
    if (!take(old_counts, line)) written.push_back("+ " + line);
  }
  if (written.empty()) return std::string(UNCHANGED_TEXT);
  return fmt::format("{}", fmt::join(written, "\n"));
}

}  // namespace vistrel::core

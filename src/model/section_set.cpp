/*
 * Turns a comma-separated list of words into four on/off flags. The list is trimmed and split at
 * commas, and each piece is lower-cased and looked up in a table that maps it to a flag. A piece
 * that isn't in the table ends the parse with an error, so a partly filled set is not returned.
 */
#include "model/section_set.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace vistrel::model {
namespace {

struct SectionWord {
  std::string_view word;
  bool SectionSet::*flag;
};

constexpr std::array SECTION_WORDS{
    SectionWord{"ui", &SectionSet::ui},           SectionWord{"log", &SectionSet::logs},
    SectionWord{"logs", &SectionSet::logs},       SectionWord{"net", &SectionSet::network},
    SectionWord{"network", &SectionSet::network}, SectionWord{"store", &SectionSet::storage},
    SectionWord{"storage", &SectionSet::storage},
};

constexpr SectionSet NO_SECTIONS{false, false, false, false};

}  // namespace

base::Result<SectionSet, std::string> parse_sections(std::string_view list) {
  std::string_view trimmed = base::trim_white_space(list);
  if (trimmed.empty() || base::ascii_iequals(trimmed, "all")) return SectionSet{};
  SectionSet set = NO_SECTIONS;
  std::size_t start = 0;
  // The bound includes size() so that the last piece is handled even when empty: for `ui,` the
  // size is 3, start becomes 3, and an empty piece is read before start reaches 4.
  while (start <= trimmed.size()) {
    std::size_t comma = std::min(trimmed.find(',', start), trimmed.size());
    std::string piece =
        base::ascii_lower(base::trim_white_space(trimmed.substr(start, comma - start)));
    start = comma + 1;
    if (piece.empty()) continue;
    // Returns at once, so pieces after `all` are not checked, while an unknown one before it has
    // already failed.
    if (piece == "all") return SectionSet{};
    auto word = std::find_if(SECTION_WORDS.begin(), SECTION_WORDS.end(),
                             [&](const SectionWord& w) { return w.word == piece; });
    if (word == SECTION_WORDS.end()) {
      return base::fail(fmt::format(
          "unknown section `{}` (expected one of: ui, logs, network, storage, all)", piece));
    }
    set.*(word->flag) = true;
  }
  if (set == NO_SECTIONS) return base::fail(std::string("at least one section must be enabled"));
  return set;
}

}  // namespace vistrel::model

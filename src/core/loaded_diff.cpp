/*
 * Brings two loaded snapshots to text and hands both texts to the line diff. Each side is prepared
 * with a view of the other, because the sections rendered from JSON depend on what a text on the
 * opposite side shows.
 */
#include "core/loaded_diff.hpp"

#include <optional>
#include <variant>

#include "core/diff_text.hpp"
#include "core/render.hpp"

namespace vistrel::core {

namespace {

// The pointer refers into `loaded` and is valid only as long as that snapshot is.
const std::string* text_of(const LoadedSnapshot& loaded) {
  const auto* text = std::get_if<LoadedSnapshot::Text>(&loaded.value);
  return text ? &text->text : nullptr;
}

model::SectionSet both(const model::SectionSet& a, const model::SectionSet& b) {
  return {a.ui && b.ui, a.logs && b.logs, a.network && b.network, a.storage && b.storage};
}

std::string comparable_text(const LoadedSnapshot& side, const LoadedSnapshot& other,
                            const model::SectionSet& sections, const OptionHints& hints) {
  if (const std::string* text = text_of(side)) return *text;
  const std::string* other_text = text_of(other);
  const model::SectionSet shown =
      other_text ? both(sections, text_snapshot_sections(*other_text)) : sections;
  // Text sides have returned above; `std::get` throws if the side does not hold JSON.
  return render_snapshot_text(std::get<LoadedSnapshot::Json>(side.value).snapshot,
                              render_options_for(std::nullopt, shown, hints));
}

}  // namespace

std::string diff_loaded_as_text(const LoadedSnapshot& old_side, const LoadedSnapshot& new_side,
                                const model::SectionSet& sections, const OptionHints& hints) {
  return diff_snapshot_texts(comparable_text(old_side, new_side, sections, hints),
                             comparable_text(new_side, old_side, sections, hints));
}

}  // namespace vistrel::core

#pragma once

// The line diff of two snapshots read back by reference when at least one of them is text, the
// same for both front ends.

#include <string>

#include "core/option_hints.hpp"
#include "core/snapshot_ref.hpp"
#include "model/section_set.hpp"

namespace vistrel::core {

// "unchanged" or the marked lines (diff_snapshot_texts). A text side is compared as read; a JSON
// side is rendered without a budget over `sections`, narrowed to the sections a text on the
// other side shows, so that a snapshot and its own saved text compare equal.
std::string diff_loaded_as_text(const LoadedSnapshot& old_side, const LoadedSnapshot& new_side,
                                const model::SectionSet& sections,
                                const OptionHints& hints = COMMAND_LINE_HINTS);

}  // namespace vistrel::core

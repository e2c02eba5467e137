#pragma once

// Which of the four sections a capture or a diff covers.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vistrel::model {

struct SectionSet {
  bool ui = true;
  bool logs = true;
  bool network = true;
  bool storage = true;

  friend bool operator==(const SectionSet&, const SectionSet&) = default;
};

// Parses a comma-separated section list ("ui", "log(s)", "net(work)", "store"/"storage",
// "all"; ASCII case ignored). An empty or blank list means all sections. The error is the
// message the caller reports, without position or decoration.
base::Result<SectionSet, std::string> parse_sections(std::string_view list);

}  // namespace vistrel::model

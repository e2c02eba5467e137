#pragma once

// Which of the four sections a capture or a diff covers.

namespace vistrel::model {

struct SectionSet {
  bool ui = true;
  bool logs = true;
  bool network = true;
  bool storage = true;

  friend bool operator==(const SectionSet&, const SectionSet&) = default;
};

}  // namespace vistrel::model

#pragma once

// The target listing as it is printed: a listing is output like a snapshot, so its titles and
// URLs lose their secrets by the same rules. The router matches selectors against the listing as
// found, before this.

#include <span>

#include "model/records.hpp"

namespace vistrel::core {

// Titles and details (a URL or a text) as free text; ids and endpoints as URLs.
void redact_target_entries(std::span<model::TargetEntry> entries);

}  // namespace vistrel::core

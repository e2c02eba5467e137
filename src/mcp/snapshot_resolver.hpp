#pragma once

// Snapshot references of the diff tool: an existing path, else a store id tried as
// "{id}.json", "{id}.txt" and "{id}.vistrel.txt" in the store's snapshots folder, else the text
// as a path. The file is read as the command line reads it (no links, bounded, never blocking).

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/snapshot_ref.hpp"
#include "core/store.hpp"

namespace vistrel::mcp {

base::Result<core::LoadedSnapshot, std::string> resolve_snapshot_ref(
    const core::SnapshotStore& store, std::string_view reference);

}  // namespace vistrel::mcp

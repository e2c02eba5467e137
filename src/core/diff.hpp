#pragma once

// Structural comparison of two snapshots of one target: what was added, removed or changed,
// per part, each change written with the record's one-line form.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "model/records.hpp"
#include "model/section_set.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

// The target's facts are always compared; `sections` picks the record parts. Never fails.
model::SnapshotDiff diff_snapshots(const model::Snapshot& old_snapshot,
                                   const model::Snapshot& new_snapshot,
                                   const model::SectionSet& sections);

// Appends at most one line for one optional text field of the target.
void diff_field(std::string_view name, const std::optional<std::string>& old_value,
                const std::optional<std::string>& new_value, std::vector<model::DiffLine>& out);

// "id:{id}", or "anon:{role}:{name}:{depth}" without an id; repeats within one snapshot get
// "#2", "#3", ... Counts the identity in `seen`, one map per snapshot.
std::string ui_node_identity(const model::UiNode& node,
                             std::unordered_map<std::string, std::size_t>& seen);

// Protocol in ASCII lower case, local address, remote address (absent first).
using SocketDiffKey = std::tuple<std::string, std::string, std::optional<std::string>>;
SocketDiffKey socket_diff_key(const model::SocketEntry& socket);

// Kind, scope, cookie domain, cookie path (cookies only), key; absent before present.
using StorageDiffKey =
    std::tuple<model::StorageKind, std::optional<std::string>, std::optional<std::string>,
               std::optional<std::string>, std::string>;
StorageDiffKey storage_diff_key(const model::StorageItem& item);

}  // namespace vistrel::core

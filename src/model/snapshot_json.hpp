#pragma once

// The canonical JSON document of a snapshot: what the store saves and the JSON output prints.

#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/snapshot.hpp"

namespace vistrel::model {

// The nesting budget of a whole document; a valid one never gets deeper than 5 levels.
inline constexpr std::uint32_t SNAPSHOT_DEPTH_LIMIT = 128;

// Writes the document object at the writer's position, in the writer's layout.
void snapshot_serialize_pretty(const Snapshot& snapshot, json::Writer& writer);
// The canonical document: pretty, two-space indent, no final line break.
std::string snapshot_serialize_pretty(const Snapshot& snapshot);
// The same members with no whitespace.
std::string snapshot_serialize_compact(const Snapshot& snapshot);

// Reads one whole document from bytes; the error's text() is the message with its position.
json::ReadResult<Snapshot> parse_snapshot_json(std::string_view bytes);
// Reads a snapshot from its object or array form at the reader's position.
json::ReadResult<Snapshot> read_snapshot(json::Reader& reader);

}  // namespace vistrel::model

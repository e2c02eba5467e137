#pragma once

// The JSON form of a snapshot's head and of a target kind.

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "model/snapshot.hpp"

namespace vistrel::model {

// Writes the head as an object at the writer's position, in the writer's layout.
void target_meta_serialize_pretty(const TargetMeta& target, json::Writer& writer);
// Reads a head from its object or array form; "label" is the one required field.
json::ReadResult<TargetMeta> read_target_meta(json::Reader& reader);

// A kind as its name ("cdp", "native", "cdp+native", "mock").
void target_kind_serialize(TargetKind kind, json::Writer& writer);
json::Value target_kind_to_value(TargetKind kind);
// A kind from "name" or {"name": null}; "hybrid" is read as cdp+native and never written.
json::ReadResult<TargetKind> read_target_kind(json::Reader& reader);

}  // namespace vistrel::model

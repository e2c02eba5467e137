#pragma once

// The JSON form of the storage section, its items and their kinds.

#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/snapshot.hpp"

namespace vistrel::model {

// Writers put the record at the writer's position, in the writer's layout.
void storage_section_serialize_pretty(const StorageSection& section, json::Writer& writer);
void storage_item_serialize_pretty(const StorageItem& item, json::Writer& writer);
void storage_kind_serialize_pretty(StorageKind kind, json::Writer& writer);

// Readers take the object or the array form; nothing of a failed read survives.
json::ReadResult<StorageSection> read_storage_section(json::Reader& reader);
json::ReadResult<std::vector<StorageItem>> read_storage_item_list(json::Reader& reader);
json::ReadResult<StorageItem> read_storage_item(json::Reader& reader);
// A kind from "name" or {"name": null}.
json::ReadResult<StorageKind> read_storage_kind(json::Reader& reader);

}  // namespace vistrel::model

#pragma once

// The JSON form of the logs section, its entries and their levels.

#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/snapshot.hpp"

namespace vistrel::model {

// Writers put the record at the writer's position, in the writer's layout.
void logs_section_serialize_pretty(const LogsSection& section, json::Writer& writer);
void log_entry_serialize_pretty(const LogEntry& entry, json::Writer& writer);

// Readers take the object or the array form; nothing of a failed read survives.
json::ReadResult<LogsSection> read_logs_section(json::Reader& reader);
json::ReadResult<std::vector<LogEntry>> read_log_entry_list(json::Reader& reader);
json::ReadResult<LogEntry> read_log_entry(json::Reader& reader);
// A level from "name" or {"name": null}.
json::ReadResult<LogLevel> read_log_level(json::Reader& reader);

}  // namespace vistrel::model

#pragma once

// The JSON form of the target listing, snapshot diffs, the history listing and pruning
// reports. Output only: nothing reads these back.

#include <span>
#include <string>

#include "base/result.hpp"
#include "json/writer.hpp"
#include "model/records.hpp"
#include "model/target_json.hpp"

namespace vistrel::model {

inline constexpr std::string_view INVALID_PATH_TEXT = "path contains invalid UTF-8 characters";

// Each writer puts its record at the writer's position, in the writer's layout.
void target_entry_serialize(const TargetEntry& entry, json::Writer& writer);
void diff_kind_serialize(DiffKind kind, json::Writer& writer);
void diff_line_serialize(const DiffLine& line, json::Writer& writer);
// Empty lists are left out, so an unchanged diff is {}.
void snapshot_diff_serialize(const SnapshotDiff& diff, json::Writer& writer);
// Fails with INVALID_PATH_TEXT, before writing anything, when a path is not valid Unicode.
base::Result<void, std::string> history_entry_serialize(const HistoryEntry& entry,
                                                        json::Writer& writer);
void gc_report_serialize(const GcReport& report, json::Writer& writer);

// "2024-05-01T10:20:30Z", with a fraction of 3, 6 or 9 digits only when it is not zero.
std::string history_time_text(UtcNanos time);

// Whole pretty documents, as the front ends print them.
std::string target_list_json(std::span<const TargetEntry> entries);
std::string snapshot_diff_json(const SnapshotDiff& diff);
// Fails with INVALID_PATH_TEXT when any entry's path is not valid Unicode.
base::Result<std::string, std::string> history_list_json(std::span<const HistoryEntry> entries);
std::string gc_report_json(const GcReport& report);

}  // namespace vistrel::model

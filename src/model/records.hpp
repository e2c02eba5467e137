#pragma once

// Output-only records: the target listing, snapshot diffs, the history listing and pruning
// reports. The program writes them as JSON and never reads them back.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/snapshot.hpp"

namespace vistrel::model {

// One row of the target listing.
struct TargetEntry {
  // Accepted as a selector: "cdp:..." or "native:pid-...".
  std::string id{};
  TargetKind kind = TargetKind::native;
  std::string title{};
  std::string detail{};
  std::optional<std::uint32_t> pid{};
  std::optional<std::string> cdp_endpoint{};

  friend bool operator==(const TargetEntry&, const TargetEntry&) = default;
};

enum class DiffKind : std::uint8_t { added, removed, changed };

struct DiffLine {
  DiffKind kind = DiffKind::changed;
  // Without the marker.
  std::string text{};

  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

// Unchanged exactly when all five lists are empty.
struct SnapshotDiff {
  std::vector<DiffLine> meta{};
  std::vector<DiffLine> ui{};
  std::vector<DiffLine> logs{};
  std::vector<DiffLine> network{};
  std::vector<DiffLine> storage{};

  friend bool operator==(const SnapshotDiff&, const SnapshotDiff&) = default;
};

using UtcNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// One saved snapshot in the store's history.
struct HistoryEntry {
  std::string id{};
  std::string slug{};
  UtcNanos captured_at{};
  std::filesystem::path json_path{};
  std::optional<std::filesystem::path> txt_path{};
  std::uint64_t size_bytes = 0;
  // Both absent when the snapshot's JSON file could not be read.
  std::optional<std::string> target_label{};
  std::optional<TargetKind> target_kind{};

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct GcReport {
  std::uint64_t removed_snapshots = 0;
  std::uint64_t removed_files = 0;
  std::uint64_t freed_bytes = 0;
  std::uint64_t remaining_snapshots = 0;
  std::uint64_t remaining_bytes = 0;

  friend bool operator==(const GcReport&, const GcReport&) = default;
};

// "added", "removed" or "changed".
std::string_view diff_kind_name(DiffKind kind);
// "+", "-" or "~": the marker the text form puts before a diff line.
std::string_view diff_kind_marker(DiffKind kind);

}  // namespace vistrel::model

#pragma once

// Saved snapshots read back by reference: a file path, or an id in the store's snapshots folder.
// A file holds either the canonical JSON form or the compact text form. Nothing here writes.

#include <string>
#include <string_view>
#include <variant>

#include "base/path_text.hpp"
#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "core/store.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

// The compact text header every text snapshot starts with (after any byte-order marks).
inline constexpr std::string_view SNAPSHOT_TEXT_HEADER = "# vistrel ";

struct LoadedSnapshot {
  struct Json {
    model::Snapshot snapshot;
  };
  struct Text {
    // The whole file as read, a leading byte-order mark included.
    std::string text;
  };
  std::variant<Json, Text> value;

  bool is_json() const { return std::holds_alternative<Json>(value); }
};

struct SnapshotRefError {
  enum class Kind {
    // A reference that is empty or holds a NUL character.
    Usage,
    // The file is missing, unreadable, too large or in neither form; `message` says which.
    Load,
    // `denial` refused the path or the snapshot's head.
    Denied,
    // The first line of a text snapshot is protected; `denial` names that line and `path`
    // is the file as displayed.
    DeniedTextHeader,
  };

  Kind kind = Kind::Load;
  std::string message;  // Usage, Load
  CollectError denial;  // Denied, DeniedTextHeader
  std::string path;     // DeniedTextHeader

  // The message, or the denial's own text.
  std::string text() const;
};

using SnapshotRefResult = base::Result<LoadedSnapshot, SnapshotRefError>;

// True for "json" in any ASCII case, exactly four characters.
bool is_json_extension(std::string_view extension);
// The text after the last dot of the path's file name, when that converts to Unicode; a name
// whose only dot leads it has none.
bool has_json_extension(const base::Path& path);

// Trims the reference; tries it as a path (a dangling link counts as present), then as a store
// id under "{id}.json", "{id}.txt", "{id}.vistrel.txt" and the bare id.
SnapshotRefResult load_snapshot_ref(const SnapshotStore& store, std::string_view reference);

// Loads one file: denylist, regular files only (no links, folders, FIFOs or devices), at most
// MAX_SNAPSHOT_READ_BYTES, opened without following links and without blocking, JSON by
// extension or by content, else the text form.
SnapshotRefResult load_snapshot_file(const base::Path& path);

}  // namespace vistrel::core

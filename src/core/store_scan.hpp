#pragma once

// The store's view of its snapshots folder: the files of each saved id, grouped from one sorted
// listing. Used inside the store only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "core/store.hpp"
#include "model/records.hpp"

namespace vistrel::core {

// A file of the snapshots folder that is neither a folder nor a link, with a valid UTF-8 name.
struct FolderFile {
  std::string name;
  std::uint64_t size_bytes = 0;
  base::UtcTime modified;
};

// One id found in the snapshots folder.
struct StoreEntry {
  std::string id;
  std::string slug;
  std::optional<std::filesystem::path> json_path;
  std::optional<std::filesystem::path> txt_path;
  std::uint64_t size_bytes = 0;  // all files of the id, as listed
  base::UtcTime captured_at;     // from the id
  base::UtcTime last_written;    // the latest modification time of its files

  // A saved snapshot has both files; an id with one only is a save under way (the JSON file
  // comes last) or the leftover of a stopped program.
  bool is_whole() const { return json_path && txt_path; }
};

// The folder's files sorted by name, or absent when the folder's metadata cannot be read (it
// does not exist). A folder that cannot be listed is an Io error.
StoreResult<std::optional<std::vector<FolderFile>>> list_snapshots_folder(
    const std::filesystem::path& dir);

// The saved ids among the files, ascending by id. Files of one kind replace the path of an
// earlier one of that id (so of "{id}.txt" and "{id}.vistrel.txt" the latter, which sorts later,
// wins); every file adds its size.
std::vector<StoreEntry> group_store_entries(const std::filesystem::path& dir,
                                            const std::vector<FolderFile>& files);

// Keeps the saved snapshots only: the entries that are whole pairs.
void drop_half_pairs(std::vector<StoreEntry>& entries);

// Newest first: by time descending, equal times by id descending.
void sort_newest_first(std::vector<StoreEntry>& entries);
// Oldest first: by time ascending, equal times by id ascending.
void sort_oldest_first(std::vector<StoreEntry>& entries);

// The time as records carry it, clamped to the range they can hold (about 1678 to 2262).
model::UtcNanos to_utc_nanos(base::UtcTime time);

// The entries of the folder, ascending by id; empty when the folder does not exist.
StoreResult<std::vector<StoreEntry>> store_scan(const std::filesystem::path& dir);

}  // namespace vistrel::core

/*
 * Turns the snapshots folder into entries, one per id. store_scan lists the folder, leaves out
 * links, folders and unreadable names, and groups the rest by the id in each name, adding up sizes
 * and noting the latest write. Dropping half pairs and sorting by time are separate steps applied
 * to the entries afterwards, so a plain scan still shows incomplete ids.
 */
#include "core/store_scan.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "base/fs.hpp"
#include "base/saturating.hpp"
#include "core/store_names.hpp"

namespace vistrel::core {
namespace {

// Links, folders and names that are not valid UTF-8 are never store files; an entry that
// vanished while the folder was listed is passed over.
std::optional<FolderFile> folder_file(const base::DirEntry& entry) {
  if (!entry.metadata || entry.metadata->is_link()) return std::nullopt;
  if (entry.metadata->kind == base::FileKind::Directory) return std::nullopt;
  std::optional<std::string> name = base::path_to_utf8_checked(entry.name);
  if (!name) return std::nullopt;
  return FolderFile{std::move(*name), entry.metadata->size, entry.metadata->modified};
}

}  // namespace

StoreResult<std::optional<std::vector<FolderFile>>> list_snapshots_folder(
    const std::filesystem::path& dir) {
  // Without a folder the result is a success holding an empty optional, and no listing is
  // attempted; store_scan turns that into an empty list.
  if (!base::symlink_metadata(dir)) return std::optional<std::vector<FolderFile>>{};
  base::Result<std::vector<base::DirEntry>, base::OsError> listing = base::list_directory(dir);
  if (!listing) {
    return base::fail(
        StoreError::io(base::about(std::move(listing).error(), base::path_to_utf8_lossy(dir))));
  }
  std::vector<FolderFile> files;
  files.reserve(listing->size());
  for (const base::DirEntry& entry : *listing) {
    if (std::optional<FolderFile> file = folder_file(entry)) files.push_back(std::move(*file));
  }
  return std::optional<std::vector<FolderFile>>{std::move(files)};
}

std::vector<StoreEntry> group_store_entries(const std::filesystem::path& dir,
                                            const std::vector<FolderFile>& files) {
  std::map<std::string, StoreEntry> by_id;
  for (const FolderFile& file : files) {
    std::optional<StoreFileName> parsed = parse_store_file_name(file.name);
    if (!parsed) continue;
    // The first file of an id creates the entry and later ones add to it. The id is copied here
    // because it is needed again below, whereas the slug can be moved out.
    auto [it, added] = by_id.try_emplace(parsed->id);
    StoreEntry& entry = it->second;
    if (added) {
      entry.id = parsed->id;
      entry.slug = std::move(parsed->slug);
      entry.captured_at = parsed->captured_at;
    }
    entry.last_written = std::max(entry.last_written, file.modified);
    std::filesystem::path path = dir / base::path_from_utf8(file.name);
    (parsed->kind == StoreFileKind::json ? entry.json_path : entry.txt_path) = std::move(path);
    entry.size_bytes = base::saturating_add(entry.size_bytes, file.size_bytes);
  }
  std::vector<StoreEntry> entries;
  entries.reserve(by_id.size());
  // The map iterates in key order, which is what makes the result ascending by id.
  for (auto& [id, entry] : by_id) entries.push_back(std::move(entry));
  return entries;
}

void drop_half_pairs(std::vector<StoreEntry>& entries) {
  std::erase_if(entries, [](const StoreEntry& entry) { return !entry.is_whole(); });
}

void sort_newest_first(std::vector<StoreEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const StoreEntry& a, const StoreEntry& b) {
    // Swapping a and b reverses both keys. At equal times "_" sorts after "-", so a numbered id
    // such as "T_01-app" comes before the plain "T-app" here.
    return std::tie(b.captured_at, b.id) < std::tie(a.captured_at, a.id);
  });
}

void sort_oldest_first(std::vector<StoreEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const StoreEntry& a, const StoreEntry& b) {
    return std::tie(a.captured_at, a.id) < std::tie(b.captured_at, b.id);
  });
}

model::UtcNanos to_utc_nanos(base::UtcTime time) {
  using Limits = std::numeric_limits<std::int64_t>;
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  // Room for a leap second's nanoseconds (up to two seconds' worth).
  constexpr std::int64_t kMaxSeconds = Limits::max() / kNanosPerSecond - 2;
  // The division truncates to -9223372036; the added second keeps the product well inside the
  // range.
  constexpr std::int64_t kMinSeconds = Limits::min() / kNanosPerSecond + 1;
  // Clamping has to precede the multiplication, where signed overflow would be undefined
  // behaviour. The upper bound is 9223372036 - 2 = 9223372034 seconds, which leaves more than two
  // billion nanoseconds for the addition.
  std::int64_t seconds = std::clamp(time.seconds, kMinSeconds, kMaxSeconds);
  return model::UtcNanos(std::chrono::nanoseconds(seconds * kNanosPerSecond + time.nanos));
}

StoreResult<std::vector<StoreEntry>> store_scan(const std::filesystem::path& dir) {
  StoreResult<std::optional<std::vector<FolderFile>>> files = list_snapshots_folder(dir);
  if (!files) return base::fail(std::move(files).error());
  if (!*files) return std::vector<StoreEntry>{};
  return group_store_entries(dir, **files);
}

}  // namespace vistrel::core

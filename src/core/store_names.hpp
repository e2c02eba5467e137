#pragma once

// How the snapshot store names things: the key of a target, the ids of saved snapshots and the
// file names in the snapshots folder. Pure functions; nothing here touches the disk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

inline constexpr std::size_t SLUG_MAX_CHARS = 48;
inline constexpr unsigned MAX_COLLISION_SUFFIX = 9999;

// Lower-case ASCII letters and digits, every other run of characters as one "-", at most 48
// characters, no hyphen at either end; "app" when nothing is left.
std::string slugify(std::string_view text);

// The key a snapshot is saved and looked up under: the slug of the first non-blank of label,
// title, executable file name and URL, each with its secrets masked (also in a snapshot that was
// not redacted); else "pid-{pid}"; else "app".
std::string snapshot_target_key(const model::Snapshot& snapshot);

// "{time}-{slug}".
std::string store_id(std::string_view time, std::string_view slug);
// "{time}_{n:02}-{slug}": the id tried after a collision, n from 1 to 9999.
std::string store_id_numbered(std::string_view time, unsigned n, std::string_view slug);
// "{time}_{sequence}-{slug}": the id taken unchecked once every numbered id is in use.
std::string store_id_sequenced(std::string_view time, std::uint64_t sequence,
                               std::string_view slug);

enum class StoreFileKind { json, text };

// One file of a saved snapshot, as its name tells.
struct StoreFileName {
  StoreFileKind kind = StoreFileKind::json;
  std::string id;  // the name without its extension
  std::string slug;
  base::UtcTime captured_at;
};

// True for the names of files still being written (write_file_atomic's temporaries).
bool is_temporary_name(std::string_view name);

// The snapshot file a name stands for: "{id}.json", "{id}.vistrel.txt" or "{id}.txt" where the
// id's part before its first "-", cut at its first "_", is an id time. Absent for anything else.
std::optional<StoreFileName> parse_store_file_name(std::string_view name);

}  // namespace vistrel::core

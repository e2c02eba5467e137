#pragma once

// Pages laid over a database file so that it reads as last committed: a rollback journal's
// original pages, a write-ahead log's committed frames. Each kind is loaded from the database's
// files by one loader; a further kind is one more loader.

#include <cstddef>
#include <cstdint>
#include <map>

#include "native/sqlite_files.hpp"

namespace vistrel::native {

// Pages read at most by each walk of one summary: the schema, all row counts, a journal's
// records.
inline constexpr std::size_t SQLITE_PAGE_BUDGET = 50000;

// What stands between the database file and its committed state: the kinds of overlay, in the
// order they are laid, and a writer's lock when nothing on disk gives that state.
enum class SqliteLayer { journal, wal, write_lock };

struct SqliteOverlay {
  SqliteSource source;                           // the companion holding the pages
  std::map<std::uint32_t, std::uint64_t> pages;  // page to the offset of its content in source
  std::uint32_t page_size = 0;                   // the database's while the overlay stands
  std::uint32_t database_pages = 0;              // the database's size in pages, likewise
};

struct SqliteOverlayLoad {
  enum class State {
    absent,   // nothing of this kind changes what the file says
    applied,  // `overlay` stands for the file's pages
    unread,   // there is one, but it cannot be read whole: the tables cannot be read as committed
  };

  State state = State::absent;
  SqliteOverlay overlay;
};

inline SqliteOverlayLoad unread_overlay() {
  return SqliteOverlayLoad{SqliteOverlayLoad::State::unread, {}};
}

// Loads one kind of overlay from `files` for a database whose pages, as the overlays below it
// leave them, are `page_size` bytes.
using SqliteOverlayLoader = SqliteOverlayLoad (*)(SqliteFiles& files, std::uint32_t page_size);

}  // namespace vistrel::native

#pragma once

// The committed state kept by a rollback journal. A writer whose open transaction spilled pages
// into the database file has saved their original content, and the size the database had, in
// "{database}-journal" first; laying those over the file gives back what was last committed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/result.hpp"

namespace vistrel::native {

// Reads `length` bytes at `offset`, fewer only at the end of the data.
using SqliteReadAt =
    std::function<base::Result<std::size_t, base::OsError>(std::uint64_t, char*, std::size_t)>;

struct SqliteJournal {
  enum class State {
    Absent,   // no journal, or one whose header is zeroed or invalid: the file is as committed
    Applied,  // its pages and size stand for the file's
    Unread,   // one that could not be read whole: the database cannot be read as committed
  };

  State state = State::Absent;
  std::uint32_t database_pages = 0;              // the size before the transaction, in pages
  std::map<std::uint32_t, std::uint64_t> pages;  // page to the offset of its original content
  SqliteReadAt read_at;                          // the journal's bytes, while Applied
};

// The journal in `size` bytes read through `read_at`, for a database of `page_size`: segments
// are read while their header holds the magic; records end at the first with page 0, a bad
// checksum or a short read. More records than the page budget, or a failing read, is Unread.
SqliteJournal parse_sqlite_journal(const SqliteReadAt& read_at, std::uint64_t size,
                                   std::uint32_t page_size);

}  // namespace vistrel::native

#pragma once

// The committed state kept by a rollback journal. A writer saves the original content of each
// page it changes, and the size the database had, in "{database}-journal" before it changes the
// file; laying those over the file gives back what was last committed. A journal that names a
// super-journal is one part of a transaction over several databases, which committed when the
// super-journal was deleted.

#include <cstdint>

#include "native/sqlite_overlay.hpp"

namespace vistrel::native {

// The journal beside the database. Absent when there is none, its header lacks the magic (a
// zeroed or empty journal) or it names a super-journal that does not exist. Unread when it
// cannot be opened or read, its header gives an invalid page or sector size, it names a
// protected super-journal, or its records exceed the page budget. Otherwise applied with the
// page size of its own header (`page_size` is not used: a transaction may have changed it).
// Segments are read while their header holds the magic; records end at the first with page 0,
// a bad checksum or a short read.
SqliteOverlayLoad load_sqlite_journal(SqliteFiles& files, std::uint32_t page_size);

}  // namespace vistrel::native

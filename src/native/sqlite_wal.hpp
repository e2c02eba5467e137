#pragma once

// The committed frames of a database's write-ahead log: the overlay that the reader consults
// before the database file and any journal.

#include <cstddef>
#include <cstdint>

#include "native/sqlite_overlay.hpp"

namespace vistrel::native {

// Bytes of the log read at most, header included.
inline constexpr std::size_t SQLITE_WAL_READ_LIMIT = 16777216;

// The log "{database}-wal", its frames read from the start while they lie within the read
// limit. Frames are used up to the first one with page 0, other salts or a bad checksum, and
// only up to the last commit before it; the last commit gives the database's size. Absent when
// there is no log, it cannot be opened, its header lacks the magic, holds another page size or
// fails its checksum, or no page is committed. Unread when a read fails or the log's frames go
// on past the limit, where a later commit may lie.
SqliteOverlayLoad load_sqlite_wal(SqliteFiles& files, std::uint32_t page_size);

}  // namespace vistrel::native

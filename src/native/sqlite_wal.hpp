#pragma once

// The committed pages of a database's write-ahead log: the overlay that the reader consults
// before the database file itself.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/path_text.hpp"

namespace vistrel::native {

inline constexpr std::size_t SQLITE_WAL_READ_LIMIT = 16777216;

// Page number to its content (page-size bytes) as of the last valid commit.
using WalIndex = std::map<std::uint32_t, std::string>;

// The pages of the valid commits in the bytes of a log: header magic, page size and checksum
// must hold; frames are used up to the first one with page 0, other salts or a bad checksum,
// and only up to the last commit before it. Anything else gives an empty index.
WalIndex parse_sqlite_wal(std::string_view bytes, std::uint32_t page_size);

// The overlay from "{database}-wal" when that file passes the path checks, is a regular file of
// 32 to 16777216 bytes and parses; otherwise empty. Never fails, reports nothing.
WalIndex load_sqlite_wal(const base::Path& database, std::uint32_t page_size);

}  // namespace vistrel::native

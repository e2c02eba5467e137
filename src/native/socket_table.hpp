#pragma once

// Reading the four system socket tables into rows: the sizing call, at most four sized reads
// that allow for a table growing in between, and the row layouts of each table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "model/snapshot.hpp"
#include "native/os/sockets.hpp"

namespace vistrel::native {

using SocketRows = base::Result<std::vector<model::SocketEntry>, core::CollectError>;

inline constexpr std::size_t kMaxSocketTableBytes = 33554432;
inline constexpr std::uint32_t kSocketTableGrowth = 4096;
inline constexpr int kSocketTableAttempts = 4;

inline constexpr std::array<os::SocketTable, 4> kSocketTables = {
    os::SocketTable::tcp4, os::SocketTable::udp4, os::SocketTable::tcp6, os::SocketTable::udp6};

// "GetExtendedTcpTable(AF_INET)" and its three siblings, as messages name the tables.
std::string_view socket_table_name(os::SocketTable table);
// "LISTEN", "ESTABLISHED", ...; "UNKNOWN" for a value outside 1 to 12.
std::string_view tcp_state_name(std::uint32_t state);

// The rows of a table image: a 32-bit count, then rows; never more rows than the bytes hold.
std::vector<model::SocketEntry> parse_socket_table(os::SocketTable table,
                                                   std::span<const std::byte> image);

// One table, read with the sizing call and at most four sized reads.
SocketRows read_socket_table(os::SocketTableSource& source, os::SocketTable table);

// The rows of every table that could be read, in table order; the first table's failure when
// none could.
SocketRows merge_socket_tables(std::array<SocketRows, 4> tables);
SocketRows query_socket_tables(os::SocketTableSource& source);

}  // namespace vistrel::native

/*
 * Turns the raw socket tables of the Windows IP Helper calls into SocketEntry rows.
 * query_socket_tables reads four tables through the given source and merges what it got. A read
 * starts with a sizing call, then fills a buffer, trying again when the table has grown.
 * parse_socket_table steps through that buffer by row_size and decodes rows with RowReader and
 * parse_row. The row sizes and the offsets in parse_row describe the same layouts and have to
 * change together.
 */
#include "native/socket_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "native/socket_address.hpp"

namespace vistrel::native {

namespace {

constexpr std::array<std::string_view, 13> kTcpStates = {
    "UNKNOWN",   "CLOSED",     "LISTEN",  "SYN_SENT", "SYN_RCVD",  "ESTABLISHED", "FIN_WAIT1",
    "FIN_WAIT2", "CLOSE_WAIT", "CLOSING", "LAST_ACK", "TIME_WAIT", "DELETE_TCB"};

// Bytes from one row to the next. parse_socket_table divides by it, so a new table kind needs its
// size here before it can be parsed.
std::size_t row_size(os::SocketTable table) {
  switch (table) {
    case os::SocketTable::tcp4:
      return 24;
    case os::SocketTable::udp4:
      return 12;
    case os::SocketTable::tcp6:
      return 56;
    case os::SocketTable::udp6:
      return 28;
  }
  return 0;
}

// Reads the fixed fields of one row in the host's byte order, as the tables store them.
class RowReader {
 public:
  // Takes a pointer without a length: the caller must know that the whole row is there, as
  // parse_socket_table does from its count of fitting rows.
  explicit RowReader(const std::byte* row) : row_(row) {}
  std::uint32_t word(std::size_t offset) const {
    std::uint32_t value = 0;
    std::memcpy(&value, row_ + offset, sizeof value);
    return value;
  }
  // The port field holds the port in network order in its low 16 bits.
  std::uint16_t port(std::size_t offset) const {
    std::uint32_t field = word(offset);
    // Port 443 is stored as bytes 01 BB, which a little-endian host loads as 0xBB01; swapping the
    // low two bytes gives 0x01BB, or 443.
    return static_cast<std::uint16_t>((field & 0xFFu) << 8 | (field >> 8 & 0xFFu));
  }
  Ipv4Bytes ipv4(std::size_t offset) const { return bytes<4>(offset); }
  Ipv6Bytes ipv6(std::size_t offset) const { return bytes<16>(offset); }

 private:
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes(std::size_t offset) const {
    std::array<std::uint8_t, N> value{};
    std::memcpy(value.data(), row_ + offset, N);
    return value;
  }
  const std::byte* row_;
};

model::SocketEntry tcp_entry(std::string proto, std::uint32_t state, std::string local,
                             std::string remote, std::uint32_t pid) {
  model::SocketEntry entry{std::move(proto), std::string(tcp_state_name(state)), std::move(local),
                           std::nullopt, pid};
  // State 2 is LISTEN: such a socket has no peer, so the row's remote fields are dropped.
  if (state != 2) entry.remote = std::move(remote);
  return entry;
}

model::SocketEntry parse_row(os::SocketTable table, const RowReader& row) {
  switch (table) {
    case os::SocketTable::tcp4:
      return tcp_entry("tcp", row.word(0), ipv4_address_text(row.ipv4(4), row.port(8)),
                       ipv4_address_text(row.ipv4(12), row.port(16)), row.word(20));
    case os::SocketTable::udp4:
      return {"udp", "BOUND", ipv4_address_text(row.ipv4(0), row.port(4)), std::nullopt,
              row.word(8)};
    case os::SocketTable::tcp6:
      // The IPv6 rows carry a 4-byte scope id after an address, which is skipped; hence the ports
      // at 20 and 44.
      return tcp_entry("tcp6", row.word(48), ipv6_address_text(row.ipv6(0), row.port(20)),
                       ipv6_address_text(row.ipv6(24), row.port(44)), row.word(52));
    case os::SocketTable::udp6:
      return {"udp6", "BOUND", ipv6_address_text(row.ipv6(0), row.port(20)), std::nullopt,
              row.word(24)};
  }
  return {};
}

// Caps first, then rounds up to whole 8-byte units, so 100 becomes 104. The cap is a multiple of
// 8, so rounding cannot pass it.
std::uint32_t buffer_length(std::uint64_t size) {
  std::uint64_t capped = std::min<std::uint64_t>(size, kMaxSocketTableBytes);
  return static_cast<std::uint32_t>((capped + 7) / 8 * 8);
}

}  // namespace

std::string_view socket_table_name(os::SocketTable table) {
  switch (table) {
    case os::SocketTable::tcp4:
      return "GetExtendedTcpTable(AF_INET)";
    case os::SocketTable::udp4:
      return "GetExtendedUdpTable(AF_INET)";
    case os::SocketTable::tcp6:
      return "GetExtendedTcpTable(AF_INET6)";
    case os::SocketTable::udp6:
      return "GetExtendedUdpTable(AF_INET6)";
  }
  return "";
}

std::string_view tcp_state_name(std::uint32_t state) {
  return state < kTcpStates.size() ? kTcpStates[state] : kTcpStates[0];
}

std::vector<model::SocketEntry> parse_socket_table(os::SocketTable table,
                                                   std::span<const std::byte> image) {
  std::vector<model::SocketEntry> rows;
  if (image.size() < 4) return rows;
  std::uint32_t count = RowReader(image.data()).word(0);
  std::size_t size = row_size(table);
  // Rows that lie wholly in the image: 100 bytes of tcp4 hold (100 - 4) / 24 = 4, so even a stored
  // count of 1000 yields 4 rows.
  std::size_t fitting = (image.size() - 4) / size;
  std::size_t kept = std::min<std::size_t>(count, fitting);
  rows.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    rows.push_back(parse_row(table, RowReader(image.data() + 4 + i * size)));
  }
  return rows;
}

SocketRows read_socket_table(os::SocketTableSource& source, os::SocketTable table) {
  std::string_view name = socket_table_name(table);
  std::uint32_t size = 0;
  std::uint32_t result = source.read(table, nullptr, size);
  if (result != os::kNoError && result != os::kInsufficientBuffer) {
    return base::fail(core::CollectError::other(
        fmt::format("{} sizing query failed with win32 error {}", name, result)));
  }
  if (size == 0) return std::vector<model::SocketEntry>{};
  std::uint64_t wanted = size;
  for (int attempt = 0; attempt < kSocketTableAttempts; ++attempt) {
    std::uint32_t length = buffer_length(wanted);
    // 64-bit elements align the buffer to 8 bytes, and the zero fill makes an unwritten count read
    // as no rows.
    std::vector<std::uint64_t> buffer((length + 7) / 8, 0);
    // The size goes in as the buffer's length and comes back as the length needed when the buffer
    // was too small.
    size = length;
    result = source.read(table, buffer.data(), size);
    if (result == os::kNoError) {
      return parse_socket_table(table, std::as_bytes(std::span(buffer)).first(length));
    }
    // A table needing more than the cap ends the loop, since buffer_length would cut the next
    // buffer short again.
    if (result != os::kInsufficientBuffer || size > kMaxSocketTableBytes) {
      return base::fail(
          core::CollectError::other(fmt::format("{} failed with win32 error {}", name, result)));
    }
    // Leaves room for further growth before the next call; the sum is 64-bit so that it cannot
    // wrap.
    wanted = std::uint64_t{size} + kSocketTableGrowth;
  }
  return base::fail(
      core::CollectError::other(fmt::format("{} exceeded buffer resize attempts", name)));
}

SocketRows merge_socket_tables(std::array<SocketRows, 4> tables) {
  std::vector<model::SocketEntry> rows;
  bool any_read = false;
  for (SocketRows& table : tables) {
    if (!table) continue;
    any_read = true;
    std::move(table->begin(), table->end(), std::back_inserter(rows));
  }
  if (!any_read) return base::fail(std::move(tables[0]).error());
  return rows;
}

SocketRows query_socket_tables(os::SocketTableSource& source) {
  // A braced list is evaluated left to right, so the tables are read in the order of kSocketTables
  // and tables[0] is the tcp4 result.
  return merge_socket_tables(
      {read_socket_table(source, kSocketTables[0]), read_socket_table(source, kSocketTables[1]),
       read_socket_table(source, kSocketTables[2]), read_socket_table(source, kSocketTables[3])});
}

}  // namespace vistrel::native

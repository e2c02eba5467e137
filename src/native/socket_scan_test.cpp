/*
 * Checks the path from raw table images to ordered socket rows. Small builders lay out rows byte
 * by byte, table_of puts a count before them, and FakeTables serves the images with scripted
 * errors or growth while recording the sizes offered. The table tests parse and read such images,
 * the filter tests start from finished entries, and the scan test joins the fake tables with a
 * fake process system.
 */
#include "native/socket_scan.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>

#include "native/test_process_system.hpp"

namespace vistrel::native {
namespace {

using model::SocketEntry;
using Image = std::vector<std::byte>;

// Appends the word in the machine's own byte order, as memcpy finds it; fields in network order
// need port_field or put_bytes.
void put_word(Image& image, std::uint32_t word) {
  std::byte bytes[4];
  std::memcpy(bytes, &word, 4);
  image.insert(image.end(), bytes, bytes + 4);
}
void put_bytes(Image& image, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) image.push_back(std::byte{b});
}
// Port fields hold the port in network order in their low 16 bits.
std::uint32_t port_field(std::uint16_t port) {
  // Swaps the two bytes: port 80 is 0x0050 and becomes 0x5000, which a little-endian machine
  // stores as 00 50.
  return static_cast<std::uint32_t>((port & 0xFF) << 8 | port >> 8);
}

// The count is independent of the rows, so a test can claim more rows than it supplies.
Image table_of(std::uint32_t count, const Image& rows) {
  Image image;
  put_word(image, count);
  image.insert(image.end(), rows.begin(), rows.end());
  return image;
}

// Six fields of 4 bytes make a row of 24 bytes, with the state first and the pid last.
Image tcp4_row(std::uint32_t state, std::initializer_list<std::uint8_t> local,
               std::uint16_t local_port, std::initializer_list<std::uint8_t> remote,
               std::uint16_t remote_port, std::uint32_t pid) {
  Image row;
  put_word(row, state);
  put_bytes(row, local);
  put_word(row, port_field(local_port));
  put_bytes(row, remote);
  put_word(row, port_field(remote_port));
  put_word(row, pid);
  return row;
}

// A row of 28 bytes: address, scope id, port and pid. UDP rows have neither a remote end nor a
// state.
Image udp6_loopback_row(std::uint16_t port, std::uint32_t pid) {
  Image row;
  put_bytes(row, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  put_word(row, 3);  // scope id, never shown
  put_word(row, port_field(port));
  put_word(row, pid);
  return row;
}

// A row of 56 bytes. Unlike in tcp4_row, the state stands after both ends, just before the pid.
Image tcp6_row(std::uint32_t state, std::uint16_t local_port, std::uint32_t pid) {
  Image row;
  put_bytes(row, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});
  put_word(row, 0);
  put_word(row, port_field(local_port));
  put_bytes(row, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  put_word(row, 0);
  put_word(row, port_field(443));
  put_word(row, state);
  put_word(row, pid);
  return row;
}

Image concat(std::initializer_list<Image> parts) {
  Image all;
  for (const Image& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Tables served the way IP Helper serves them; each table can fail or grow between calls.
class FakeTables final : public os::SocketTableSource {
 public:
  struct Table {
    Image image{};
    std::uint32_t sizing_error = 0;
    std::uint32_t read_error = 0;
    std::uint32_t growth_per_call = 0;
    std::uint32_t claimed_size = 0;
    std::vector<std::uint32_t> sizes_offered{};
  };

  // Follows the two-step protocol: a call with a null buffer reports the size needed, and a call
  // with a large enough buffer copies the image.
  std::uint32_t read(os::SocketTable which, void* buffer, std::uint32_t& size) override {
    Table& table = tables[static_cast<std::size_t>(which)];
    // Recorded before any return, so failed calls count too; the growth below depends on this
    // count.
    table.sizes_offered.push_back(size);
    if (buffer == nullptr && table.sizing_error != 0) return table.sizing_error;
    if (buffer != nullptr && table.read_error != 0) return table.read_error;
    // The current call is already counted, so with 28 bytes and a growth of 100 the calls need
    // 128, 228 and 328.
    auto needed = static_cast<std::uint32_t>(table.image.size() +
                                             table.growth_per_call * table.sizes_offered.size());
    // Lets a table claim a huge size without the test allocating an image for it.
    if (table.claimed_size != 0) needed = table.claimed_size;
    // The needed size is written back both for a sizing call and for a buffer that is too small.
    // An empty table needs 0 bytes and reports success at once.
    if (buffer == nullptr || size < needed) {
      size = needed;
      return needed == 0 ? os::kNoError : os::kInsufficientBuffer;
    }
    std::memcpy(buffer, table.image.data(), table.image.size());
    return os::kNoError;
  }

  // Returns a reference, so tests can set a table up and later inspect the sizes it recorded.
  Table& operator[](os::SocketTable which) { return tables[static_cast<std::size_t>(which)]; }
  int calls() const {
    int total = 0;
    for (const Table& table : tables) total += static_cast<int>(table.sizes_offered.size());
    return total;
  }

  std::array<Table, 4> tables{};
};

TEST(SocketTableTests, TurnsRowsIntoEntries) {
  Image tcp = concat({tcp4_row(2, {127, 0, 0, 1}, 9222, {0, 0, 0, 0}, 0, 7),
                      tcp4_row(5, {10, 0, 0, 2}, 50000, {93, 184, 216, 34}, 443, 7),
                      tcp4_row(1, {10, 0, 0, 2}, 1, {10, 0, 0, 3}, 2, 8),
                      tcp4_row(0, {10, 0, 0, 2}, 3, {10, 0, 0, 3}, 4, 8),
                      tcp4_row(13, {10, 0, 0, 2}, 5, {10, 0, 0, 3}, 6, 8)});
  // The count claims more rows than the image holds.
  auto rows = parse_socket_table(os::SocketTable::tcp4, table_of(9, tcp));
  // The count says 9 but only five rows of 24 bytes follow, so parsing has to stop at the end of
  // the image.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (SocketEntry{"tcp", "LISTEN", "127.0.0.1:9222", std::nullopt, 7}));
  EXPECT_EQ(rows[1], (SocketEntry{"tcp", "ESTABLISHED", "10.0.0.2:50000", "93.184.216.34:443", 7}));
  EXPECT_EQ(rows[2], (SocketEntry{"tcp", "CLOSED", "10.0.0.2:1", "10.0.0.3:2", 8}));
  // States 0 and 13 have no name of their own; the rows are kept as UNKNOWN and sort with the last
  // rank.
  EXPECT_EQ(rows[3].state, "UNKNOWN");
  EXPECT_EQ(rows[4].state, "UNKNOWN");
  EXPECT_EQ(socket_state_rank(rows[4]), 3);

  // The row carries scope id 3, yet the expected text is plain [::1].
  EXPECT_EQ(parse_socket_table(os::SocketTable::udp6, table_of(1, udp6_loopback_row(5353, 9))),
            (std::vector<SocketEntry>{{"udp6", "BOUND", "[::1]:5353", std::nullopt, 9}}));
  EXPECT_EQ(parse_socket_table(os::SocketTable::tcp6, table_of(1, tcp6_row(5, 8443, 4))),
            (std::vector<SocketEntry>{
                {"tcp6", "ESTABLISHED", "[fe80::9]:8443", "[2001:db8::1]:443", 4}}));
  // An image without even a count gives no rows.
  EXPECT_TRUE(parse_socket_table(os::SocketTable::udp4, {}).empty());
}

TEST(SocketTableTests, RetriesWhileTheTableGrows) {
  FakeTables source;
  source[os::SocketTable::tcp4].image =
      table_of(1, tcp4_row(2, {127, 0, 0, 1}, 80, {0, 0, 0, 0}, 0, 1));
  source[os::SocketTable::tcp4].growth_per_call = 100;
  // Grows by 100 bytes on each call: the sizing call sees 128, the first read 128 (too small
  // for 228), the second 228 + 4096 rounded to 8.
  auto rows = read_socket_table(source, os::SocketTable::tcp4);
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 1u);
  // The third call needs 328 bytes, well within the 4328 offered, so reading ends there.
  EXPECT_EQ(source[os::SocketTable::tcp4].sizes_offered,
            (std::vector<std::uint32_t>{0, 128, 4328}));
}

TEST(SocketTableTests, ReportsEachWayATableReadFails) {
  struct Case {
    FakeTables::Table table;
    const char* message;
  };
  // The last case outgrows the spare room: the second call needs 16024 bytes, and 16024 + 4096 =
  // 20120 is still short of the 24024 needed by the third.
  const Case cases[] = {
      {{.sizing_error = 50},
       "GetExtendedUdpTable(AF_INET) sizing query failed with win32 error 50"},
      {{.image = Image(24), .read_error = 5},
       "GetExtendedUdpTable(AF_INET) failed with win32 error 5"},
      {{.claimed_size = 33554433}, "GetExtendedUdpTable(AF_INET) failed with win32 error 122"},
      {{.image = Image(24), .growth_per_call = 8000},
       "GetExtendedUdpTable(AF_INET) exceeded buffer resize attempts"},
  };
  for (const Case& c : cases) {
    // A new source for each case, because recorded sizes would otherwise add to the growth of the
    // next one.
    FakeTables source;
    source[os::SocketTable::udp4] = c.table;
    auto rows = read_socket_table(source, os::SocketTable::udp4);
    ASSERT_FALSE(rows) << c.message;
    EXPECT_EQ(rows.error().text(), c.message);
    // However the read fails, it has to give up within five calls, the sizing call included.
    EXPECT_LE(source[os::SocketTable::udp4].sizes_offered.size(), 5u);
  }
}

TEST(SocketTableTests, AnEmptyTableNeedsOneCall) {
  FakeTables source;
  auto rows = read_socket_table(source, os::SocketTable::tcp6);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  // The sizing call already reports success with 0 bytes, so no second call with a buffer follows.
  EXPECT_EQ(source.calls(), 1);
}

TEST(SocketTableTests, MergesTheTablesThatCouldBeRead) {
  FakeTables source;
  source[os::SocketTable::tcp4].image =
      table_of(1, tcp4_row(2, {127, 0, 0, 1}, 80, {0, 0, 0, 0}, 0, 1));
  source[os::SocketTable::udp6].image = table_of(1, udp6_loopback_row(53, 1));
  // One failing table must not cost the rows of the others; udp4 is left empty and adds none.
  source[os::SocketTable::tcp6].sizing_error = 87;
  auto rows = query_socket_tables(source);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // The tcp4 row comes before the udp6 row.
  EXPECT_EQ((*rows)[1].proto, "udp6");

  // Now all four fail: tcp6 with 88, the others with 1. The expected text is the one of tcp4.
  for (FakeTables::Table& table : source.tables) table.sizing_error = 1 + table.sizing_error;
  EXPECT_EQ(query_socket_tables(source).error().text(),
            "GetExtendedTcpTable(AF_INET) sizing query failed with win32 error 1");
}

SocketEntry entry(const char* proto, const char* state, const char* local,
                  std::optional<std::string> remote, std::uint32_t pid) {
  return {proto, state, local, std::move(remote), pid};
}

TEST(SocketFilterTests, KeepsAllowedRowsOnceInTheirOrder) {
  // Of 13 rows ten remain: one repeat goes, pid 3 is not requested, and pid 4 is requested but
  // protected.
  std::vector<SocketEntry> rows = {
      entry("tcp", "TIME_WAIT", "10.0.0.1:1", "10.0.0.9:80", 1),
      entry("udp6", "BOUND", "[::1]:53", std::nullopt, 1),
      entry("udp", "BOUND", "0.0.0.0:53", std::nullopt, 1),
      entry("tcp6", "LISTEN", "[::]:80", std::nullopt, 1),
      entry("tcp", "ESTABLISHED", "9.0.0.1:80", "1.1.1.1:5", 1),
      entry("tcp", "ESTABLISHED", "10.0.0.2:80", "1.1.1.1:5", 1),
      entry("tcp", "LISTEN", "0.0.0.0:80", std::nullopt, 2),
      entry("tcp", "LISTEN", "0.0.0.0:80", std::nullopt, 1),
      entry("tcp", "LISTEN", "0.0.0.0:80", std::nullopt, 1),
      entry("tcp", "CLOSE_WAIT", "10.0.0.1:1", std::nullopt, 1),
      entry("tcp", "SYN_SENT", "10.0.0.1:1", "10.0.0.8:80", 1),
      entry("tcp", "LISTEN", "0.0.0.0:22", std::nullopt, 3),
      entry("tcp", "LISTEN", "0.0.0.0:21", std::nullopt, 4),
  };
  auto kept = filter_process_sockets(rows, {1, 2, 4}, {4});
  std::vector<std::string> order;
  EXPECT_EQ(kept.total, 10u);
  for (const SocketEntry& row : kept.rows) {
    order.push_back(
        fmt::format("{} {} {} {}", row.proto, row.local, row.remote.value_or("-"), row.pid));
  }
  // Listening rows lead, then established, bound and the rest. In the last group the row without a
  // remote comes first although its state differs, as the state text does not count within a rank.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "tcp 0.0.0.0:80 - 1",
                       "tcp 0.0.0.0:80 - 2",
                       "tcp6 [::]:80 - 1",
                       "tcp 10.0.0.2:80 1.1.1.1:5 1",
                       "tcp 9.0.0.1:80 1.1.1.1:5 1",
                       "udp 0.0.0.0:53 - 1",
                       "udp6 [::1]:53 - 1",
                       "tcp 10.0.0.1:1 - 1",
                       "tcp 10.0.0.1:1 10.0.0.8:80 1",
                       "tcp 10.0.0.1:1 10.0.0.9:80 1",
                   }));
  // Ranks ignore letter case.
  EXPECT_EQ(socket_state_rank(entry("tcp", "Listen", "a", std::nullopt, 1)), 0);
  EXPECT_EQ(socket_state_rank(entry("udp", "bound", "a", std::nullopt, 1)), 2);
}

TEST(SocketFilterTests, CutsAtTheScanLimitCountingEveryRowFound) {
  std::vector<SocketEntry> rows;
  // Ports run down from 601 to 0, so the input is in reverse. Three digits make text order match
  // number order.
  for (std::uint16_t port = 0; port < 602; ++port) {
    rows.push_back(
        entry("tcp", "LISTEN", fmt::format("0.0.0.0:{:03}", 601 - port).c_str(), std::nullopt, 1));
  }
  // Repeats the row of port 601, giving 603 rows in and 602 distinct ones.
  rows.push_back(rows.front());
  auto kept = filter_process_sockets(rows, {1}, {});
  ASSERT_EQ(kept.rows.size(), SOCKET_SCAN_LIMIT);
  EXPECT_EQ(kept.total, 602u) << "repeats are not counted";
  EXPECT_EQ(kept.rows.front().local, "0.0.0.0:000");
  // Ports 000 to 499 fill the 500 places, so the cut comes after sorting, not before.
  EXPECT_EQ(kept.rows.back().local, "0.0.0.0:499");
}

TEST(SocketScanTests, ReadsNoTableWithoutAnAllowedProcess) {
  TestProcessSystem system;
  // The expectations below rest on pid 7 being protected by its process and pid 8 not.
  system.add({7, 1, "tarn-mux.exe"}).add({8, 1, "app.exe"});
  FakeTables source;
  EXPECT_TRUE(scan_process_sockets({}, system, source)->rows.empty());
  EXPECT_TRUE(scan_process_sockets({7}, system, source)->rows.empty());
  // Neither an empty request nor one of protected pids alone may touch the tables, not even for a
  // size.
  EXPECT_EQ(source.calls(), 0);

  source[os::SocketTable::tcp4].image =
      table_of(2, concat({tcp4_row(2, {127, 0, 0, 1}, 80, {0, 0, 0, 0}, 0, 7),
                          tcp4_row(2, {127, 0, 0, 1}, 81, {0, 0, 0, 0}, 0, 8)}));
  // With one allowed pid the tables are read, and the row of pid 7 on port 80 is still left out.
  auto rows = scan_process_sockets({7, 8}, system, source);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows,
            (std::vector<SocketEntry>{entry("tcp", "LISTEN", "127.0.0.1:81", std::nullopt, 8)}));
  // Rows of protected processes are missing from the total too, not just from the list.
  EXPECT_EQ(rows->total, 1u);
}

}  // namespace
}  // namespace vistrel::native

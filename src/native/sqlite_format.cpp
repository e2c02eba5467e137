/*
 * Decodes the small pieces of SQLite's file formats: varints, b-tree page headers and cell
 * pointers, and the checksums of journal and log. The page functions build on view_btree_page,
 * whose result views the caller's bytes and must not outlive them.
 */
#include "native/sqlite_format.hpp"

namespace vistrel::native {

namespace {

constexpr std::size_t kMaxVarintBytes = 9;
constexpr std::size_t kFileHeaderBytes = 100;

std::uint32_t read_le32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

}  // namespace

// Seven bits come from each of the first eight bytes and eight from the ninth, 64 in total. Bytes
// 81 00 give 1, then 1 << 7 = 128, with length 2. Input that ends early gives nothing.
std::optional<SqliteVarint> read_sqlite_varint(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kMaxVarintBytes && i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (i == kMaxVarintBytes - 1) return SqliteVarint{value << 8 | byte, kMaxVarintBytes};
    value = value << 7 | (byte & 0x7fu);
    if ((byte & 0x80u) == 0) return SqliteVarint{value, i + 1};
  }
  return std::nullopt;
}

std::optional<BtreePage> view_btree_page(std::string_view bytes, std::uint32_t page_number) {
  BtreePage page;
  page.bytes = bytes;
  page.header = page_number == 1 ? kFileHeaderBytes : 0;
  if (!fits(bytes.size(), page.header, 8)) return std::nullopt;
  page.type = static_cast<std::uint8_t>(bytes[page.header]);
  page.cells = read_be16(bytes, page.header + 3);
  // An interior page's header has four more bytes, the right-most child at offset 8.
  if (page.is_interior() && !fits(bytes.size(), page.header, 12)) return std::nullopt;
  return page;
}

// Checks only that the cell starts inside the page; whoever reads it must check its length, as
// child_page_at does.
std::optional<std::size_t> cell_offset(const BtreePage& page, std::size_t index) {
  const std::size_t offset = read_be16(page.bytes, page.cell_pointers() + 2 * index);
  if (offset >= page.bytes.size()) return std::nullopt;
  return offset;
}

std::optional<std::uint32_t> child_page_at(const BtreePage& page, std::size_t offset) {
  if (!fits(page.bytes.size(), offset, 4)) return std::nullopt;
  const std::uint32_t child = read_be32(page.bytes, offset);
  if (child == 0) return std::nullopt;
  return child;
}

std::optional<std::uint32_t> right_most_child(const BtreePage& page) {
  return child_page_at(page, page.header + 8);
}

std::uint32_t journal_record_checksum(std::string_view page, std::uint32_t nonce) {
  std::uint32_t sum = nonce;
  // Sums every 200th byte counted back from the end: 824, 624, 424, 224 and 24 for a 1024-byte
  // page. Subtracting past zero wraps to a huge value, which ends the loop.
  for (std::size_t i = page.size() - 200; i > 0 && i < page.size(); i -= 200) {
    sum += static_cast<unsigned char>(page[i]);
  }
  return sum;
}

WalChecksum wal_checksum(std::string_view bytes, WalChecksum start, bool big_endian) {
  WalChecksum sum = start;
  for (std::size_t offset = 0; offset + 8 <= bytes.size(); offset += 8) {
    const std::uint32_t x0 = big_endian ? read_be32(bytes, offset) : read_le32(bytes, offset);
    const std::uint32_t x1 =
        big_endian ? read_be32(bytes, offset + 4) : read_le32(bytes, offset + 4);
    // The order matters, as s1 takes in the new s0: words 1 and 2 from a zero start give s0 = 1
    // and s1 = 3.
    sum.s0 += x0 + sum.s1;
    sum.s1 += x1 + sum.s0;
  }
  return sum;
}

}  // namespace vistrel::native

#pragma once

// The integer encodings and checksums of SQLite database, journal and write-ahead-log files. Every
// reader here takes the bytes it may use; callers check that an offset plus its width lies within
// them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vistrel::native {

inline std::uint16_t read_be16(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) << 8 |
                                    static_cast<unsigned char>(bytes[offset + 1]));
}

inline std::uint32_t read_be32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

// True when `width` bytes starting at `offset` lie within a buffer of `size` bytes.
inline bool fits(std::size_t size, std::uint64_t offset, std::uint64_t width) {
  return offset <= size && width <= size - offset;
}

struct SqliteVarint {
  std::uint64_t value = 0;
  std::size_t length = 0;  // bytes used, 1 to 9
};

// Up to eight bytes of seven bits (high bit: more follow), then a ninth of eight bits; none when
// the bytes end first.
std::optional<SqliteVarint> read_sqlite_varint(std::string_view bytes);

inline constexpr std::uint8_t kInteriorIndexPage = 2;
inline constexpr std::uint8_t kInteriorTablePage = 5;
inline constexpr std::uint8_t kLeafIndexPage = 10;
inline constexpr std::uint8_t kLeafTablePage = 13;

// The b-tree header of one page: at offset 100 on page 1 (after the file header), else at 0.
struct BtreePage {
  std::string_view bytes;
  std::size_t header = 0;
  std::uint8_t type = 0;
  std::uint16_t cells = 0;

  bool is_interior() const { return type == kInteriorIndexPage || type == kInteriorTablePage; }
  // Where the cell pointers start: after the right-most child on interior pages.
  std::size_t cell_pointers() const { return header + (is_interior() ? 12 : 8); }
  // The cells whose pointers lie within the page; a larger stored count is not trusted.
  std::size_t pointers_in_page() const {
    const std::size_t room = bytes.size() - cell_pointers();
    return std::min<std::size_t>(cells, room / 2);
  }
};

// None when the page is too short for its header (interior pages need 12 bytes).
std::optional<BtreePage> view_btree_page(std::string_view bytes, std::uint32_t page_number);
// The offset of cell `index` (below pointers_in_page()); none when it lies outside the page.
std::optional<std::size_t> cell_offset(const BtreePage& page, std::size_t index);
// The child page named by the first four bytes at `offset`; none when outside or 0.
std::optional<std::uint32_t> child_page_at(const BtreePage& page, std::size_t offset);
// The right-most child of an interior page; none when 0.
std::optional<std::uint32_t> right_most_child(const BtreePage& page);

struct WalChecksum {
  std::uint32_t s0 = 0;
  std::uint32_t s1 = 0;

  friend bool operator==(const WalChecksum&, const WalChecksum&) = default;
};

// The checksum of a rollback-journal record: the nonce plus every 200th byte of the page,
// counted down from 200 bytes before its end.
std::uint32_t journal_record_checksum(std::string_view page, std::uint32_t nonce);

// The running checksum of the write-ahead log over whole 8-byte units of `bytes` (a shorter
// tail is ignored); the words are big-endian when `big_endian`, else little-endian.
WalChecksum wal_checksum(std::string_view bytes, WalChecksum start, bool big_endian);

}  // namespace vistrel::native

#pragma once

// Hand-built SQLite database, rollback-journal and write-ahead-log images for tests that must
// also run where the sqlite3 tool does not: a page-1 schema leaf, table leaves holding only a
// cell count, journal records and log frames with valid checksums.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/sqlite_format.hpp"

namespace vistrel::native::testing {

inline void put_be(std::string& bytes, std::size_t offset, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 8) {
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
  }
}

inline std::string varint(std::uint64_t value) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>((value & 0x7f) | (out.empty() ? 0 : 0x80)));
    value >>= 7;
  } while (value != 0);
  return out;
}

// A schema-table leaf cell: type, name, table name (the name again) and a one-byte root page.
inline std::string schema_cell(std::string_view type, std::string_view name, std::uint8_t root,
                               std::uint64_t rowid = 1) {
  std::string header = varint(13 + 2 * type.size()) + varint(13 + 2 * name.size()) +
                       varint(13 + 2 * name.size()) + varint(1);
  header.insert(0, varint(header.size() + 1));
  std::string record = header + std::string(type) + std::string(name) + std::string(name) +
                       std::string(1, static_cast<char>(root));
  return varint(record.size()) + varint(rowid) + record;
}

// One b-tree page of `page_size` bytes with the cells packed at its end; `cell_count` may claim
// more cells than given (counting reads only the header). Page 1 gets the file header.
inline std::string btree_page(std::uint32_t page_size, std::uint8_t type,
                              const std::vector<std::string>& cells, std::uint16_t cell_count,
                              bool first_page = false, std::uint32_t right_child = 0) {
  std::string page(page_size, '\0');
  const std::size_t header = first_page ? 100 : 0;
  if (first_page) {
    page.replace(0, 16, std::string("SQLite format 3\0", 16));
    put_be(page, 16, page_size == 65536 ? 1 : page_size, 2);
    page[18] = page[19] = 1;
    page[21] = 64, page[22] = 32, page[23] = 32;
  }
  page[header] = static_cast<char>(type);
  put_be(page, header + 3, cell_count, 2);
  const bool interior = type == kInteriorIndexPage || type == kInteriorTablePage;
  if (interior) put_be(page, header + 8, right_child, 4);
  std::size_t content = page_size;
  std::size_t pointer = header + (interior ? 12 : 8);
  for (const std::string& cell : cells) {
    content -= cell.size();
    page.replace(content, cell.size(), cell);
    put_be(page, pointer, content, 2);
    pointer += 2;
  }
  return page;
}

struct WalFrame {
  std::uint32_t page = 0;
  std::uint32_t database_pages = 0;  // non-zero for a commit
  std::string content;
};

// A log whose header and frames all carry valid salts and checksums.
inline std::string wal_image(std::uint32_t page_size, const std::vector<WalFrame>& frames,
                             bool big_endian = true) {
  std::string wal(32, '\0');
  put_be(wal, 0, big_endian ? 0x377f0683 : 0x377f0682, 4);
  put_be(wal, 4, 3007000, 4);
  put_be(wal, 8, page_size, 4);
  put_be(wal, 16, 0x11223344, 4);
  put_be(wal, 20, 0x55667788, 4);
  WalChecksum sum = wal_checksum(std::string_view(wal).substr(0, 24), {}, big_endian);
  put_be(wal, 24, sum.s0, 4);
  put_be(wal, 28, sum.s1, 4);
  for (const WalFrame& frame : frames) {
    std::string head(24, '\0');
    put_be(head, 0, frame.page, 4);
    put_be(head, 4, frame.database_pages, 4);
    head.replace(8, 8, wal.substr(16, 8));
    sum = wal_checksum(std::string_view(head).substr(0, 8), sum, big_endian);
    sum = wal_checksum(frame.content, sum, big_endian);
    put_be(head, 16, sum.s0, 4);
    put_be(head, 20, sum.s1, 4);
    wal += head + frame.content;
  }
  return wal;
}

struct JournalRecord {
  std::uint32_t page = 0;
  std::string content{};  // empty: page-size bytes that all hold the page number's low byte
};

// A journal of one segment: a 512-byte header sector with the nonce 7, then the records (page
// number, content, checksum); `count` is the header's record count. A super-journal name, when
// given, ends the journal as its pointer.
inline std::string journal_image(std::uint32_t count, std::uint32_t page_size,
                                 const std::vector<JournalRecord>& records,
                                 std::uint32_t database_pages = 3,
                                 std::string_view super_journal = {}) {
  constexpr std::uint32_t kNonce = 7;
  std::string bytes("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  bytes.resize(512, '\0');
  put_be(bytes, 8, count, 4);
  put_be(bytes, 12, kNonce, 4);
  put_be(bytes, 16, database_pages, 4);
  put_be(bytes, 20, 512, 4);  // sector size
  put_be(bytes, 24, page_size, 4);
  for (const JournalRecord& record : records) {
    const std::string content = record.content.empty()
                                    ? std::string(page_size, static_cast<char>(record.page))
                                    : record.content;
    std::string head(4, '\0');
    put_be(head, 0, record.page, 4);
    std::string checksum(4, '\0');
    put_be(checksum, 0, journal_record_checksum(content, kNonce), 4);
    bytes += head + content + checksum;
  }
  if (!super_journal.empty()) {
    std::string pointer(4, '\0');
    put_be(pointer, 0, 0x40000000 / page_size + 1, 4);  // the lock-byte page
    std::string trailer(8, '\0');
    put_be(trailer, 0, super_journal.size(), 4);
    std::uint32_t sum = 0;
    for (char byte : super_journal) sum += static_cast<unsigned char>(byte);
    put_be(trailer, 4, sum, 4);
    bytes += pointer + std::string(super_journal) + trailer + bytes.substr(0, 8);
  }
  return bytes;
}

}  // namespace vistrel::native::testing

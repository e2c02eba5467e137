#include "native/sqlite_journal.hpp"

#include <string>
#include <string_view>

#include "native/sqlite.hpp"
#include "native/sqlite_format.hpp"

namespace vistrel::native {

namespace {

constexpr std::string_view kJournalMagic{"\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8};
constexpr std::size_t kJournalHeaderBytes = 28;
// A record count of all ones: the records run to the end of the journal.
constexpr std::uint32_t kRecordsToEnd = 0xffffffff;
constexpr std::uint32_t kSmallestSector = 32;
constexpr std::uint32_t kLargestSector = 65536;

bool is_power_of_two_within(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

struct SegmentHeader {
  std::uint32_t records = 0;
  std::uint32_t nonce = 0;
  std::uint32_t database_pages = 0;
  std::uint32_t sector_size = 0;
  std::uint32_t page_size = 0;
};

// The header of the segment at `offset`; none when its bytes are short or lack the magic.
base::Result<std::optional<SegmentHeader>, base::OsError> read_segment_header(
    const SqliteReadAt& read_at, std::uint64_t size, std::uint64_t offset) {
  if (!fits(size, offset, kJournalHeaderBytes)) return std::optional<SegmentHeader>();
  std::string bytes(kJournalHeaderBytes, '\0');
  auto read = read_at(offset, bytes.data(), bytes.size());
  if (!read) return base::fail(std::move(read).error());
  if (*read < bytes.size() || !bytes.starts_with(kJournalMagic)) {
    return std::optional<SegmentHeader>();
  }
  return std::optional<SegmentHeader>(SegmentHeader{read_be32(bytes, 8), read_be32(bytes, 12),
                                                    read_be32(bytes, 16), read_be32(bytes, 20),
                                                    read_be32(bytes, 24)});
}

// The nonce plus every 200th byte of the page, counted down from 200 bytes before its end.
std::uint32_t record_checksum(std::string_view page, std::uint32_t nonce) {
  std::uint32_t sum = nonce;
  for (std::size_t i = page.size() - 200; i > 0 && i < page.size(); i -= 200) {
    sum += static_cast<unsigned char>(page[i]);
  }
  return sum;
}

class JournalReader {
 public:
  JournalReader(const SqliteReadAt& read_at, std::uint64_t size, std::uint32_t page_size)
      : read_at_(read_at), size_(size), page_size_(page_size) {}

  SqliteJournal read() {
    auto first = read_segment_header(read_at_, size_, 0);
    if (!first) return unread();
    const bool valid =
        *first && (*first)->page_size == page_size_ &&
        is_power_of_two_within((*first)->sector_size, kSmallestSector, kLargestSector);
    if (!valid) return SqliteJournal{};
    journal_.state = SqliteJournal::State::Applied;
    journal_.database_pages = (*first)->database_pages;
    journal_.read_at = read_at_;
    const std::uint64_t sector = (*first)->sector_size;
    std::optional<SegmentHeader> header = *first;
    std::uint64_t offset = 0;
    while (header) {
      offset += sector;
      auto records = read_records(*header, offset);
      if (!records) return unread();
      if (!*records) break;
      offset = (offset + sector - 1) / sector * sector;
      auto next = read_segment_header(read_at_, size_, offset);
      if (!next) return unread();
      header = *next;
    }
    return std::move(journal_);
  }

 private:
  std::uint64_t record_bytes() const { return std::uint64_t{page_size_} + 8; }

  // The records of one segment from `offset`, which moves past them. False when a record ends
  // the journal (page 0, a bad checksum, the end of the bytes); an error when a read fails or
  // the records exceed the page budget.
  base::Result<bool, base::OsError> read_records(const SegmentHeader& header,
                                                 std::uint64_t& offset) {
    std::uint64_t count = header.records;
    if (count == kRecordsToEnd) count = offset < size_ ? (size_ - offset) / record_bytes() : 0;
    std::string record(record_bytes(), '\0');
    for (std::uint64_t n = 0; n < count; ++n) {
      if (!fits(size_, offset, record.size())) return false;
      if (++records_read_ > SQLITE_PAGE_BUDGET) return base::fail(base::OsError{});
      auto read = read_at_(offset, record.data(), record.size());
      if (!read) return base::fail(std::move(read).error());
      if (*read < record.size()) return false;
      const std::uint32_t page = read_be32(record, 0);
      const std::string_view content = std::string_view(record).substr(4, page_size_);
      if (page == 0 ||
          record_checksum(content, header.nonce) != read_be32(record, 4 + page_size_)) {
        return false;
      }
      // The first copy of a page is its content before the transaction.
      journal_.pages.emplace(page, offset + 4);
      offset += record.size();
    }
    return true;
  }

  SqliteJournal unread() {
    SqliteJournal journal;
    journal.state = SqliteJournal::State::Unread;
    return journal;
  }

  const SqliteReadAt& read_at_;
  std::uint64_t size_;
  std::uint32_t page_size_;
  std::size_t records_read_ = 0;
  SqliteJournal journal_;
};

}  // namespace

SqliteJournal parse_sqlite_journal(const SqliteReadAt& read_at, std::uint64_t size,
                                   std::uint32_t page_size) {
  return JournalReader(read_at, size, page_size).read();
}

}  // namespace vistrel::native

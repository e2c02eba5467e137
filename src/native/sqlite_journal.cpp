#include "native/sqlite_journal.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/denylist.hpp"
#include "native/sqlite_format.hpp"

namespace vistrel::native {

namespace {

using State = SqliteOverlayLoad::State;

constexpr std::string_view kJournalMagic{"\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8};
constexpr std::size_t kJournalHeaderBytes = 28;
// A record count of all ones: the records run to the end of the journal.
constexpr std::uint32_t kRecordsToEnd = 0xffffffff;
constexpr std::uint32_t kSmallestSector = 32;
constexpr std::uint32_t kLargestSector = 65536;
constexpr std::uint32_t kSmallestPage = 512;
constexpr std::uint32_t kLargestPage = 65536;
// The journal ends with the super-journal's name, its length, its checksum and the magic.
constexpr std::size_t kSuperJournalTrailerBytes = 16;
// A bound on the work; SQLite writes far shorter names.
constexpr std::uint32_t kLongestSuperJournalName = 65536;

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
    const SqliteSource& journal, std::uint64_t offset) {
  if (!fits(journal.size, offset, kJournalHeaderBytes)) return std::optional<SegmentHeader>();
  auto bytes = journal.read(offset, kJournalHeaderBytes);
  if (!bytes) return base::fail(std::move(bytes).error());
  if (bytes->size() < kJournalHeaderBytes || !bytes->starts_with(kJournalMagic)) {
    return std::optional<SegmentHeader>();
  }
  return std::optional<SegmentHeader>(SegmentHeader{read_be32(*bytes, 8), read_be32(*bytes, 12),
                                                    read_be32(*bytes, 16), read_be32(*bytes, 20),
                                                    read_be32(*bytes, 24)});
}

// The name's checksum is the sum of its bytes as the writer's `char`, signed or not.
bool super_journal_checksum_holds(std::string_view name, std::uint32_t checksum) {
  std::uint32_t as_signed = 0;
  std::uint32_t as_unsigned = 0;
  for (char byte : name) {
    as_signed += static_cast<std::uint32_t>(static_cast<signed char>(byte));
    as_unsigned += static_cast<unsigned char>(byte);
  }
  return checksum == as_signed || checksum == as_unsigned;
}

// The super-journal the journal names; none when it names none or the name fails its checksum.
base::Result<std::optional<std::string>, base::OsError> read_super_journal_name(
    const SqliteSource& journal) {
  if (journal.size < kSuperJournalTrailerBytes) return std::optional<std::string>();
  const std::uint64_t trailer_offset = journal.size - kSuperJournalTrailerBytes;
  auto trailer = journal.read(trailer_offset, kSuperJournalTrailerBytes);
  if (!trailer) return base::fail(std::move(trailer).error());
  if (trailer->size() < kSuperJournalTrailerBytes || !trailer->ends_with(kJournalMagic)) {
    return std::optional<std::string>();
  }
  const std::uint32_t length = read_be32(*trailer, 0);
  if (length == 0 || length > kLongestSuperJournalName || length > trailer_offset) {
    return std::optional<std::string>();
  }
  auto name = journal.read(trailer_offset - length, length);
  if (!name) return base::fail(std::move(name).error());
  if (name->size() < length || !super_journal_checksum_holds(*name, read_be32(*trailer, 4))) {
    return std::optional<std::string>();
  }
  name->resize(std::min(name->size(), name->find('\0')));  // the name is read as a C string
  if (name->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*name));
}

// How the records of one segment ended.
enum class Records {
  whole,   // all the header counts were read: the next segment may follow
  ended,   // a record ended the journal (page 0, a bad checksum, the end of the bytes)
  unread,  // a read failed or the records exceed the page budget
};

class JournalReader {
 public:
  JournalReader(const SqliteSource& journal, const SegmentHeader& first)
      : journal_(journal), first_(first) {}

  SqliteOverlayLoad read() {
    SqliteOverlayLoad load{State::applied,
                           SqliteOverlay{journal_, {}, first_.page_size, first_.database_pages}};
    const std::uint64_t sector = first_.sector_size;
    std::optional<SegmentHeader> header = first_;
    std::uint64_t offset = 0;
    while (header) {
      offset += sector;
      const Records records = read_records(*header, offset, load.overlay.pages);
      if (records == Records::unread) return unread_overlay();
      if (records == Records::ended) break;
      offset = (offset + sector - 1) / sector * sector;
      auto next = read_segment_header(journal_, offset);
      if (!next) return unread_overlay();
      header = *next;
    }
    return load;
  }

 private:
  std::uint64_t record_bytes() const { return std::uint64_t{first_.page_size} + 8; }

  // The records of one segment from `offset`, which moves past them; the first copy of a page
  // is its content before the transaction.
  Records read_records(const SegmentHeader& header, std::uint64_t& offset,
                       std::map<std::uint32_t, std::uint64_t>& pages) {
    std::uint64_t count = header.records;
    if (count == kRecordsToEnd) {
      count = offset < journal_.size ? (journal_.size - offset) / record_bytes() : 0;
    }
    std::string record(record_bytes(), '\0');
    for (std::uint64_t n = 0; n < count; ++n) {
      if (!fits(journal_.size, offset, record.size())) return Records::ended;
      if (++records_read_ > SQLITE_PAGE_BUDGET) return Records::unread;
      auto read = journal_.read_at(offset, record.data(), record.size());
      if (!read) return Records::unread;
      if (*read < record.size()) return Records::ended;
      const std::uint32_t page = read_be32(record, 0);
      const std::string_view content = std::string_view(record).substr(4, first_.page_size);
      if (page == 0 || journal_record_checksum(content, header.nonce) !=
                           read_be32(record, 4 + first_.page_size)) {
        return Records::ended;
      }
      pages.emplace(page, offset + 4);
      offset += record.size();
    }
    return Records::whole;
  }

  const SqliteSource& journal_;
  SegmentHeader first_;
  std::size_t records_read_ = 0;
};

}  // namespace

SqliteOverlayLoad load_sqlite_journal(SqliteFiles& files, std::uint32_t /*page_size*/) {
  auto opened = files.companion("-journal");
  if (!opened) return unread_overlay();
  if (!*opened) return {};
  const SqliteSource journal = std::move(**opened);
  auto first = read_segment_header(journal, 0);
  if (!first) return unread_overlay();
  if (!*first) return {};
  if (!is_power_of_two_within((*first)->page_size, kSmallestPage, kLargestPage) ||
      !is_power_of_two_within((*first)->sector_size, kSmallestSector, kLargestSector)) {
    return unread_overlay();
  }
  auto super_journal = read_super_journal_name(journal);
  if (!super_journal) return unread_overlay();
  if (*super_journal) {
    if (core::is_denied_path_text(**super_journal)) return unread_overlay();
    if (!files.exists(**super_journal)) return {};
  }
  return JournalReader(journal, **first).read();
}

}  // namespace vistrel::native

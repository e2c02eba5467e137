/*
 * Turns a database's "-wal" companion into an overlay that maps page numbers to byte offsets in
 * the log. The header is checked first, and its checksum seeds a running sum that each frame must
 * continue, so frames have to be visited in file order. Accepted frames wait in a pending list and
 * reach the overlay only when a frame marking a commit arrives.
 */
#include "native/sqlite_wal.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/sqlite_format.hpp"

namespace vistrel::native {

namespace {

using State = SqliteOverlayLoad::State;

constexpr std::size_t kWalHeaderBytes = 32;
constexpr std::size_t kFrameHeaderBytes = 24;
constexpr std::uint32_t kMagicLittleEndian = 0x377f0682;
constexpr std::uint32_t kMagicBigEndian = 0x377f0683;

struct WalHeader {
  bool big_endian = false;
  std::uint32_t salt1 = 0;
  std::uint32_t salt2 = 0;
  // Sum over the first 24 header bytes; the first frame's checksum continues from it.
  WalChecksum checksum;
};

std::optional<WalHeader> read_wal_header(std::string_view bytes, std::uint32_t page_size) {
  if (bytes.size() < kWalHeaderBytes) return std::nullopt;
  const std::uint32_t magic = read_be32(bytes, 0);
  if (magic != kMagicLittleEndian && magic != kMagicBigEndian) return std::nullopt;
  if (read_be32(bytes, 8) != page_size) return std::nullopt;
  WalHeader header;
  // The magic picks only the byte order used for checksums; the header and frame fields are read
  // big-endian either way.
  header.big_endian = magic == kMagicBigEndian;
  header.checksum = wal_checksum(bytes.substr(0, 24), {}, header.big_endian);
  if (header.checksum != WalChecksum{read_be32(bytes, 24), read_be32(bytes, 28)}) {
    return std::nullopt;
  }
  header.salt1 = read_be32(bytes, 16);
  header.salt2 = read_be32(bytes, 20);
  return header;
}

// A frame of this log: its page is not 0 and its salts are the header's. After a checkpoint the
// log starts again from its beginning with new salts, so older frames may follow.
bool belongs_to_log(std::string_view frame_header, const WalHeader& header) {
  return read_be32(frame_header, 0) != 0 && read_be32(frame_header, 8) == header.salt1 &&
         read_be32(frame_header, 12) == header.salt2;
}

// A frame is used when it belongs to the log and its checksum, chained from the previous
// frame's, holds.
bool frame_is_valid(std::string_view frame, const WalHeader& header, WalChecksum& running) {
  if (!belongs_to_log(frame, header)) return false;
  // The sum covers the first 8 header bytes and then the page, leaving out the salts and the
  // stored sum in between.
  WalChecksum sum = wal_checksum(frame.substr(0, 8), running, header.big_endian);
  sum = wal_checksum(frame.substr(kFrameHeaderBytes), sum, header.big_endian);
  if (sum != WalChecksum{read_be32(frame, 16), read_be32(frame, 20)}) return false;
  running = sum;
  return true;
}

// A later frame for the same page overwrites the earlier offset. Pages above the new size are then
// dropped: with `database_pages` 2, an entry for page 5 from an earlier commit goes and page 2
// stays.
void commit(SqliteOverlay& overlay, std::vector<std::pair<std::uint32_t, std::uint64_t>>& pending,
            std::uint32_t database_pages) {
  for (const auto& [page, offset] : pending) overlay.pages[page] = offset;
  pending.clear();
  overlay.pages.erase(overlay.pages.upper_bound(database_pages), overlay.pages.end());
  overlay.database_pages = database_pages;
}

SqliteOverlayLoad read_frames(const SqliteSource& wal, const WalHeader& header,
                              std::uint32_t page_size) {
  SqliteOverlay overlay{wal, {}, page_size, 0};
  WalChecksum running = header.checksum;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pending;
  // With 512-byte pages a frame takes 536 bytes, and the first page's bytes start at 32 + 24 = 56.
  const std::size_t frame_bytes = kFrameHeaderBytes + page_size;
  for (std::uint64_t offset = kWalHeaderBytes; fits(wal.size, offset, frame_bytes);
       offset += frame_bytes) {
    // Past the limit only the frame header is read, enough to tell whether the log goes on.
    const bool within_limit = fits(SQLITE_WAL_READ_LIMIT, offset, frame_bytes);
    auto frame = wal.read(offset, within_limit ? frame_bytes : kFrameHeaderBytes);
    if (!frame) return unread_overlay();
    if (!within_limit) {
      if (frame->size() == kFrameHeaderBytes && belongs_to_log(*frame, header)) {
        return unread_overlay();
      }
      break;
    }
    // This is the normal end of a log; pending frames without a commit are dropped.
    if (frame->size() < frame_bytes || !frame_is_valid(*frame, header, running)) break;
    pending.emplace_back(read_be32(*frame, 0), offset + kFrameHeaderBytes);
    if (const std::uint32_t database_pages = read_be32(*frame, 4); database_pages != 0) {
      commit(overlay, pending, database_pages);
    }
  }
  if (overlay.pages.empty()) return {};
  return SqliteOverlayLoad{State::applied, std::move(overlay)};
}

}  // namespace

SqliteOverlayLoad load_sqlite_wal(SqliteFiles& files, std::uint32_t page_size) {
  auto opened = files.companion("-wal");
  if (!opened || !*opened) return {};
  const SqliteSource wal = std::move(**opened);
  auto head = wal.read(0, kWalHeaderBytes);
  if (!head) return unread_overlay();
  const std::optional<WalHeader> header = read_wal_header(*head, page_size);
  if (!header) return {};
  return read_frames(wal, *header, page_size);
}

}  // namespace vistrel::native

#include "native/sqlite_wal.hpp"

#include <utility>
#include <vector>

#include "native/named_file.hpp"
#include "native/sqlite_format.hpp"

namespace vistrel::native {

namespace {

constexpr std::size_t kWalHeaderBytes = 32;
constexpr std::size_t kFrameHeaderBytes = 24;
constexpr std::uint32_t kMagicLittleEndian = 0x377f0682;
constexpr std::uint32_t kMagicBigEndian = 0x377f0683;

struct WalHeader {
  bool big_endian = false;
  std::uint32_t salt1 = 0;
  std::uint32_t salt2 = 0;
  WalChecksum checksum;
};

std::optional<WalHeader> read_wal_header(std::string_view bytes, std::uint32_t page_size) {
  if (bytes.size() < kWalHeaderBytes) return std::nullopt;
  const std::uint32_t magic = read_be32(bytes, 0);
  if (magic != kMagicLittleEndian && magic != kMagicBigEndian) return std::nullopt;
  if (read_be32(bytes, 8) != page_size) return std::nullopt;
  WalHeader header;
  header.big_endian = magic == kMagicBigEndian;
  header.checksum = wal_checksum(bytes.substr(0, 24), {}, header.big_endian);
  if (header.checksum != WalChecksum{read_be32(bytes, 24), read_be32(bytes, 28)}) {
    return std::nullopt;
  }
  header.salt1 = read_be32(bytes, 16);
  header.salt2 = read_be32(bytes, 20);
  return header;
}

// A frame is used when its page is not 0, its salts are the header's and its checksum, chained
// from the previous frame's, holds.
bool frame_is_valid(std::string_view frame, const WalHeader& header, WalChecksum& running) {
  if (read_be32(frame, 0) == 0) return false;
  if (read_be32(frame, 8) != header.salt1 || read_be32(frame, 12) != header.salt2) return false;
  WalChecksum sum = wal_checksum(frame.substr(0, 8), running, header.big_endian);
  sum = wal_checksum(frame.substr(kFrameHeaderBytes), sum, header.big_endian);
  if (sum != WalChecksum{read_be32(frame, 16), read_be32(frame, 20)}) return false;
  running = sum;
  return true;
}

void commit(WalIndex& index, std::vector<std::pair<std::uint32_t, std::string_view>>& pending,
            std::uint32_t database_pages) {
  for (const auto& [page, content] : pending) index[page] = std::string(content);
  pending.clear();
  index.erase(index.upper_bound(database_pages), index.end());
}

}  // namespace

WalIndex parse_sqlite_wal(std::string_view bytes, std::uint32_t page_size) {
  WalIndex index;
  const std::optional<WalHeader> header = read_wal_header(bytes, page_size);
  if (!header) return index;
  WalChecksum running = header->checksum;
  std::vector<std::pair<std::uint32_t, std::string_view>> pending;
  const std::size_t frame_bytes = kFrameHeaderBytes + page_size;
  for (std::size_t offset = kWalHeaderBytes; fits(bytes.size(), offset, frame_bytes);
       offset += frame_bytes) {
    const std::string_view frame = bytes.substr(offset, frame_bytes);
    if (!frame_is_valid(frame, *header, running)) break;
    pending.emplace_back(read_be32(frame, 0), frame.substr(kFrameHeaderBytes));
    if (const std::uint32_t database_pages = read_be32(frame, 4); database_pages != 0) {
      commit(index, pending, database_pages);
    }
  }
  return index;
}

WalIndex load_sqlite_wal(const base::Path& database, std::uint32_t page_size) {
  base::Path wal_path = database;
  wal_path += base::path_from_utf8("-wal");
  auto file = open_named_file(wal_path, "database");
  if (!file) return {};
  auto bytes = file->read_prefix(SQLITE_WAL_READ_LIMIT + 1);
  if (!bytes || bytes->size() > SQLITE_WAL_READ_LIMIT) return {};
  return parse_sqlite_wal(*bytes, page_size);
}

}  // namespace vistrel::native

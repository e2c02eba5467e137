// Feeds arbitrary bytes to the SQLite reader as a database image and its write-ahead log: the
// first four bytes give the image's share of the rest (modulo its length). No input may crash
// or hang; a summary must hold no more tables than the limit, sorted, with a valid page size.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/sqlite.hpp"
#include "native/sqlite_format.hpp"

namespace {

using vistrel::native::SqliteSummary;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_summary(const SqliteSummary& summary, std::size_t image_size) {
  require(summary.tables.size() <= vistrel::native::SQLITE_MAX_TABLES);
  require(std::is_sorted(summary.tables.begin(), summary.tables.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; }));
  require(summary.page_size >= 512 && (summary.page_size & (summary.page_size - 1)) == 0);
  require(summary.file_size == image_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 4) return 0;
  const std::string_view rest = input.substr(4);
  const std::size_t image_size = vistrel::native::read_be32(input, 0) % (rest.size() + 1);
  const std::string_view image = rest.substr(0, image_size);
  const std::string_view wal = rest.substr(image_size);

  vistrel::native::MemorySqliteFiles files(image);
  files.companions.emplace("-wal", wal);
  auto summary = vistrel::native::summarize_sqlite("fuzz.db", files);
  if (summary) {
    check_summary(*summary, image.size());
  } else {
    require(!summary.error().text().empty());
  }
  if (auto varint = vistrel::native::read_sqlite_varint(input)) {
    require(varint->length >= 1 && varint->length <= 9);
  }
  return 0;
}

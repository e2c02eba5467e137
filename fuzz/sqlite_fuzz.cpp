// Feeds arbitrary bytes to the SQLite reader as a database image and its write-ahead log: the
// first four bytes give the image's share of the rest (modulo its length). No input may crash
// or hang; a summary must hold no more tables than the limit, sorted, with a valid page size.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/sqlite.hpp"
#include "native/sqlite_format.hpp"
#include "sqlite_summary_check.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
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
  check_sqlite_outcome(vistrel::native::summarize_sqlite("fuzz.db", files), image.size());
  if (auto varint = vistrel::native::read_sqlite_varint(input)) {
    require(varint->length >= 1 && varint->length <= 9);
  }
  return 0;
}

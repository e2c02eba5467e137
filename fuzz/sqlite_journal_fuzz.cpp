// Feeds arbitrary bytes to the SQLite reader as a database file with its rollback journal and
// write-ahead log: two big-endian 32-bit numbers give the database's and the journal's share of
// what follows them (each modulo what is left), the rest is the log; an empty journal or log is
// no file. Besides what every summary holds, a journal or log is only laid over the file when
// there is one, and a journal that is laid over nothing leaves the summary as it is without it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/sqlite.hpp"
#include "native/sqlite_files.hpp"
#include "native/sqlite_format.hpp"
#include "sqlite_summary_check.hpp"

namespace {

using vistrel::native::MemorySqliteFiles;
using vistrel::native::SqliteLayer;
using vistrel::native::SqliteSummary;

// The next part of `rest`, its length the big-endian number at `header` modulo what is left.
std::string_view take_part(std::string_view input, std::size_t header, std::string_view& rest) {
  const std::size_t size = vistrel::native::read_be32(input, header) % (rest.size() + 1);
  const std::string_view part = rest.substr(0, size);
  rest.remove_prefix(size);
  return part;
}

bool involves(const SqliteSummary& summary, SqliteLayer layer) {
  return summary.unread == layer ||
         std::find(summary.applied.begin(), summary.applied.end(), layer) != summary.applied.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 8) return 0;
  std::string_view rest = input.substr(8);
  const std::string_view database = take_part(input, 0, rest);
  const std::string_view journal = take_part(input, 4, rest);
  MemorySqliteFiles files(database);
  if (!journal.empty()) files.companions.emplace("-journal", journal);
  if (!rest.empty()) files.companions.emplace("-wal", rest);

  const auto summary = vistrel::native::summarize_sqlite("fuzz.db", files);
  check_sqlite_outcome(summary, database.size());
  if (!summary) return 0;
  if (involves(*summary, SqliteLayer::wal) && rest.empty()) std::abort();
  if (involves(*summary, SqliteLayer::journal) && journal.empty()) std::abort();
  if (!involves(*summary, SqliteLayer::journal) && !journal.empty()) {
    MemorySqliteFiles without(database);
    if (!rest.empty()) without.companions.emplace("-wal", rest);
    const auto alone = vistrel::native::summarize_sqlite("fuzz.db", without);
    if (!alone || *alone != *summary) std::abort();
  }
  return 0;
}

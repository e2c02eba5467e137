// Feeds arbitrary bytes to the SQLite reader as a database file with its rollback journal and
// write-ahead log, written beside each other in a folder of this run: two big-endian 32-bit
// numbers give the database's and the journal's share of what follows them (each modulo what is
// left), the rest is the log; an empty journal or log is no file. Besides what every summary
// holds, a journal or log only counts when there is one, and a journal that is not used leaves
// the summary as it is without it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "native/sqlite.hpp"
#include "native/sqlite_format.hpp"
#include "sqlite_summary_check.hpp"

namespace {

using vistrel::native::SqliteJournal;

// The folder the files are written to, removed when the run ends.
class Folder {
 public:
  Folder()
      : path_(std::filesystem::temp_directory_path() /
              ("sqlite_journal_fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`; nothing there when `bytes` is empty and `empty_is_none`.
void put_file(const std::filesystem::path& path, std::string_view bytes, bool empty_is_none) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (bytes.empty() && empty_is_none) return;
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The next part of `rest`, its length the big-endian number at `header` modulo what is left.
std::string_view take_part(std::string_view input, std::size_t header, std::string_view& rest) {
  const std::size_t size = vistrel::native::read_be32(input, header) % (rest.size() + 1);
  const std::string_view part = rest.substr(0, size);
  rest.remove_prefix(size);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 8) return 0;
  std::string_view rest = input.substr(8);
  const std::string_view database = take_part(input, 0, rest);
  const std::string_view journal = take_part(input, 4, rest);
  const std::filesystem::path path = folder.file("fuzz.db");
  put_file(path, database, false);
  put_file(folder.file("fuzz.db-journal"), journal, true);
  put_file(folder.file("fuzz.db-wal"), rest, true);

  const auto summary = vistrel::native::summarize_sqlite_file(path);
  check_sqlite_outcome(summary, database.size());
  if (!summary) return 0;
  if (summary->has_wal && rest.empty()) std::abort();
  if (summary->journal != SqliteJournal::State::Absent && journal.empty()) std::abort();
  if (summary->journal == SqliteJournal::State::Absent && !journal.empty()) {
    put_file(folder.file("fuzz.db-journal"), {}, true);
    const auto without = vistrel::native::summarize_sqlite_file(path);
    if (!without || *without != *summary) std::abort();
  }
  return 0;
}

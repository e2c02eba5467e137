#include "native/sqlite.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "base/saturating.hpp"
#include "native/named_file.hpp"
#include "native/sqlite_format.hpp"

namespace vistrel::native {

namespace {

using core::CollectError;

constexpr std::size_t kFileHeaderBytes = 100;
constexpr std::string_view kMagic{"SQLite format 3\0", 16};
constexpr std::uint32_t kSmallestUsableSize = 480;

struct SqliteHeader {
  std::uint32_t page_size = 0;
  std::uint32_t usable_size = 0;
};

base::Result<SqliteHeader, CollectError> check_header(std::string_view shown_path,
                                                      std::uint64_t file_size,
                                                      const SqliteReadAt& read_at) {
  const auto too_small = [&] {
    return CollectError::protocol(
        fmt::format("`{}` is smaller than a 100-byte SQLite header", shown_path));
  };
  if (file_size < kFileHeaderBytes) return base::fail(too_small());
  std::array<char, kFileHeaderBytes> bytes{};
  auto read = read_at(0, bytes.data(), bytes.size());
  if (!read) return base::fail(CollectError::io(read.error()));
  if (*read < bytes.size()) return base::fail(too_small());
  const std::string_view header(bytes.data(), bytes.size());
  if (!header.starts_with(kMagic)) {
    return base::fail(
        CollectError::protocol(fmt::format("`{}` does not have a SQLite 3 header", shown_path)));
  }
  const std::uint16_t stored = read_be16(header, 16);
  const std::uint32_t page_size = stored == 1 ? 65536 : stored;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) {
    return base::fail(CollectError::protocol(
        fmt::format("invalid SQLite page size {} in `{}`", stored, shown_path)));
  }
  const std::uint32_t usable = page_size - static_cast<unsigned char>(header[20]);
  if (usable < kSmallestUsableSize) {
    return base::fail(
        CollectError::protocol(fmt::format("invalid SQLite usable page size {}", usable)));
  }
  return SqliteHeader{page_size, usable};
}

// Rows of one table: the cells of its leaf pages, and of interior pages too for an index
// b-tree (a table without row ids keeps rows there as well).
class RowCounter {
 public:
  explicit RowCounter(const SqliteFile& file) : file_(file) {}

  base::Result<std::uint64_t, CollectError> count(std::uint32_t root, bool& truncated) {
    std::uint64_t rows = 0;
    if (root == 0) return rows;
    std::vector<std::uint32_t> stack{root};
    std::unordered_set<std::uint32_t> visited;
    while (!stack.empty()) {
      const std::uint32_t number = stack.back();
      stack.pop_back();
      if (!visited.insert(number).second) continue;
      if (pages_read_ >= SQLITE_PAGE_BUDGET) {
        truncated = true;
        break;
      }
      auto bytes = read_sqlite_page(file_, number);
      if (!bytes) return base::fail(std::move(bytes).error());
      ++pages_read_;
      if (const std::optional<BtreePage> page = view_btree_page(*bytes, number)) {
        rows = base::saturating_add(rows, visit(*page, stack));
      }
    }
    return rows;
  }

 private:
  // The rows the page holds; interior pages also push their children.
  static std::uint64_t visit(const BtreePage& page, std::vector<std::uint32_t>& stack) {
    if (page.is_interior()) push_children(page, stack);
    const bool holds_rows = page.type == kInteriorIndexPage || page.type == kLeafIndexPage ||
                            page.type == kLeafTablePage;
    return holds_rows ? page.cells : 0;
  }

  static void push_children(const BtreePage& page, std::vector<std::uint32_t>& stack) {
    if (auto right = right_most_child(page)) stack.push_back(*right);
    for (std::size_t index = 0; index < page.pointers_in_page(); ++index) {
      if (auto offset = cell_offset(page, index)) {
        if (auto child = child_page_at(page, *offset)) stack.push_back(*child);
      }
    }
  }

  const SqliteFile& file_;
  std::size_t pages_read_ = 0;
};

CollectError out_of_bounds(std::uint32_t page) {
  return CollectError::protocol(fmt::format("SQLite page {} out of file bounds", page));
}

// A page that the journal holds in full; its records were bounds-checked when it was read.
base::Result<std::string, CollectError> read_whole_page(const SqliteReadAt& read_at,
                                                        std::uint64_t offset,
                                                        std::uint32_t page_size,
                                                        std::uint32_t page) {
  std::string bytes(page_size, '\0');
  auto read = read_at(offset, bytes.data(), bytes.size());
  if (!read) return base::fail(CollectError::io(read.error()));
  if (*read < bytes.size()) return base::fail(out_of_bounds(page));
  return bytes;
}

base::Result<SqliteSummary, CollectError> summarize_tables(const SqliteFile& file) {
  SqliteSummary summary;
  summary.file_size = file.file_size;
  summary.page_size = file.page_size;
  summary.has_wal = !file.wal.empty();
  summary.journal = file.journal.state;
  if (summary.journal == SqliteJournal::State::Unread) return summary;
  auto schema = read_sqlite_schema(file, summary.truncated);
  if (!schema) return base::fail(std::move(schema).error());
  RowCounter counter(file);
  for (SqliteSchemaEntry& entry : *schema) {
    if (summary.tables.size() == SQLITE_MAX_TABLES) {
      summary.truncated = true;
      break;
    }
    auto rows = counter.count(entry.root_page, summary.truncated);
    if (!rows) return base::fail(std::move(rows).error());
    summary.tables.emplace_back(std::move(entry.name), *rows);
  }
  std::stable_sort(summary.tables.begin(), summary.tables.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return summary;
}

// The journal beside the database, opened like the database and kept open in `file` while its
// pages are used. A journal that is there but cannot be opened or sized is Unread.
SqliteJournal load_sqlite_journal(const base::Path& database, std::uint32_t page_size,
                                  std::optional<base::ReadOnlyFile>& file) {
  base::Path journal_path = database;
  journal_path += base::path_from_utf8("-journal");
  if (!base::symlink_metadata(journal_path)) return SqliteJournal{};
  SqliteJournal unread;
  unread.state = SqliteJournal::State::Unread;
  auto opened = open_named_file(journal_path, "database");
  if (!opened) return unread;
  auto size = opened->size();
  if (!size) return unread;
  file.emplace(std::move(*opened));
  const SqliteReadAt read_at = [&file](std::uint64_t offset, char* buffer, std::size_t length) {
    return file->read_at(offset, buffer, length);
  };
  return parse_sqlite_journal(read_at, *size, page_size);
}

}  // namespace

base::Result<std::string, CollectError> read_sqlite_page(const SqliteFile& file,
                                                         std::uint32_t page) {
  if (page == 0) return base::fail(CollectError::protocol("SQLite page 0 is invalid"));
  if (auto logged = file.wal.find(page); logged != file.wal.end()) return logged->second;
  if (file.journal.state == SqliteJournal::State::Applied) {
    if (page > file.journal.database_pages) return base::fail(out_of_bounds(page));
    if (auto saved = file.journal.pages.find(page); saved != file.journal.pages.end()) {
      return read_whole_page(file.journal.read_at, saved->second, file.page_size, page);
    }
  }
  const std::uint64_t offset = std::uint64_t{page - 1} * file.page_size;
  if (offset >= file.file_size) return base::fail(out_of_bounds(page));
  std::string bytes(file.page_size, '\0');
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(file.page_size, file.file_size - offset));
  auto read = file.read_at(offset, bytes.data(), wanted);
  if (!read) return base::fail(CollectError::io(read.error()));
  return bytes;
}

SqliteReadAt sqlite_memory_reader(std::string_view bytes) {
  return [bytes](std::uint64_t offset, char* buffer,
                 std::size_t length) -> base::Result<std::size_t, base::OsError> {
    if (offset >= bytes.size()) return std::size_t{0};
    const std::string_view part = bytes.substr(static_cast<std::size_t>(offset), length);
    std::copy(part.begin(), part.end(), buffer);
    return part.size();
  };
}

base::Result<SqliteSummary, CollectError> summarize_sqlite_source(
    std::string_view shown_path, std::uint64_t file_size, const SqliteReadAt& read_at,
    const std::function<WalIndex(std::uint32_t)>& load_wal,
    const std::function<SqliteJournal(std::uint32_t)>& load_journal) {
  auto header = check_header(shown_path, file_size, read_at);
  if (!header) return base::fail(std::move(header).error());
  SqliteFile file;
  file.read_at = read_at;
  file.file_size = file_size;
  file.page_size = header->page_size;
  file.usable_size = header->usable_size;
  file.wal = load_wal(header->page_size);
  if (load_journal) file.journal = load_journal(header->page_size);
  return summarize_tables(file);
}

base::Result<SqliteSummary, CollectError> summarize_sqlite_file(const base::Path& path) {
  auto file = open_named_file(path, "database");
  if (!file) return base::fail(std::move(file).error());
  auto size = file->size();
  if (!size) return base::fail(CollectError::io(size.error()));
  const SqliteReadAt read_at = [&file](std::uint64_t offset, char* buffer, std::size_t length) {
    return file->read_at(offset, buffer, length);
  };
  std::optional<base::ReadOnlyFile> journal_file;
  return summarize_sqlite_source(
      base::path_to_utf8_lossy(path), *size, read_at,
      [&path](std::uint32_t page_size) { return load_sqlite_wal(path, page_size); },
      [&path, &journal_file](std::uint32_t page_size) {
        return load_sqlite_journal(path, page_size, journal_file);
      });
}

bool has_sqlite_header(const base::Path& path) {
  auto file = open_named_file(path, "database");
  if (!file) return false;
  auto prefix = file->read_prefix(kMagic.size());
  return prefix && *prefix == kMagic;
}

}  // namespace vistrel::native

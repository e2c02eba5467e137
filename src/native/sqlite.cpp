/*
 * Lists a SQLite database's user tables with their row counts by walking the file's pages
 * directly. summarize_sqlite checks the file's header, has lay_overlays put a journal and a log
 * over the file, and takes the header again from the committed page 1. count_tables then reads the
 * schema and runs RowCounter on the root pages it found. Pages come through read_sqlite_page,
 * which picks the overlay or the file itself, so the overlays must be in place before the first
 * page is read.
 */
#include "native/sqlite.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "base/saturating.hpp"
#include "native/named_file.hpp"
#include "native/sqlite_format.hpp"
#include "native/sqlite_journal.hpp"
#include "native/sqlite_wal.hpp"

namespace vistrel::native {

namespace {

using core::CollectError;

constexpr std::size_t kFileHeaderBytes = 100;
// The explicit length keeps the terminating zero byte, which is part of the magic and which a
// plain literal conversion would drop.
constexpr std::string_view kMagic{"SQLite format 3\0", 16};
constexpr std::uint32_t kSmallestUsableSize = 480;

// Each kind of overlay in the order laid: a journal gives back the file as last committed, and a
// log's commits follow that.
constexpr std::array<std::pair<SqliteLayer, SqliteOverlayLoader>, 2> kOverlayLoaders{{
    {SqliteLayer::journal, load_sqlite_journal},
    {SqliteLayer::wal, load_sqlite_wal},
}};

struct SqliteHeader {
  std::uint32_t page_size = 0;
  std::uint32_t usable_size = 0;
};

CollectError too_small(std::string_view shown_path) {
  return CollectError::protocol(
      fmt::format("`{}` is smaller than a 100-byte SQLite header", shown_path));
}

// The header at the start of page 1; a page size other than `required_page_size` (when not 0)
// is invalid.
base::Result<SqliteHeader, CollectError> parse_header(std::string_view shown_path,
                                                      std::string_view header,
                                                      std::uint32_t required_page_size = 0) {
  if (header.size() < kFileHeaderBytes) return base::fail(too_small(shown_path));
  if (!header.starts_with(kMagic)) {
    return base::fail(
        CollectError::protocol(fmt::format("`{}` does not have a SQLite 3 header", shown_path)));
  }
  const std::uint16_t stored = read_be16(header, 16);
  // The field has 16 bits and cannot hold 65536, so that size is stored as 1. The error below
  // shows the stored value.
  const std::uint32_t page_size = stored == 1 ? 65536 : stored;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
  // 992.
  if (page_size < 512 || (page_size & (page_size - 1)) != 0 ||
      (required_page_size != 0 && page_size != required_page_size)) {
    return base::fail(CollectError::protocol(
        fmt::format("invalid SQLite page size {} in `{}`", stored, shown_path)));
  }
  // Byte 20 is the space reserved at the end of each page. It is at most 255 and the page at least
  // 512, so this cannot go below zero; 512 with 32 reserved gives 480, which just passes.
  const std::uint32_t usable = page_size - static_cast<unsigned char>(header[20]);
  if (usable < kSmallestUsableSize) {
    return base::fail(
        CollectError::protocol(fmt::format("invalid SQLite usable page size {}", usable)));
  }
  return SqliteHeader{page_size, usable};
}

base::Result<SqliteHeader, CollectError> read_file_header(std::string_view shown_path,
                                                          const SqliteSource& database) {
  if (database.size < kFileHeaderBytes) return base::fail(too_small(shown_path));
  auto header = database.read(0, kFileHeaderBytes);
  if (!header) return base::fail(CollectError::io(header.error()));
  return parse_header(shown_path, *header);
}

// Rows of one table: the cells of its leaf pages, and of interior pages too for an index
// b-tree (a table without row ids keeps rows there as well).
class RowCounter {
 public:
  explicit RowCounter(const SqliteFile& file) : file_(file) {}

  // Walks the b-tree from `root` with an explicit stack, so a deep tree cannot exhaust the call
  // stack. The visited set counts a page once even when damaged pointers form a cycle. When the
  // budget runs out, the rows found so far are returned and `truncated` is set.
  base::Result<std::uint64_t, CollectError> count(std::uint32_t root, bool& truncated) {
    std::uint64_t rows = 0;
    // A schema entry without a b-tree has root 0; it counts as no rows, whereas read_sqlite_page
    // would fail on page 0.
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

  // Cells with an unusable offset or a child number of 0 are skipped. A child beyond the database
  // is still pushed and makes the count fail when it is read.
  static void push_children(const BtreePage& page, std::vector<std::uint32_t>& stack) {
    if (auto right = right_most_child(page)) stack.push_back(*right);
    for (std::size_t index = 0; index < page.pointers_in_page(); ++index) {
      if (auto offset = cell_offset(page, index)) {
        if (auto child = child_page_at(page, *offset)) stack.push_back(*child);
      }
    }
  }

  const SqliteFile& file_;
  // Kept across calls of count, so the budget covers the tables together; once it is spent, later
  // tables come out with 0 rows and `truncated` set.
  std::size_t pages_read_ = 0;
};

CollectError out_of_bounds(std::uint32_t page) {
  return CollectError::protocol(fmt::format("SQLite page {} out of file bounds", page));
}

// A page that an overlay holds in full; its records were bounds-checked when they were read.
base::Result<std::string, CollectError> read_whole_page(const SqliteOverlay& overlay,
                                                        std::uint64_t offset, std::uint32_t page) {
  auto bytes = overlay.source.read(offset, overlay.page_size);
  if (!bytes) return base::fail(CollectError::io(bytes.error()));
  // A short read is an error here, unlike at the end of the database file, where read_sqlite_page
  // pads with zeros.
  if (bytes->size() < overlay.page_size) return base::fail(out_of_bounds(page));
  return std::move(*bytes);
}

// Lays each kind of overlay over the file in turn; what left the tables unread, if anything.
std::optional<SqliteLayer> lay_overlays(SqliteFiles& files, SqliteFile& file,
                                        std::vector<SqliteLayer>& applied) {
  for (const auto& [layer, load] : kOverlayLoaders) {
    // The page size passed on may already be the one an earlier overlay brought, so the log is
    // loaded against the journal's page size.
    SqliteOverlayLoad loaded = load(files, file.page_size);
    if (loaded.state == SqliteOverlayLoad::State::unread) return layer;
    if (loaded.state == SqliteOverlayLoad::State::applied) {
      file.page_size = loaded.overlay.page_size;
      file.overlays.push_back(std::move(loaded.overlay));
      applied.push_back(layer);
    }
  }
  // A writer changes the file only under its exclusive lock, and with no overlay on disk what
  // it wrote cannot be told from what was committed.
  if (file.overlays.empty() && files.write_locked()) return SqliteLayer::write_lock;
  return std::nullopt;
}

// The header of page 1 as the overlays give it; false when they leave the database empty.
base::Result<bool, CollectError> read_committed_header(std::string_view shown_path,
                                                       SqliteFile& file) {
  if (file.overlays.empty()) return true;
  // The overlay laid last decides how large the committed database is, and with no pages there is
  // no page 1 to read.
  if (file.overlays.back().database_pages == 0) return false;
  auto first = read_sqlite_page(file, 1);
  if (!first) return base::fail(std::move(first).error());
  // Pages have already been located by the current page size, so the committed header must agree
  // with it. The reserved bytes may differ, which is why the usable size is taken anew.
  auto header = parse_header(shown_path, *first, file.page_size);
  if (!header) return base::fail(std::move(header).error());
  file.usable_size = header->usable_size;
  return true;
}

base::Result<void, CollectError> count_tables(const SqliteFile& file, SqliteSummary& summary) {
  auto schema = read_sqlite_schema(file, summary.truncated);
  if (!schema) return base::fail(std::move(schema).error());
  RowCounter counter(file);
  for (SqliteSchemaEntry& entry : *schema) {
    // Checked before counting, so exactly SQLITE_MAX_TABLES tables are not reported as truncated.
    // The tables kept are the first in schema order, since sorting comes later.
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
  return {};
}

}  // namespace

base::Result<std::string, CollectError> read_sqlite_page(const SqliteFile& file,
                                                         std::uint32_t page) {
  if (page == 0) return base::fail(CollectError::protocol("SQLite page 0 is invalid"));
  if (!file.overlays.empty() && page > file.overlays.back().database_pages) {
    return base::fail(out_of_bounds(page));
  }
  // Searched from the last laid to the first, so a page in the log hides the same page from the
  // journal.
  for (auto overlay = file.overlays.rbegin(); overlay != file.overlays.rend(); ++overlay) {
    if (auto saved = overlay->pages.find(page); saved != overlay->pages.end()) {
      return read_whole_page(*overlay, saved->second, page);
    }
  }
  // Pages are numbered from 1, so page 3 of 4096 bytes starts at 8192. The product is 64-bit
  // because large databases exceed 32 bits.
  const std::uint64_t offset = std::uint64_t{page - 1} * file.page_size;
  if (offset >= file.database.size) return base::fail(out_of_bounds(page));
  const auto wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(file.page_size, file.database.size - offset));
  auto bytes = file.database.read(offset, wanted);
  if (!bytes) return base::fail(CollectError::io(bytes.error()));
  // In a 10000-byte file, page 3 of 4096 has 1808 bytes left; the other 2288 become zeros, so
  // callers get a full page.
  bytes->resize(file.page_size, '\0');
  return std::move(*bytes);
}

base::Result<SqliteSummary, CollectError> summarize_sqlite(std::string_view shown_path,
                                                           SqliteFiles& files) {
  SqliteFile file;
  file.database = files.database();
  auto header = read_file_header(shown_path, file.database);
  if (!header) return base::fail(std::move(header).error());
  file.page_size = header->page_size;
  file.usable_size = header->usable_size;
  SqliteSummary summary;
  summary.file_size = file.database.size;
  summary.unread = lay_overlays(files, file, summary.applied);
  // Set after the overlays, which can replace the page size from the file's own header.
  summary.page_size = file.page_size;
  // Unread tables are a successful result: the caller gets the sizes, the overlays applied and the
  // reason, without tables.
  if (summary.unread) return summary;
  auto has_pages = read_committed_header(shown_path, file);
  if (!has_pages) return base::fail(std::move(has_pages).error());
  if (*has_pages) {
    if (auto counted = count_tables(file, summary); !counted) {
      return base::fail(std::move(counted).error());
    }
  }
  return summary;
}

base::Result<SqliteSummary, CollectError> summarize_sqlite_file(const base::Path& path) {
  auto files = open_sqlite_files(path);
  if (!files) return base::fail(std::move(files).error());
  return summarize_sqlite(base::path_to_utf8_lossy(path), **files);
}

bool has_sqlite_header(const base::Path& path) {
  auto file = open_named_file(path, "database");
  if (!file) return false;
  auto prefix = file->read_prefix(kMagic.size());
  return prefix && *prefix == kMagic;
}

}  // namespace vistrel::native
